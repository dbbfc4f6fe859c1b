// SPDX-License-Identifier: MIT
#include "DesktopEntry.h"

#include "diskcore/foundation/Utf8.h"

namespace mactools {

namespace {

// Reads and edits the [Desktop Entry] group of a desktop file while leaving its other lines as
// they were. parse() splits the text into raw lines and records where the group starts and ends;
// value(), remove() and set() work only between those two marks, and text() joins the lines again.
// Lines are trimmed only for comparison, so spacing and carriage returns survive. An edit that
// adds or drops a line must move m_groupEnd with it.
std::string_view trim(std::string_view s) {
    size_t a = s.find_first_not_of(" \t");
    if (a == std::string_view::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

// Splits at the first equals sign, so a value may contain more of them: "Exec=env A=1 app" has the
// value "env A=1 app".
std::optional<std::pair<std::string, std::string>> DesktopEntry::keyValue(size_t line) const {
    std::string_view text = m_lines[line];
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return std::make_pair(std::string(trim(text.substr(0, equals))),
                          std::string(trim(text.substr(equals + 1))));
}

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    if (!diskcore::utf8::isValid(text)) return std::nullopt;
    DesktopEntry entry;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        entry.m_lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Remembered so that text() neither adds nor drops a newline at the end.
    entry.m_finalNewline = text.empty() || text.back() == '\n';
    bool found = false;
    for (size_t i = 0; i < entry.m_lines.size(); ++i) {
        auto line = trim(entry.m_lines[i]);
        if (line.starts_with('[')) {
            // Any header after the group ends it, even a second [Desktop Entry]. Later lines are
            // kept but not checked.
            if (found) {
                entry.m_groupEnd = i;
                return entry;
            }
            if (line == "[Desktop Entry]") {
                found = true;
                entry.m_groupStart = i;
            }
            continue;
        }
        // Inside the group, a line that is not blank, a comment or a key with a value makes the
        // whole text invalid.
        if (found && !line.empty() && !line.starts_with('#') && !entry.keyValue(i)) return std::nullopt;
    }
    if (!found) return std::nullopt;
    entry.m_groupEnd = entry.m_lines.size();
    return entry;
}

// The first match wins. Keys must match exactly, so "Name[de]" is not found as "Name".
std::optional<std::string> DesktopEntry::value(std::string_view key) const {
    for (size_t i = m_groupStart + 1; i < m_groupEnd; ++i) {
        auto kv = keyValue(i);
        if (kv && kv->first == key) return kv->second;
    }
    return std::nullopt;
}

// An empty `value` removes every line with the key; otherwise only lines with that value go. After
// an erase the index stays, because the next line has moved into its place.
void DesktopEntry::remove(std::string_view key, std::string_view value) {
    for (size_t i = m_groupStart + 1; i < m_groupEnd;) {
        auto kv = keyValue(i);
        if (kv && kv->first == key && (value.empty() || kv->second == value)) {
            m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(i));
            --m_groupEnd;
        } else {
            ++i;
        }
    }
}

// Old lines go first, since value() would otherwise find them before the new one. Neither argument
// may contain a newline, as each element of m_lines is one line.
void DesktopEntry::set(std::string_view key, std::string_view value) {
    remove(key);
    // After the group's last non-blank line.
    size_t at = m_groupEnd;
    while (at > m_groupStart + 1 && trim(m_lines[at - 1]).empty()) --at;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at),
                   std::string(key) + "=" + std::string(value));
    ++m_groupEnd;
}

std::string DesktopEntry::text() const {
    std::string out;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        out += m_lines[i];
        if (i + 1 < m_lines.size() || m_finalNewline) out += '\n';
    }
    return out;
}

}  // namespace mactools
