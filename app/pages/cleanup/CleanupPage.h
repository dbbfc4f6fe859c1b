// SPDX-License-Identifier: MIT
// The Quick Cleanup page: what is staged for removal, what the last cleanup
// did, and the one control that starts the next (after a confirmation).
#pragma once

#include <QHash>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

#include "diskcore/scan/ScanResult.h"
#include "pages/common/CoalescedRebuild.h"
#include "pages/insight/FolderSymlinksView.h"

class QLabel;
class QVBoxLayout;

namespace zizarer {

class ExplorerModel;

class RemovalMeasurementView;
class StorageButton;

// Holds no state of its own: every part is rebuilt from the model after each
// change (coalesced to one rebuild per turn of the event loop, at most four
// a second while the model is busy, at once when work starts or ends),
// except the
// measurement panel, which is kept while the scan and the staged set stay
// the same. Nothing is removed from here but through trashStaged().
// Interface thread.
class CleanupPage : public QWidget {
    Q_OBJECT

public:
    // Staged rows drawn at most; the summary counts them all.
    static constexpr size_t kMaximumRows = 200;

    explicit CleanupPage(ExplorerModel& model, QWidget* parent = nullptr);

    // Rebuilds at once (tests and screenshots).
    void rebuild();

    // The parts, for tests (null when not shown).
    StorageButton* cleanupButton() const { return m_cleanupButton; }
    QLabel* subtitle() const { return m_subtitle; }
    RemovalMeasurementView* measurement() const { return m_measurement; }
    QWidget* body() const { return m_body; }

private:
    void scheduleRebuild();
    void build();
    void addKeptPanel(QVBoxLayout* column);
    void addPermanentPanel(QVBoxLayout* column);
    void addMovedNotice(QVBoxLayout* column);
    void addStagedReview(QVBoxLayout* column);
    void rescan();
    // The symlink section of staged folder `id`, the one shown before when
    // it showed the same folder of the same scan.
    FolderSymlinksView* symlinkSection(const diskcore::ScanResult& scan, int64_t id);
    // Whether staged folder `id` lies where permanent deletion may be
    // offered; kept per scan, as the answer depends on the path alone.
    bool permanentPlace(const diskcore::SharedScan& scan, int64_t id);

    ExplorerModel& m_model;
    QVBoxLayout* m_column = nullptr;
    StorageButton* m_done = nullptr;
    QLabel* m_subtitle = nullptr;
    QWidget* m_body = nullptr;
    StorageButton* m_cleanupButton = nullptr;
    RemovalMeasurementView* m_measurement = nullptr;
    QString m_measurementKey;
    QHash<QString, QPointer<FolderSymlinksView>> m_symlinks;
    QHash<QString, QPointer<FolderSymlinksView>> m_previousSymlinks;
    CoalescedRebuild m_rebuild;
    bool m_busyChanged = false;
    std::weak_ptr<const diskcore::ScanResult> m_placesScan;
    QHash<int64_t, bool> m_permanentPlaces;
};

}  // namespace zizarer
