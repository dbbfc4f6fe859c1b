// SPDX-License-Identifier: MIT
#include "diskcore/apps/DesktopEntry.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"
#include "support/Whitespace.h"

namespace diskcore {

namespace {

// Reads desktop entry files and keeps the keys that application discovery needs. read() loads a
// file up to this limit and gives its text to parse(), which walks the lines of the main group and
// decodes values with unescaped() and listValue(). Other keys are ignored, among them translated
// ones such as Name[de]. shownIn() answers from the parsed lists, while program() and desktopID()
// work on plain text and need no parsed entry.
constexpr size_t kMaximumEntryBytes = 256 * 1024;

std::string unescaped(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
        case 's': out.push_back(' '); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        // An unknown escape keeps its backslash. Exec relies on this: a \" inside a quoted program
        // must reach program() intact.
        default:
            out.push_back('\\');
            out.push_back(value[i]);
        }
    }
    return out;
}

// A list value ("A;B;C;"), separators escaped as "\;" kept in the piece.
std::vector<std::string> listValue(std::string_view value) {
    std::vector<std::string> out;
    std::string piece;
    for (size_t i = 0; i < value.size(); ++i) {
        // Must be handled before unescaped(), which would keep the backslash. A\;B;C gives the
        // pieces "A;B" and "C".
        if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == ';') {
            piece.push_back(';');
            ++i;
        } else if (value[i] == ';') {
            // Empty pieces are dropped, so A;;B; gives A and B.
            if (!piece.empty()) {
                out.push_back(unescaped(piece));
            }
            piece.clear();
        } else {
            piece.push_back(value[i]);
        }
    }
    // The last piece counts even without a closing semicolon.
    if (!piece.empty()) {
        out.push_back(unescaped(piece));
    }
    return out;
}

// Case and spelling must match exactly; True and 1 count as false.
bool truthy(std::string_view value) { return value == "true"; }

}  // namespace

std::optional<DesktopEntry> DesktopEntry::parse(std::string_view text) {
    DesktopEntry entry;
    bool inGroup = false;
    bool sawGroup = false;
    size_t start = 0;
    // The last line needs no newline: end is then the size, and start moves one past it, which
    // stops the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = trimmedWhitespace(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            // Stopping at the next header keeps the Name or Exec of an action group from replacing
            // the main one. Groups before the main one are skipped.
            if (sawGroup && inGroup) {
                break;  // the main group is over
            }
            inGroup = line == "[Desktop Entry]";
            sawGroup = sawGroup || inGroup;
            continue;
        }
        if (!inGroup) {
            continue;
        }
        // Splits at the first equals sign, so Exec=env A=1 foo keeps the value "env A=1 foo".
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view key = trimmedWhitespace(line.substr(0, equals));
        const std::string_view value = trimmedWhitespace(line.substr(equals + 1));
        // A key that is repeated overwrites the earlier value.
        if (key == "Type") {
            entry.type = unescaped(value);
        } else if (key == "Name") {
            entry.name = unescaped(value);
        } else if (key == "Exec") {
            entry.exec = unescaped(value);
        } else if (key == "TryExec") {
            entry.tryExec = unescaped(value);
        } else if (key == "Icon") {
            entry.icon = unescaped(value);
        } else if (key == "StartupWMClass") {
            entry.startupWMClass = unescaped(value);
        } else if (key == "Categories") {
            entry.categories = listValue(value);
        } else if (key == "OnlyShowIn") {
            entry.onlyShowIn = listValue(value);
        } else if (key == "NotShowIn") {
            entry.notShowIn = listValue(value);
        } else if (key == "NoDisplay") {
            entry.noDisplay = truthy(value);
        } else if (key == "Hidden") {
            entry.hidden = truthy(value);
        }
    }
    if (!sawGroup) {
        return std::nullopt;
    }
    return entry;
}

// One match in notShowIn hides the entry, even if onlyShowIn names a desktop too. An empty
// onlyShowIn allows every desktop. If no desktop is known, an entry with onlyShowIn is not shown.
bool DesktopEntry::shownIn(const std::vector<std::string>& desktops) const {
    const auto named = [&](const std::vector<std::string>& list) {
        return std::any_of(desktops.begin(), desktops.end(),
                           [&](const std::string& desktop) { return std::find(list.begin(), list.end(), desktop) != list.end(); });
    };
    if (named(notShowIn)) {
        return false;
    }
    return onlyShowIn.empty() || named(onlyShowIn);
}

std::optional<DesktopEntry> DesktopEntry::read(const std::string& path) {
    // Entries are often links into a package's folder: the final link is
    // followed.
    files::StoredFile file = files::readStoredFile(FileLayer::system(), AT_FDCWD, path,
                                                   kMaximumEntryBytes, files::FinalLink::follow);
    // A failed read looks the same to the caller as a file without the main group.
    if (!file.ok()) {
        return std::nullopt;
    }
    return parse(file.bytes);
}

// Takes the first word of an Exec value without looking it up on the PATH. Quotes allow spaces:
// "/opt/My App/run" %F gives /opt/My App/run. Without a closing quote the rest of the text is
// taken.
std::string DesktopEntry::program(std::string_view exec) {
    std::string out;
    size_t i = 0;
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t')) {
        ++i;
    }
    if (i < exec.size() && exec[i] == '"') {
        for (++i; i < exec.size() && exec[i] != '"'; ++i) {
            // Inside quotes a backslash is dropped and the character after it is taken literally,
            // so an escaped quote does not end the program.
            if (exec[i] == '\\' && i + 1 < exec.size()) {
                ++i;
            }
            out.push_back(exec[i]);
        }
        return out;
    }
    for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) {
        out.push_back(exec[i]);
    }
    return out;
}

// kde/foo.desktop becomes kde-foo.desktop. The suffix stays part of the ID, and catalog() cuts it
// off for bundleID.
std::string DesktopEntry::desktopID(std::string_view relative) {
    std::string id(relative);
    for (char& c : id) {
        if (c == '/') {
            c = '-';
        }
    }
    return id;
}

}  // namespace diskcore
