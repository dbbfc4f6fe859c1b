// SPDX-License-Identifier: MIT
// One decoded reply of the filename search service.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zizarer {

// One match: the node id in the scan that was loaded and its rank score.
struct FilenameSearchHit {
    int64_t id = 0;
    int64_t score = 0;

    friend bool operator==(const FilenameSearchHit&, const FilenameSearchHit&) = default;
};

struct FilenameSearchReply {
    bool ok = false;
    std::optional<std::string> error;
    std::optional<std::vector<FilenameSearchHit>> hits;
    std::optional<uint64_t> tookMicroseconds;  // "took_us"

    // Decodes one reply line (without its line feed; JSON whitespace such as
    // a carriage return is allowed). Keys other than "ok", "error", "hits"
    // and "took_us" are ignored; every hit needs "id" and "score". Throws
    // EngineError of domain "JSONDecoder", code 1, when the text is not such
    // an object (an empty line included). Pure; any thread.
    static FilenameSearchReply decode(std::string_view line);
};

}  // namespace zizarer
