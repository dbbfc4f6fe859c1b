// SPDX-License-Identifier: MIT
// What a feature model (the duplicate review, the project review, the App
// Data review, the developer report) reads and calls of the explorer model
// that owns it. Interface thread.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "diskcore/scan/ScanResult.h"

namespace zizarer {

class BackgroundJobs;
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
    // True while work runs that keeps a feature from starting its own.
    virtual bool blocksFeatureWork() = 0;
    virtual BackgroundJobs& jobs() = 0;
    virtual ExplorerPlatform& platform() = 0;
    virtual const ExplorerServices& services() const = 0;
};

}  // namespace zizarer
