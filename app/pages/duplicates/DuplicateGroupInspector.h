// SPDX-License-Identifier: MIT
// The panel for one duplicate group: which copies stay, the space the others
// could free at most, and the hand-off to staging or to a reviewed move.
#pragma once

#include <QWidget>
#include <functional>
#include <vector>

#include "diskcore/duplicates/DuplicateGroup.h"
#include "diskcore/scan/ScanResult.h"
#include "model/DuplicateReviewSelection.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace zizarer {

class StorageButton;

using DuplicateIDsAction = std::function<void(const std::vector<int64_t>&)>;

// Removes and moves nothing itself: it calls `onStage` or `onMove` (no move
// button without it) with the copies selected for cleanup. Built afresh for
// each group, so a choice never outlives its group. Interface thread.
class DuplicateGroupInspector : public QWidget {
    Q_OBJECT

public:
    DuplicateGroupInspector(diskcore::SharedScan scan, diskcore::DuplicateGroup group, DuplicateIDsAction onStage,
                            DuplicateIDsAction onMove, QWidget* parent = nullptr);

    const DuplicateReviewSelection& selection() const { return m_selection; }
    std::vector<int64_t> removalIDs() const { return m_selection.removalIDs(); }
    // Changes the selection as the row checkbox of `id` does.
    bool setKept(int64_t id, bool kept);
    void keepNewest();
    void keepOldest();
    void keepAll();
    void stage();
    void move();

    StorageButton* stageButton() const { return m_stage; }
    StorageButton* moveButton() const { return m_move; }
    QCheckBox* keepBox(int64_t id) const;
    QLabel* estimateLabel() const { return m_estimate; }
    QLabel* countLabel() const { return m_count; }
    // True while the estimate and the stage button stand side by side.
    bool summaryIsSideBySide() const;

    // "Logical … · Allocated …", with " · shares storage" when the copy's
    // allocation detail shares storage or it has other links.
    static QString sizeLine(const diskcore::ScanResult& scan, int64_t id);
    // Line breaks as "↵" and tabs as "⇥".
    static QString displayPath(const QString& path);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    diskcore::SharedScan m_scan;
    diskcore::DuplicateGroup m_group;
    DuplicateIDsAction m_onStage;
    DuplicateIDsAction m_onMove;
    DuplicateReviewSelection m_selection;
    struct Row {
        int64_t id;
        QWidget* frame;
        QLabel* icon;
        QLabel* status;
        QCheckBox* keep;
    };
    std::vector<Row> m_rows;
    StorageButton* m_stage = nullptr;
    StorageButton* m_move = nullptr;
    QLabel* m_estimate = nullptr;
    QLabel* m_count = nullptr;
    QBoxLayout* m_summary = nullptr;
    bool m_refreshing = false;
};

}  // namespace zizarer
