// SPDX-License-Identifier: MIT
// The detail of one saved scan on the History page.
#pragma once

#include <QWidget>
#include <functional>

#include "model/HistoryEngine.h"

class QLabel;
class QVBoxLayout;

namespace zizarer {

class FeatureHost;
class ListPagination;
class ScanComparisonView;
class StorageButton;

// The top-level items of a saved scan, largest first (equal sizes by name,
// then record order), 15 to a page.
class SavedSnapshotContents : public QWidget {
    Q_OBJECT

public:
    static constexpr int kPageSize = 15;

    explicit SavedSnapshotContents(const SavedScanSnapshot& snapshot, QWidget* parent = nullptr);
    // The root's children in display order. Pure.
    static std::vector<diskcore::DiskNode> children(const diskcore::ScanResult& scan);
    int page() const { return m_page; }
    // "name|size" of the rows shown.
    QStringList rowTexts() const;

private:
    void showPage(int page);

    std::vector<diskcore::DiskNode> m_children;
    int m_page = 0;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    ListPagination* m_pager = nullptr;
};

// Everything the saved summary record holds, the reopen and trash buttons
// and the comparison panel. Reads no files. Interface thread.
class SavedSnapshotDetail : public QWidget {
    Q_OBJECT

public:
    SavedSnapshotDetail(FeatureHost& model, const SavedScanSnapshot& snapshot, std::function<void()> back,
                        std::function<void()> trash, QWidget* parent = nullptr);

    const Uuid& id() const { return m_id; }
    StorageButton* backButton() const { return m_back; }
    StorageButton* openButton() const { return m_open; }  // null without a saved tree
    StorageButton* trashButton() const { return m_trash; }
    QLabel* skippedLabel() const { return m_skipped; }
    SavedSnapshotContents* contents() const { return m_contents; }
    ScanComparisonView* comparison() const { return m_comparison; }

private:
    void refresh();

    FeatureHost& m_model;
    Uuid m_id;
    StorageButton* m_back = nullptr;
    StorageButton* m_open = nullptr;
    StorageButton* m_trash = nullptr;
    QLabel* m_skipped = nullptr;
    SavedSnapshotContents* m_contents = nullptr;
    ScanComparisonView* m_comparison = nullptr;
};

}  // namespace zizarer
