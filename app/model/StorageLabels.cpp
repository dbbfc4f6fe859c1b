// SPDX-License-Identifier: MIT
#include "model/StorageLabels.h"

#include <array>
#include <cstdlib>
#include <utility>
#include <vector>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/DiskFormat.h"

namespace zizarer::StorageLabels {
namespace {

// The home's own folders (".cache", ".config", ".local") keep their names:
// on Linux they are what the owner types and what the file manager shows.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kFriendlyNames{{
    {".PreviousSystemInformation", "Previous system information"},
    {".com.apple.templatemigration.boot-install", "macOS installation metadata"},
    {".venv", "Python environment"},
    {"venv", "Python environment"},
    {".npm", "npm cache"},
    {".pnpm-store", "pnpm cache"},
    {".ollama", "Ollama"},
    {".claude", "Claude"},
    {".codex", "Codex"},
    {".agents", "Agent configuration"},
    {".cursor", "Cursor"},
    {".system", "Built-in"},
    {"SDKExplicitPrecompiledModules", "Precompiled SDK modules"},
    {"ModuleCache.noindex", "Compiler module cache"},
    {"SourcePackages", "Source packages"},
    {".build", "Swift builds"},
    {".next", "Next.js builds"},
    {"DerivedData", "Xcode builds"},
    {"archived_sessions", "Archived sessions"},
    {"T", "Temporary files"},
    {"tmp", "Temporary files"},
    {"temp", "Temporary files"},
    {"Data", "Startup data"},
}};

// An assistant's project folder is named after its path with "/" turned
// into "-": "-Users-ana-site" on macOS, "-home-ana-site" on Linux.
constexpr std::string_view kProjectPrefixes[] = {"-Users-", "-home-"};
constexpr std::string_view kSeparator = " \u203A ";
constexpr std::string_view kEllipsis = "\u2026";
constexpr std::string_view kTemporaryFiles = "Temporary files";
constexpr size_t kMaximumEntries = 5;

// substr() cuts at the end of the text, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// The pieces are views into `text`, which must outlive them. Empty pieces are left out, so
// "/a//b/" gives "a" and "b", and "/" gives nothing.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// "-Users-ana-work-site" → "work site": the last two non-empty pieces.
std::string projectFolderLabel(std::string_view name) {
    std::vector<std::string_view> pieces = split(name, '-');
    // With two pieces or fewer all are kept: "-home-ana" reads "home ana". A dash inside a
    // folder's own name splits too, since the name no longer tells it from a "/".
    size_t first = pieces.size() > 2 ? pieces.size() - 2 : 0;
    std::string label;
    for (size_t i = first; i < pieces.size(); ++i) {
        if (!label.empty()) {
            label += ' ';
        }
        label += pieces[i];
    }
    return diskcore::utf8::sanitized(label);
}

// The components after `folder` when `path` is `folder` or lies below it.
bool isAtOrBelow(std::string_view path, std::string_view folder, std::string_view& rest) {
    // An empty folder is a prefix of everything and would claim every absolute path, so it is
    // refused before the comparison.
    if (folder.empty() || folder == "/" || !startsWith(path, folder)) {
        return false;
    }
    if (path.size() == folder.size()) {
        rest = {};
        return true;
    }
    // The path is longer than the folder here, so the index is in range. It must hold a "/": for
    // the folder "/home/ana", the path "/home/anabel" has "b" at index 9 and is only a sibling.
    if (path[folder.size()] != '/') {
        return false;
    }
    rest = path.substr(folder.size() + 1);
    return true;
}

// The entries after the first component equal to `name`, behind `label`.
bool afterComponent(const std::vector<std::string_view>& components, std::string_view name,
                    std::string_view label, std::vector<std::string_view>& entries) {
    // Only the first match counts, and `entries` is left untouched when there is none, so the
    // caller can try another name next. With "T", "/var/folders/ab/cd/T/x" becomes "Temporary
    // files" and "x".
    for (size_t i = 0; i < components.size(); ++i) {
        if (components[i] == name) {
            entries.assign(1, label);
            entries.insert(entries.end(), components.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                           components.end());
            return true;
        }
    }
    return false;
}

