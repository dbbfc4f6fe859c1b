// SPDX-License-Identifier: MIT
// Developer tools' own data folders in the home folder, recognised by path.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace diskcore {

// One tool data folder. `root` is the folder relative to a home folder
// ("/"-separated, no leading "/"), as the tool keeps it on macOS;
// `linuxRoots` are the same folder's places on Linux (XDG data and config
// folders), tried after `root`. With `dataEntries` absent the whole folder is
// data; with a set, only those lower-case names directly inside the folder
// are data and everything else (configuration, credentials) stays.
struct ToolStorageProfile {
    std::string tool;
    std::string root;
    std::optional<std::set<std::string>> dataEntries;
    std::string consequence;
    std::vector<std::string> linuxRoots;

    // `root` followed by `linuxRoots`.
    std::vector<std::string> roots() const;
};

// Path questions about the recognised tool data folders. Pure functions of
// their arguments and constant tables: any thread may call them; nothing is
// read from disk. Paths are absolute texts; they are standardised, a leading
// "/System/Volumes/Data" is folded, and they are compared by lower-cased
// components, the tool folder found as a run of components anywhere in the
// path (not only under the current home folder).
class ToolStorage {
public:
    ToolStorage() = delete;

    // The five profiles, in the order that decides which answers first.
    static const std::vector<ToolStorageProfile>& profiles();

    // True when `name` (any letter case) is the last component of a profile's
    // folder or one of its data entries: only such a node can be a
    // recognised root or data entry.
    static bool mayRecognize(std::string_view name);

    // The first profile for which `path` is the data root itself: the folder
    // of a whole-folder profile, or a listed entry directly inside the folder
    // of an entry profile. nullptr otherwise. The profile is a constant that
    // lives as long as the program.
    static const ToolStorageProfile* recognizedRoot(std::string_view path);

    // The first profile whose data holds `path`: anything at or below a
    // whole-folder profile's folder, or at or below a listed entry of an
    // entry profile (an entry profile's folder itself is not data). nullptr
    // otherwise.
    static const ToolStorageProfile* containingData(std::string_view path);

    // The lower-cased components of `path` as the rules above compare them.
    static std::vector<std::string> components(std::string_view path);
};

}  // namespace diskcore
