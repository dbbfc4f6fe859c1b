// SPDX-License-Identifier: MIT
// Developer tools' own data folders in the home folder, recognised by path.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace diskcore {

struct ScanResult;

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

    // Refuses removing `path` when that would take an entry profile's folder
    // itself, or anything in it other than a listed data entry (the
    // configuration and credentials): throws EngineError("ToolStorage", 1,
    // "Keep <tool>’s configuration and credentials. Review its recognized
    // data entries in Vorodozev Orivuver instead of removing the whole tool
    // folder."). Whole-folder profiles, paths inside a listed entry and paths
    // above every tool folder pass.
    static void validateCleanup(std::string_view path);

    // The paths of the scan's nodes that recognizedRoot() accepts, in node
    // order (only nodes whose name mayRecognize() are looked at).
    static std::vector<std::string> dataRoots(const ScanResult& scan);

    // Given the paths about to be removed and a process listing (one process
    // a line: a decimal id, whitespace, the executable path), refuses while
    // the owning tool of tool data holding one of the paths runs: throws
    // EngineError("CleanupActiveUse", 1, "Quit <tool>’s owning tool (PID
    // <pid>) before cleanup, even when its data files are currently
    // closed."), or "The owning tool’s process state is unavailable. Keep its
    // data and try again." when no line of the listing can be read. Returns
    // at once, whatever the listing, when no path lies in tool data.
    static void validateActiveUse(const std::vector<std::string>& paths,
                                  std::string_view processOutput);
};

}  // namespace diskcore
