// SPDX-License-Identifier: MIT
// The History page: the saved scans, the retention setting, a saved scan's
// detail and the confirmations that move history to the Trash.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>

#include "model/HistoryEngine.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace zizarer {

class FeatureHost;
class ListPagination;
class StorageButton;
class SavedSnapshotDetail;

// Reads the explorer model's saved scans, loading flag and warning; refreshes
// the list each time it is shown. The retention count lives in the defaults
// under "snapshotRetentionPerRoot". Confirmations are window-modal and
// default to Cancel; `confirm` may be replaced (tests, screenshots) by a
// function that answers them. Interface thread.
class SavedHistoryView : public QWidget {
    Q_OBJECT

public:
    enum class Content { loading, empty, detail, list };
    // Title, message and destructive button text → true to act.
    using Confirm = std::function<bool(const QString&, const QString&, const QString&)>;

    static constexpr int kPageSize = 12;
    static constexpr const char* kRetentionKey = "snapshotRetentionPerRoot";

    explicit SavedHistoryView(FeatureHost& model, QWidget* parent = nullptr);

    void setConfirm(Confirm confirm) { m_confirm = std::move(confirm); }
    Content content() const { return m_content; }
    const std::optional<Uuid>& selected() const { return m_selected; }
    void select(std::optional<Uuid> id);
    int page() const { return m_page; }
    int64_t retentionCount() const;
    bool retentionBusy() const { return m_retentionBusy; }

    // The retention picker's choice (as if chosen by the owner).
    void chooseRetention(int64_t value);
    // The detail's trash button: asks, then trashSavedSnapshot.
    void reviewTrash(const SavedScanSnapshot& snapshot);

    // The parts, for tests and tools.
    QComboBox* retentionPicker() const { return m_picker; }
    StorageButton* refreshButton() const { return m_refresh; }
    QLabel* warning() const { return m_warningText; }
    StorageButton* emptyButton() const { return m_emptyButton; }
    ListPagination* pager() const { return m_pager; }
    SavedSnapshotDetail* detail() const { return m_detail; }
    // The titles of the rows on the current page.
    QStringList rowTitles() const;
    void clickRow(int index);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void rebuildRows();
    const SavedScanSnapshot* openScan() const;

    FeatureHost& m_model;
    Confirm m_confirm;
    Content m_content = Content::empty;
    std::optional<Uuid> m_selected;
    int m_page = 0;
    bool m_retentionBusy = false;
    std::vector<Uuid> m_listedIDs;

    StorageButton* m_refresh = nullptr;
    QComboBox* m_picker = nullptr;
    QProgressBar* m_retentionSpinner = nullptr;
    QWidget* m_warningRow = nullptr;
    QLabel* m_warningText = nullptr;
    StorageButton* m_tryAgain = nullptr;
    QWidget* m_loading = nullptr;
    QWidget* m_empty = nullptr;
    StorageButton* m_emptyButton = nullptr;
    QWidget* m_list = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    ListPagination* m_pager = nullptr;
    QVBoxLayout* m_detailHolder = nullptr;
    SavedSnapshotDetail* m_detail = nullptr;
    bool m_updatingPicker = false;
};

}  // namespace zizarer
