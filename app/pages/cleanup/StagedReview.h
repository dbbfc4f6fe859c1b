// SPDX-License-Identifier: MIT
// The staged part of the Quick Cleanup page: the joint measurement, one row
// per staged item, the permanent-deletion switch, the totals and the button
// that starts the cleanup.
#pragma once

#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "diskcore/scan/ScanResult.h"
#include "model/StagedExclusiveTotal.h"
#include "diskcore/developer/DeveloperCategory.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace diskcore {
class StorageAllocationIndex;
struct DeveloperReport;
}

namespace zizarer {

class ExplorerModel;
class FolderSymlinksView;
class RemovalMeasurementView;
class StorageButton;

// Follows the staged list in place: a row stays while its item stays staged
// and looks the same; rows are made for items that came and deleted for
// items that went (a group of kGroupRows per turn), and the texts below the
// rows are set again. Draws at most kMaximumRows rows, the first items of
// the list, in groups of kGroupRows to 2 × kGroupRows rows. Reads of the
// whole list only what changed: the permanent-deletion count follows the
// model's record of edits, and the exclusive total is measured on the
// session's workers (at most ten times a second while the list keeps
// changing). Interface thread.
class StagedReview : public QWidget {
    Q_OBJECT

public:
    static constexpr size_t kMaximumRows = 200;
    // Rows laid out together, and deleted together in one turn.
    static constexpr int kGroupRows = 16;

    explicit StagedReview(ExplorerModel& model, QWidget* parent = nullptr);

    // Follows the model's current state. With `atOnce` the exclusive total
    // is measured here and now (tests and screenshots). Returns whether rows
    // were made or deleted, so the page orders the focus chain again.
    bool follow(bool atOnce);

    RemovalMeasurementView* measurement() const { return m_measurement; }
    StorageButton* cleanupButton() const { return m_cleanupButton; }
    // True while the exclusive total shown is not the current list's.
    bool totalPending() const;

private:
    // What a row shows besides its node: a row whose look changes is made
    // again.
    struct Look {
        bool suggestion = false;
        std::optional<diskcore::DeveloperCategory> category;
        bool permanent = false;
        std::optional<int64_t> skipped;  // added anyway: items not checked
        const diskcore::StorageAllocationIndex* index = nullptr;
        // The developer report the category was read from.
        const diskcore::DeveloperReport* report = nullptr;

        friend bool operator==(const Look&, const Look&) = default;
    };
    struct Row {
        int64_t id = 0;
        Look look;
        QWidget* widget = nullptr;
        StorageButton* remove = nullptr;
        StorageButton* review = nullptr;
        FolderSymlinksView* section = nullptr;
    };

    // The rows the list asks for, in id order, and the ids the measurement
    // needs (the first kMaximumIDs + 1).
    void wantedRows(bool permanent, std::vector<std::pair<int64_t, Look>>& wanted,
                    std::vector<int64_t>& measured) const;
    bool followRows(const std::vector<std::pair<int64_t, Look>>& wanted, bool busy);
    void tidyGroups();
    QWidget* makeGroup(int at);
    static QVBoxLayout* columnOf(QWidget* group);
    Row makeRow(int64_t id, const Look& look, FolderSymlinksView* section, QWidget* parent);
    FolderSymlinksView* makeSection(int64_t id);
    void dropRow(Row& row);
    void discard(QWidget* widget);
    void discardSome();
    // The staged folders that may be deleted for good, following the
    // model's edits since the last call.
    void followPermanentPlaces();
    bool permanentPlace(int64_t id);
    void showSummary();

    ExplorerModel& m_model;
    RemovalMeasurementView* m_measurement = nullptr;
    QVBoxLayout* m_rowsColumn = nullptr;
    std::vector<Row> m_rows;
    // Rows and groups that went, deleted a few per turn.
    std::deque<QPointer<QWidget>> m_discarded;
    QTimer m_discarding;
    QLabel* m_more = nullptr;
    QCheckBox* m_switch = nullptr;
    QLabel* m_switchNote = nullptr;
    QLabel* m_summary = nullptr;
    StorageButton* m_cleanupButton = nullptr;
    QLabel* m_footer = nullptr;

    // The scan the bookkeeping below belongs to.
    std::weak_ptr<const diskcore::ScanResult> m_scan;
    std::uint64_t m_placesRevision = 0;
    bool m_placesKnown = false;
    std::set<int64_t> m_permanentPlaces;
    QHash<int64_t, bool> m_placeAnswers;

    StagedExclusiveTotal m_total;
};

}  // namespace zizarer
