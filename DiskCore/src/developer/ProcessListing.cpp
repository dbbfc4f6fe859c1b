// SPDX-License-Identifier: MIT
#include "developer/ProcessListing.h"

#include <charconv>
#include <cstdint>

namespace diskcore {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

bool isWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

bool fitsInt32(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::vector<ListedProcess> parseProcessListing(std::string_view output, bool trimCommand) {
    std::vector<ListedProcess> processes;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string_view::npos) {
            end = output.size();
        }
        std::string_view line = output.substr(start, end - start);
        start = end + 1;
        while (!line.empty() && isBlank(line.front())) {
            line.remove_prefix(1);
        }
        while (!line.empty() && isBlank(line.back())) {
            line.remove_suffix(1);
        }
        size_t split = 0;
        while (split < line.size() && !isWhitespace(line[split])) {
            ++split;
        }
        if (split == 0 || split == line.size() || !fitsInt32(line.substr(0, split))) {
            continue;
        }
        size_t commandStart = split + 1;
        if (trimCommand) {
            while (commandStart < line.size() && isWhitespace(line[commandStart])) {
                ++commandStart;
            }
        }
        if (commandStart >= line.size()) {
            continue;
        }
        processes.push_back(
            {std::string(line.substr(0, split)), std::string(line.substr(commandStart))});
    }
    return processes;
}

}  // namespace diskcore
