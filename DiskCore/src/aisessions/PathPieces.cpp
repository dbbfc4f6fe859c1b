// SPDX-License-Identifier: MIT
#include "aisessions/PathPieces.h"

#include <sys/stat.h>

#include <algorithm>

namespace diskcore::aipaths {

// Takes paths apart as text and decides whether they are acceptable as transcript paths. pieces
// feeds both checks: one rebuilds the path prefix by prefix and asks the file system about each,
// the other compares names only. pieces and extension return views into the caller's string, which
// must outlive them, while lower returns a copy.
std::vector<std::string_view> pieces(std::string_view path) {
    std::vector<std::string_view> result;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        size_t end = slash == std::string_view::npos ? path.size() : slash;
        if (end > start) {
            result.push_back(path.substr(start, end - start));
        }
        if (slash == std::string_view::npos) {
            break;
        }
        start = slash + 1;
    }
    return result;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return out;
}

// A leading dot does not start an extension: ".jsonl" has none, "a.tar.gz" has "gz".
std::string_view extension(std::string_view path) {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

// Each prefix is built with a leading slash, so a relative path would be checked as if it began at
// the root. A path without pieces passes.
bool hasNoLinkOnTheWay(std::string_view path) {
    std::string prefix;
    for (std::string_view piece : pieces(path)) {
        prefix += '/';
        prefix += piece;
        struct stat status {};
        if (::lstat(prefix.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) {
            return false;
        }
    }
    return true;
}

bool isRecognisedTranscriptPath(std::string_view path, bool codex) {
    if (lower(extension(path)) != "jsonl") {
        return false;
    }
    auto parts = pieces(path);
    std::string_view anchor = codex ? ".codex" : ".claude";
    // Searching from the end lets the last anchor decide alone:
    // "/a/.claude/projects/.claude/x.jsonl" is refused, since "x.jsonl" follows the last
    // ".claude".
    for (size_t i = parts.size(); i-- > 0;) {
        if (lower(parts[i]) != anchor) {
            continue;
        }
        if (i + 1 >= parts.size()) {
            return false;
        }
        std::string next = lower(parts[i + 1]);
        return codex ? (next == "sessions" || next == "archived_sessions") : next == "projects";
    }
    return false;
}

}  // namespace diskcore::aipaths