// The temporary folders of Linux: /tmp and $TMPDIR.
std::vector<std::string> temporaryFolders() {
    std::vector<std::string> folders{"/tmp"};
    const char* tmpdir = std::getenv("TMPDIR");
    // A relative $TMPDIR is ignored, because the folders are compared with absolute paths from
    // their first byte.
    if (tmpdir != nullptr && tmpdir[0] == '/') {
        std::string folder = diskcore::paths::standardized(tmpdir);
        if (folder != "/" && folder != folders.front()) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

// The working list of a path's entries before they are labelled and shortened.
std::vector<std::string_view> entriesOf(std::string_view path, std::string_view home) {
    // The order of the tests decides the label: fixture, home, per-user area, temporary folders,
    // then the plain components. The returned views point into `path` or at string constants,
    // never into `home`, so only `path` has to stay alive.
    const std::vector<std::string_view> components = split(path, '/');
    for (size_t i = 0; i < components.size(); ++i) {
        if (components[i].find("(test fixture)") != std::string_view::npos) {
            return {components.begin() + static_cast<std::ptrdiff_t>(i), components.end()};
        }
    }
    std::vector<std::string_view> entries;
    std::string_view rest;
    // Home comes before the temporary folders, so a $TMPDIR inside the home folder still reads
    // "Home" and its components.
    if (isAtOrBelow(path, home, rest)) {
        entries.assign(1, "Home");
        for (std::string_view piece : split(rest, '/')) {
            entries.push_back(piece);
        }
        return entries;
    }
    if (startsWith(path, "/private/var/folders/") || startsWith(path, "/var/folders/")) {
        // "T" is looked for before "C", so a path with both reads as temporary files. With
        // neither, all components are kept.
        if (afterComponent(components, "T", kTemporaryFiles, entries) ||
            afterComponent(components, "C", "Caches", entries)) {
            return entries;
        }
        return components;
    }
    // The pieces point into `path`; the folder texts are only compared.
    for (const std::string& folder : temporaryFolders()) {
        // "/tmp" is tested first: with $TMPDIR at "/tmp/run", the path "/tmp/run/a" gives
        // "Temporary files", "run" and "a", not just "a".
        if (isAtOrBelow(path, folder, rest)) {
            entries.assign(1, kTemporaryFiles);
            for (std::string_view piece : split(rest, '/')) {
                entries.push_back(piece);
            }
            return entries;
        }
    }
    return components;
}

}  // namespace

// The fixed names win over the project prefixes. They match a component wherever it stands in a
// path, so location() gives any folder called "tmp" the same label.
std::string component(std::string_view name) {
    for (const auto& [raw, label] : kFriendlyNames) {
        if (raw == name) {
            return std::string(label);
        }
    }
    for (std::string_view prefix : kProjectPrefixes) {
        if (startsWith(name, prefix)) {
            return projectFolderLabel(name);
        }
    }
    return diskcore::utf8::sanitized(name);
}

std::string location(std::string_view path) {
    return location(path, diskcore::paths::homeDirectory());
}

std::string location(std::string_view path, std::string_view home) {
    constexpr std::string_view kDataVolume = "/System/Volumes/Data";
    // The slash is part of the test but not of what is removed, so the rest stays an absolute path
    // that can match the home folder. The volume's own path, without a slash after it, is not cut
    // and reads "System › Volumes › Startup data".
    if (startsWith(path, std::string(kDataVolume) + "/")) {
        path.remove_prefix(kDataVolume.size());
    }
    // An empty home is kept empty rather than standardized, since isAtOrBelow() relies on that to
    // refuse it. The string is named because entriesOf() takes only a view of it.
    const std::string standardHome =
        home.empty() ? std::string() : diskcore::paths::standardized(home);
    std::vector<std::string_view> entries = entriesOf(path, standardHome);
    // Six entries a, b, c, d, e, f become a, …, d, e, f, so a shortened label has exactly five.
    // The size test also guarantees that the last three exist and do not include the first.
    if (entries.size() > kMaximumEntries) {
        std::vector<std::string_view> shortened{entries.front(), kEllipsis};
        shortened.insert(shortened.end(), entries.end() - 3, entries.end());
        entries = std::move(shortened);
    }
    if (entries.empty()) {
        return "Startup storage";
    }
    std::string label;
    for (std::string_view entry : entries) {
        if (!label.empty()) {
            label += kSeparator;
        }
        // Entries such as "Home" and "Temporary files" pass through here as well; they match no
        // friendly name or prefix and keep their text.
        label += component(entry);
    }
    return label;
}

std::string size(const diskcore::DiskNode& node, bool allocated, bool compact) {
    // Unreadable contents are reported before any size is considered, so a byte count the node may
    // hold is not shown for them.
    if (node.contentsUnreadable()) {
        return compact ? "Not scanned" : "Not scanned · unreadable";
    }
    int64_t bytes = allocated ? node.allocatedBytes : node.logicalBytes;
    if (!node.scanIncomplete()) {
        return diskcore::DiskFormat::bytes(bytes);
    }
    // An incomplete node's bytes are only what was counted, hence the added words; a zero there
    // says nothing about the real size and is not shown as one.
    if (bytes != 0) {
        return diskcore::DiskFormat::bytes(bytes) +
               (compact ? " scanned" : " scanned · incomplete");
    }
    return compact ? "Size unknown" : "Size unknown · incomplete scan";
}

std::string session(std::string_view fileName) {
    std::string_view stem = fileName;
    size_t dot = stem.rfind('.');
    // A dot at position 0 starts the name rather than an extension, so ".jsonl" stays whole. Only
    // the last extension goes: "a.tar.gz" leaves "a.tar".
    if (dot != std::string_view::npos && dot > 0) {
        stem = stem.substr(0, dot);
    }
    // Cleaned before it is cut, because the walk below finds character starts by their bytes and
    // needs valid UTF-8.
    const std::string text = diskcore::utf8::sanitized(stem);
    constexpr std::string_view kPrefix = "session-";
    if (startsWith(text, kPrefix)) {
        return "Session " + text.substr(kPrefix.size());
    }
    // The last 8 scalars: walk back over 8 lead bytes.
    size_t start = text.size();
    for (int scalars = 0; scalars < 8 && start > 0;) {
        --start;
        // Bytes of the form 10xxxxxx continue a character and are stepped over uncounted. The loop
        // therefore ends on a lead byte, and a two-byte "é" counts once and is not split.
        if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) {
            ++scalars;
        }
    }
    return "Session · " + text.substr(start);
}

}  // namespace zizarer::StorageLabels
