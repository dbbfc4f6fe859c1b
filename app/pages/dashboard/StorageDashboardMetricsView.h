// SPDX-License-Identifier: MIT
// The Dashboard's metrics block: the readiness score of the start-up scope,
// the live physical-driver I/O rates and one row per volume with its inode
// use and its own block I/O. Stateless: it shows what it is given.
#pragma once

#include <QWidget>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "diskcore/monitoring/StorageIOSampling.h"
#include "diskcore/monitoring/StorageReadinessScore.h"
#include "diskcore/volumes/MountedVolumeInfo.h"
#include "pages/common/BuiltFrom.h"

class QBoxLayout;

namespace zizarer {

class StorageButton;

struct StorageDashboardMetricsInputs {
    std::vector<diskcore::MountedVolumeInfo> volumes;
    diskcore::StorageDashboardMetrics::IORates rates;
    diskcore::StorageReadinessScore score;
    std::string scoreScope;
    bool isRefreshing = false;
    // Whether this system keeps local snapshots at all; without them the
    // score card offers no review of them.
    bool localSnapshotsAvailable = false;
};

// Rebuilt by `show(inputs)`, each card only when its own inputs changed
// (new rates refill the I/O and volume cards, not the score); the two
// actions go to the page's closures.
// Score and I/O cards sit side by side when `setWide(true)`, else stacked.
// Interface thread.
class StorageDashboardMetricsView : public QWidget {
    Q_OBJECT
public:
    StorageDashboardMetricsView(std::function<void()> onRefresh, std::function<void()> onReviewSnapshots,
                                QWidget* parent = nullptr);

    void show(const StorageDashboardMetricsInputs& inputs);
    void setWide(bool wide);

    StorageButton* refreshButton() const { return m_refresh; }
    // Every text the block shows, in order (tests).
    QStringList texts() const;

private:
    QWidget* scoreCard(const StorageDashboardMetricsInputs& inputs);
    QWidget* ioCard(const StorageDashboardMetricsInputs& inputs);
    QWidget* volumesCard(const StorageDashboardMetricsInputs& inputs);
    // Puts `next` where `card` was (through `place`), and deletes `card`.
    static void replace(QWidget*& card, QWidget* next, const std::function<void(QWidget*)>& place);

    std::function<void()> m_onReviewSnapshots;
    StorageButton* m_refresh = nullptr;
    QBoxLayout* m_cards = nullptr;
    QBoxLayout* m_column = nullptr;
    QWidget* m_score = nullptr;
    QWidget* m_rates = nullptr;
    QWidget* m_volumes = nullptr;
    BuiltFrom<std::tuple<diskcore::StorageReadinessScore, std::string, bool>> m_scoreFrom;
    BuiltFrom<diskcore::StorageDashboardMetrics::IORates> m_ratesFrom;
    BuiltFrom<std::tuple<std::vector<diskcore::MountedVolumeInfo>,
                         std::vector<diskcore::StorageDashboardMetrics::VolumeRates>>>
        m_volumesFrom;
};

}  // namespace zizarer
