// SPDX-License-Identifier: MIT
// What the filename search model needs of a search back end.
#pragma once

#include <cstdint>
#include <string>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/ScanResult.h"
#include "model/findFiles/FilenameSearchReply.h"

namespace zizarer {

// A filename search back end. The model calls it on its one serial worker,
// so calls never overlap; implementations may block.
class FilenameSearchService {
public:
    virtual ~FilenameSearchService() = default;

    // Searches `scan` (named by `identity`: an identity equal to the last one
    // means the same scan) for `query`, unchanged, below node `scope` (0 = the
    // whole scan). Returns a reply whose `ok` is true. Throws EngineError with
    // a full sentence on failure and CancelledError once `cancel` is set.
    virtual FilenameSearchReply search(const diskcore::SharedScan& scan, const std::string& identity,
                                       const std::string& query, int64_t scope,
                                       const diskcore::CancellationToken& cancel) = 0;
};

}  // namespace zizarer
