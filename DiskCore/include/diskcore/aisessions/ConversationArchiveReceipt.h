// SPDX-License-Identifier: MIT
// The receipt larkspool writes after a conversation export.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/aisessions/ArchivedSource.h"

namespace diskcore {

struct ConversationArchiveReceipt {
    static constexpr std::string_view kFormat = "larkspool-receipt/1";
    // The bound of a receipt: its counts and fixed members within 1 MiB,
    // and for each file larkspool was given at most one "sources" entry as
    // larkspool writes it (a path of up to PATH_MAX bytes, each escaped to
    // at most six, and eight numbers, pretty-printed).
    static constexpr size_t kFixedBytes = 1 << 20;
    static constexpr size_t kSourceEntryBytes = 6 * 4096 + 1024;
    // kFixedBytes + sourceFiles × kSourceEntryBytes, at most half of SIZE_MAX.
    static size_t maximumBytes(size_t sourceFiles);

    std::string format;
    int64_t sourceFiles = 0;
    int64_t sourceBytes = 0;
    int64_t sessions = 0;
    int64_t prompts = 0;
    int64_t messages = 0;
    int64_t skippedFiles = 0;
    std::optional<uint64_t> peakRSSBytes;
    std::optional<std::vector<ArchivedSource>> sources;

    // Decodes a JSON object: the counts and "format" required, "peakRSSBytes"
    // and "sources" optional, other members ignored; a wrong type or range
    // throws EngineError(JSONDecoder, 1, …). Checks nothing else.
    static ConversationArchiveReceipt fromJson(const json::Json& object);

    // Reads the receipt of an export given `sourceFiles` files in `text`:
    // more than maximumBytes(sourceFiles), a format other than
    // "larkspool-receipt/1" or a negative count throws invalidReceipt
    // (ArchivePublicationError); bad JSON throws the decoder's error.
    static ConversationArchiveReceipt parse(std::string_view text, size_t sourceFiles = 0);

    // Reads the file at `path` (no link followed, a regular file, at most
    // maximumBytes(sourceFiles) + 1 bytes read) and parses it. An open or
    // read failure throws EngineError::posix. Any thread.
    static ConversationArchiveReceipt read(const std::string& path, size_t sourceFiles = 0);
};

}  // namespace diskcore
