// SPDX-License-Identifier: MIT
// What a feature model (the duplicate review, the project review, the App
// Data review, the developer report) reads and calls of the explorer model
// that owns it. Interface thread.
#pragma once

#include <QMetaMethod>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/scan/ScanResult.h"

namespace diskcore {
struct DeveloperReport;
}

namespace zizarer {

class BackgroundJobs;
class WorkCoordinator;
class ExplorerPlatform;
struct ExplorerServices;

class FeatureHost {
public:
    virtual ~FeatureHost() = default;
    // The loaded scan (none before the first) and a number that changes
    // whenever another scan is loaded or the loaded one is edited.
    virtual const diskcore::SharedScan& scan() const = 0;
    virtual uint64_t scanGeneration() const = 0;
    virtual const std::vector<std::string>& excludedFolders() const = 0;
    // The staged cleanup list, and staging through the batch stager.
    virtual const std::set<int64_t>& staged() const = 0;
    virtual void stageReviewBatch(const std::vector<int64_t>& ids) = 0;
    // Staging and unstaging of one node through the owner's checks.
    virtual void stageNode(int64_t id) = 0;
    virtual void unstage(int64_t id) = 0;
    // Shows `sentence` in the owner's message alert (a refused action).
    virtual void showMessage(const std::string& sentence) = 0;
    // The running operations: which requests they hold back; a feature's
    // own long work registers there.
    virtual WorkCoordinator& work() = 0;
    // The owner's own busy flag alone (a scan, a cleanup or another of its
    // jobs runs).
    virtual bool isBusy() const = 0;
    // The developer report of the loaded scan; none before one is made.
    virtual const std::shared_ptr<const diskcore::DeveloperReport>& currentDeveloperReport() const = 0;
    // Shows node `id` of the loaded scan in the storage explorer.
    virtual void inspectNode(int64_t id) = 0;
    virtual BackgroundJobs& jobs() = 0;
    virtual ExplorerPlatform& platform() = 0;
    virtual const ExplorerServices& services() const = 0;

    // A feature's published values change as the owner's own do, so that an
    // observer never sees a feature beside the owner's state of before.
    // `changeTogether` runs `change` as one change: aboutToChange() goes out
    // first (unless an enclosing change already sent it), and each signal
    // given to `announce` meanwhile is sent once when the outermost change
    // ends, in the order first announced. Outside a change, `announce` sends
    // at once.
    virtual void changeTogether(const std::function<void()>& change) = 0;
    virtual void announce(QObject& feature, const QMetaMethod& signal) = 0;
};

// Assigns a published value of `feature` and announces its change signal.
template <class Feature, class Value, class Next>
void publishFeatureValue(FeatureHost& host, Feature& feature, Value& member, Next&& next,
                         void (Feature::*signal)()) {
    host.changeTogether([&] {
        member = std::forward<Next>(next);
        host.announce(feature, QMetaMethod::fromSignal(signal));
    });
}

}  // namespace zizarer
