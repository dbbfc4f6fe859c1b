// SPDX-License-Identifier: MIT
// The companions of a saved record written in two steps, so that the store
// can write one while the other reaches the disk (private to the history
// store).
#pragma once

#include <memory>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/history/Uuid.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/scan/ScanResult.h"
#include "history/JsonLines.h"

namespace diskcore::companions {

// Write every line of the per-file index, or of the saved scan tree, of
// `scan` under a temporary name in `directoryFd` with its writeback started,
// and return the writer, whose publish() fsyncs the file and links it under
// its final name. They fail as ScanFileIndex::writeAt() and
// ScanTreeArchive::writeAt() do; the temporary goes with the writer unless
// it was published.
std::unique_ptr<jsonlines::Writer> writeIndex(const ScanResult& scan, const Uuid& id,
                                              int directoryFd, int64_t byteBudget,
                                              const CancellationToken& cancel, FileLayer& layer);
std::unique_ptr<jsonlines::Writer> writeTree(const ScanResult& scan, const Uuid& id,
                                             int directoryFd, int64_t byteBudget,
                                             const CancellationToken& cancel, FileLayer& layer);

}  // namespace diskcore::companions
