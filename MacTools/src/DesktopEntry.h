// SPDX-License-Identifier: MIT
// The lines of a desktop entry file, read and changed in its
// "[Desktop Entry]" group with every other line kept.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mactools {

class DesktopEntry {
public:
    // Nothing when the text has no "[Desktop Entry]" group, holds a line in
    // that group that is neither a comment, blank, nor key=value, or is not
    // valid UTF-8.
    static std::optional<DesktopEntry> parse(std::string_view text);

    // The unlocalised value of `key` in the main group.
    std::optional<std::string> value(std::string_view key) const;
    // Replaces every line of `key` in the main group by one "key=value"
    // (added at the group's end when missing).
    void set(std::string_view key, std::string_view value);
    // Removes the lines of `key` in the main group whose value is `value`
    // (any value when `value` is empty).
    void remove(std::string_view key, std::string_view value = {});

    std::string text() const;

private:
    std::vector<std::string> m_lines;
    size_t m_groupStart = 0;  // the header line
    size_t m_groupEnd = 0;    // one past the group's last line
    bool m_finalNewline = true;

    std::optional<std::pair<std::string, std::string>> keyValue(size_t line) const;
};

}  // namespace mactools
