// SPDX-License-Identifier: MIT
#include "monitoring/PseudoFiles.h"

#include <charconv>

#include "support/PseudoFile.h"

namespace diskcore::pseudo {

// Reads small pseudo-files through the support readers and splits their text into numbers and
// words, the splitting being separate from the reading.
std::optional<std::string> readAt(int dirFd, const char* name, std::size_t limit) {
    return readPseudoFileAt(dirFd, name, limit);
}

std::optional<uint64_t> parseUnsigned(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    auto [next, error] = std::from_chars(text.data(), end, value);
    // from_chars accepts no sign for an unsigned type and stops at the first character that is not
    // a digit, so "12 kB" leaves `next` short of `end` and is refused.
    if (text.empty() || error != std::errc() || next != end) {
        return std::nullopt;
    }
    return value;
}

// Line feeds separate words as blanks do, so a whole file can be split at once. The views are
// valid only while the text is.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n')) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '\n') {
            ++i;
        }
        if (i > start) {
            result.push_back(text.substr(start, i - start));
        }
    }
    return result;
}

std::vector<std::string> list(const std::string& path) {
    return listNames(path);
}

}  // namespace diskcore::pseudo
