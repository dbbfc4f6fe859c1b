// SPDX-License-Identifier: MIT
// What a feature model (the duplicate review, the project review, the App
// Data review, the developer report) reads and calls of the explorer model
// that owns it. Interface thread.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/scan/ScanResult.h"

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
    virtual void unstage(int64_t id) = 0;
    // Shows `sentence` in the owner's message alert (a refused action).
    virtual void showMessage(const std::string& sentence) = 0;
    // The running operations: which requests they hold back; a feature's
    // own long work registers there.
    virtual WorkCoordinator& work() = 0;
    virtual BackgroundJobs& jobs() = 0;
    virtual ExplorerPlatform& platform() = 0;
    virtual const ExplorerServices& services() const = 0;

    // Publishes a change of a feature model's state the way the owner
    // publishes its own properties: the owner's aboutToChange() goes out,
    // `assign` runs, then `notify` sends the feature's change signal. While
    // the owner holds its signals back (a scan change), `assign` runs at once
    // and `notify` waits for the hold to end, sent once per `key` (the
    // changed state's address) in the order of first assignment.
    virtual void publishChange(const void* key, const std::function<void()>& assign,
                               std::function<void()> notify) = 0;
};

// Assigns `value` to the published `member` of `feature` through the host's
// publishChange, with `changed` as the change signal.
template <class Feature, class Value>
void publishMember(FeatureHost& host, Feature& feature, Value& member, Value value, void (Feature::*changed)()) {
    host.publishChange(
        &member, [&member, &value] { member = std::move(value); }, [&feature, changed] { (feature.*changed)(); });
}

}  // namespace zizarer
