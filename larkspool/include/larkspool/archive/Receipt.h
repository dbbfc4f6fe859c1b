// SPDX-License-Identifier: MIT
// The receipt: what was archived and the identity of every source transcript.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "larkspool/records/Session.h"

namespace larkspool {

// The receipt's object as pretty JSON ("format", the six counts, "sources"
// with the files whose session was archived, in collected order), without the
// final line feed. Throws EngineError("Receipt", 1, "could not write receipt: path
// contains invalid UTF-8 characters") for a source path that is not UTF-8.
std::string receiptText(const std::vector<Session>& archived,
                        const std::vector<SourceFile>& sources, uint64_t skippedFiles);

// Creates `path` exclusively with mode 0600 (nothing may exist there), writes
// the receipt, flushes it to the disk with fsync and closes it. Throws
// EngineError("Receipt", errno or 1, message) where the message is the text
// after "larkspool: ": "could not create receipt: …", "could not write
// receipt: …", "could not finish receipt: …" or "could not sync receipt: …".
// A partly written receipt stays on disk.
void writeReceipt(const std::string& path, const std::vector<Session>& archived,
                  const std::vector<SourceFile>& sources, uint64_t skippedFiles);

// "<description> (os error <n>)" for an errno value.
std::string osErrorText(int error);

}  // namespace larkspool
