// SPDX-License-Identifier: MIT
// The Quick Cleanup page: what is staged for removal, what the last cleanup
// did, and the one control that starts the next (after a confirmation).
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

#include "diskcore/scan/ScanResult.h"
#include "model/FeatureHost.h"
#include "pages/common/CoalescedRebuild.h"

class QLabel;
class QVBoxLayout;

namespace zizarer {

class ExplorerModel;

class RemovalMeasurementView;
class StagedReview;
class StorageButton;

// Follows the model in place after each change (coalesced to one update per
// turn of the event loop, at most four a second while the model is busy, at
// once when work starts or ends): the staged rows stay while their items
// stay (StagedReview), the panels above them are made again when what they
// show changed. Tab moves through the page as through the same page made at
// once. Nothing is removed from here but through trashStaged(). Interface
// thread.
class CleanupPage : public QWidget {
    Q_OBJECT

public:
    // Staged rows drawn at most; the summary counts them all.
    static constexpr size_t kMaximumRows = 200;

    explicit CleanupPage(ExplorerModel& model, QWidget* parent = nullptr);

    // Follows the model at once, the exclusive total included (tests and
    // screenshots).
    void rebuild();

    // The parts, for tests (null when not shown).
    StorageButton* cleanupButton() const;
    QLabel* subtitle() const { return m_subtitle; }
    RemovalMeasurementView* measurement() const;
    QWidget* body() const { return m_body; }
    // True while the staged list's exclusive total is still being measured.
    bool totalPending() const;

private:
    // What the panels above the staged rows show: they are made again when
    // it changes.
    struct HeadLook {
        const diskcore::ScanResult* scan = nullptr;
        NodeIDList easy;
        FailureTexts failures;
        bool stagedEmpty = true;
        int64_t permanentlyDeleted = 0;
        TrashedPlaces trashed;
        bool busy = false;

        friend bool operator==(const HeadLook&, const HeadLook&) = default;
    };

    void scheduleRebuild();
    void follow(bool atOnce);
    bool followHead();
    void addKeptPanel(QVBoxLayout* column);
    void addPermanentPanel(QVBoxLayout* column);
    void addMovedNotice(QVBoxLayout* column, QWidget* parent);
    void rescan();

    ExplorerModel& m_model;
    // Nothing could open the Trash after the last cleanup.
    bool m_trashUnreachable = false;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_column = nullptr;
    StorageButton* m_done = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_body = nullptr;
    QVBoxLayout* m_headColumn = nullptr;
    QWidget* m_head = nullptr;
    std::optional<HeadLook> m_headLook;
    StagedReview* m_review = nullptr;
    CoalescedRebuild m_rebuild;
    bool m_busyChanged = false;
    bool m_atOnce = false;
};

}  // namespace zizarer
