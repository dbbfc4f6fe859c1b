// SPDX-License-Identifier: MIT
#include "apps/FlatpakInstallations.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "diskcore/apps/DesktopEntry.h"
#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "support/FolderListing.h"
#include "support/Whitespace.h"

namespace diskcore::apps {

namespace {

// The Path values of the [Installation "…"] groups of one configuration.
std::vector<std::string> configuredPaths(const std::string& text) {
    std::vector<std::string> out;
    bool inInstallation = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line = trimmedWhitespace(std::string_view(text).substr(start, end - start));
        // For a last line without a newline this goes one past the text, which ends the loop.
        start = end + 1;
        if (line.starts_with("[")) {
            // Any other header closes the group, so a Path key under it is ignored.
            inInstallation = line.starts_with("[Installation ");
            continue;
        }
        if (inInstallation && line.starts_with("Path")) {
            const size_t equals = line.find('=');
            // The prefix test above also lets "PathOld=/x" through; comparing the trimmed key
            // rejects it, while "Path = /x" is accepted.
            if (equals != std::string_view::npos && trimmedWhitespace(line.substr(0, equals)) == "Path") {
                std::string_view value = trimmedWhitespace(line.substr(equals + 1));
                // A relative or empty value is passed over without counting as a gap.
                if (value.starts_with("/")) {
                    out.push_back(paths::standardized(value));
                }
            }
        }
    }
    return out;
}

// Follows links, so a path that leads through links to a folder counts; a dangling link does not.
bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

std::vector<FlatpakInstallation> flatpakInstallations(const ApplicationSources& sources, bool& complete) {
    // The order matters: when a root appears twice, the first one is kept, so the user and system
    // folders come before configured ones.
    std::vector<std::string> roots = {sources.flatpakUserDir, sources.flatpakSystemDir};
    std::vector<std::string> names;
    try {
        names = listFolderNames(sources.flatpakInstallationsDir);
    } catch (const EngineError& error) {
        // Having no configuration folder is normal; any other failure may hide installations.
        if (error.code() != ENOENT) {
            complete = false;
        }
    }
    // Sorting makes the result independent of the order in which the folder lists its names.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (!name.ends_with(".conf")) {
            continue;
        }
        try {
            for (auto& path : configuredPaths(files::readRegularFile(sources.flatpakInstallationsDir + "/" + name,
                                                              1024 * 1024))) {
                roots.push_back(std::move(path));
            }
        } catch (const EngineError&) {
            // One unreadable file costs only its own paths; the loop goes on with the next.
            complete = false;
        }
    }
    std::vector<FlatpakInstallation> out;
    for (auto& root : roots) {
        // Roots are compared as text, so two spellings of one folder through a link stay two
        // installations.
        if (std::none_of(out.begin(), out.end(), [&](const FlatpakInstallation& seen) { return seen.path == root; })) {
            out.push_back({std::move(root)});
        }
    }
    return out;
}

std::vector<InstalledApplication> flatpakApps(const FlatpakInstallation& installation, DiscoveryWalk& walk,
                                              bool& complete) {
    std::vector<InstalledApplication> out;
    const std::string appFolder = installation.path + "/app";
    std::vector<std::string> ids;
    try {
        ids = listFolderNames(appFolder);
    } catch (const EngineError& error) {
        // Both flags are cleared, because the caller's flag and the walk's are separate records of
        // the same gap.
        if (error.code() != ENOENT) {
            complete = false;
            walk.complete = false;
        }
        return out;
    }
    std::sort(ids.begin(), ids.end());
    for (const auto& id : ids) {
        if (id.empty() || id.front() == '.') {
            continue;
        }
        // Charged before the folder is examined, so a stray file or an app that is not deployed
        // also uses up an entry.
        if (!walk.admit()) {
            complete = false;
            break;
        }
        const std::string folder = appFolder + "/" + id;
        struct stat status {};
        // lstat does not follow links, so a linked app folder is skipped, without counting as a
        // gap.
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            continue;
        }
        const std::string active = folder + "/current/active";
        if (!isFolder(active)) {
            continue;  // not deployed, or an interrupted install
        }
        InstalledApplication app;
        // The folder path serves as the id, so one app deployed in two installations gives two
        // distinct results with the same flatpakID.
        app.id = folder;
        app.kind = ApplicationKind::flatpak;
        app.flatpakID = id;
        app.bundleID = id;
        const std::string entry = active + "/export/share/applications/" + id + ".desktop";
        struct stat entryStatus {};
        // stat follows links, so a dangling exported entry leaves entryPath unset and the app is
        // still listed.
        if (::stat(entry.c_str(), &entryStatus) == 0) {
            app.entryPath = entry;
        }
        out.push_back(std::move(app));
        // admit compares this count with its limit: with a maximum of 3, the fourth visible name
        // stops the loop and marks the result incomplete, even if it is not a deployed app.
        ++walk.applications;
    }
    return out;
}

}  // namespace diskcore::apps
