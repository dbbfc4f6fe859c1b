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
    static constexpr size_t kMaximumBytes = 1 << 20;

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

    // Reads the receipt in `text`: more than 1 MiB, a format other than
    // "larkspool-receipt/1" or a negative count throws invalidReceipt
    // (ArchivePublicationError); bad JSON throws the decoder's error.
    static ConversationArchiveReceipt parse(std::string_view text);

    // Reads the file at `path` (no link followed, a regular file, at most
    // 1 MiB + 1 bytes read) and parses it. An open or read failure throws
    // EngineError::posix. Any thread.
    static ConversationArchiveReceipt read(const std::string& path);
};

}  // namespace diskcore
