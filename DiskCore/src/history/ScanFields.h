// SPDX-License-Identifier: MIT
// The fields of a scan without its nodes (private to the history store).
#pragma once

#include "diskcore/scan/ScanResult.h"

namespace diskcore::history {

// A scan with every field of `scan` but its nodes and allocation details
// (and with a name arena of its own).
inline ScanResult withoutNodes(const ScanResult& scan) {
    ScanResult out;
    out.rootPath = scan.rootPath;
    out.started = scan.started;
    out.elapsed = scan.elapsed;
    out.processDiskReadBytes = scan.processDiskReadBytes;
    out.errors = scan.errors;
    out.skipped = scan.skipped;
    out.incompleteEvidence = scan.incompleteEvidence;
    out.incompleteEvidenceTruncated = scan.incompleteEvidenceTruncated;
    return out;
}

}  // namespace diskcore::history
