// SPDX-License-Identifier: MIT
// dpkg's own file lists, read once, streaming: the owners of a set of paths
// and the names the packages install.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "diskcore/apps/ApplicationDiscovery.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"
#include "support/FolderListing.h"
#include "support/PathText.h"

namespace diskcore::ApplicationDiscovery {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
// A list line longer than this is no path dpkg installs; it is passed over.
constexpr size_t kMaximumLineBytes = 64 * 1024;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

// Calls `visit(line)` for every line of the regular file at `path` (not
// followed through a link), reading it in 64 KiB chunks. False when it
// could not be opened or read to its end.
template <typename Visit>
bool forEachLine(const std::string& path, Visit&& visit) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    // The start of a line that began in an earlier chunk; once a line
    // outgrows the limit it is dropped to its end (`overlong`).
    std::string pending;
    bool overlong = false;
    char chunk[kChunkBytes];
    auto finish = [&](std::string_view tail) {
        if (!overlong && pending.size() + tail.size() <= kMaximumLineBytes) {
            if (pending.empty()) {
                visit(tail);
            } else {
                pending.append(tail);
                visit(std::string_view(pending));
            }
        }
        pending.clear();
        overlong = false;
    };
    for (;;) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return false;
        }
        if (n == 0) {
            break;
        }
        std::string_view rest(chunk, static_cast<size_t>(n));
        for (size_t newline = rest.find('\n'); newline != std::string_view::npos; newline = rest.find('\n')) {
            finish(rest.substr(0, newline));
            rest.remove_prefix(newline + 1);
        }
        if (overlong || pending.size() + rest.size() > kMaximumLineBytes) {
            pending.clear();
            overlong = true;
        } else {
            pending.append(rest);
        }
    }
    if (!pending.empty() || overlong) {
        finish({});
    }
    return true;
}

// "x86_64-linux-gnu", "aarch64-linux-gnu", "arm-linux-gnueabihf": the
// multiarch folder of /usr/lib.
bool isMultiarch(std::string_view name) { return name.find("-linux-gnu") != std::string_view::npos; }

// The first component of `rest` when more follows it (a folder), else "".
std::string_view folderAt(std::string_view rest) {
    const size_t slash = rest.find('/');
    return slash == std::string_view::npos ? std::string_view() : rest.substr(0, slash);
}

}  // namespace

void installedNames(std::string_view path, const std::function<void(std::string_view)>& visit) {
    auto keep = [&](std::string_view name) {
        if (name.size() >= 2 && name.front() != '.') {
            visit(name);
        }
    };
    for (std::string_view programs : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/", "/usr/games/"}) {
        if (path.starts_with(programs)) {
            const std::string_view rest = path.substr(programs.size());
            if (rest.find('/') == std::string_view::npos) {
                keep(rest);
            }
            return;
        }
    }
    for (std::string_view folders : {"/usr/share/", "/usr/lib/", "/usr/libexec/", "/etc/xdg/", "/etc/", "/opt/",
                                     "/lib/"}) {
        if (!path.starts_with(folders)) {
            continue;
        }
        const std::string_view rest = path.substr(folders.size());
        const std::string_view folder = folderAt(rest);
        keep(folder);
        if ((folders == "/usr/lib/" || folders == "/lib/") && isMultiarch(folder)) {
            keep(folderAt(rest.substr(folder.size() + 1)));
        }
        if (folders != "/etc/xdg/") {
            return;  // /etc/xdg/<name> is also the folder "xdg" of /etc
        }
    }
}

DpkgLists readDpkgLists(const std::string& infoDir, const std::vector<std::string>& paths,
                        const CancellationToken& cancel, double deadline) {
    DpkgLists out;
    std::unordered_map<std::string, bool, TextHash, std::equal_to<>> wanted;
    for (const auto& path : paths) {
        wanted.emplace(path, false);
    }
    std::vector<std::string> names;
    try {
        names = listFolderNames(infoDir);
    } catch (const EngineError&) {
        return out;  // no dpkg here
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (!name.ends_with(".list")) {
            continue;
        }
        cancel.throwIfCancelled();
        if (monotonicSeconds() > deadline) {
            out.complete = false;
            break;
        }
        std::string package = name.substr(0, name.size() - 5);
        if (auto colon = package.find(':'); colon != std::string::npos) {
            package.resize(colon);
        }
        const std::string listPath = infoDir + "/" + name;
        // A package's lines come grouped by folder: most repeat the name
        // before them ("doc" for every line of /usr/share/doc/<package>).
        std::string last;
        auto record = [&](std::string_view found) {
            if (found == last) {
                return;
            }
            last = found;
            out.names.try_emplace(asciiLowercased(found), package);
        };
        record(package);
        const bool read = forEachLine(listPath, [&](std::string_view line) {
            if (auto found = wanted.find(line); found != wanted.end() && !found->second) {
                found->second = true;
                out.owners.push_back({found->first, {package, listPath}});
            }
            installedNames(line, record);
        });
        if (!read) {
            out.complete = false;
        }
    }
    return out;
}

std::vector<std::pair<std::string, DpkgOwner>> dpkgOwners(const std::string& infoDir,
                                                          const std::vector<std::string>& paths,
                                                          const CancellationToken& cancel) {
    if (paths.empty()) {
        return {};
    }
    return readDpkgLists(infoDir, paths, cancel, std::numeric_limits<double>::infinity()).owners;
}

}  // namespace diskcore::ApplicationDiscovery
