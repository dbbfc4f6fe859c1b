// SPDX-License-Identifier: MIT
// Planning: the path policy and prepare, which never changes the disk.
#include <sys/statfs.h>

#include <array>
#include <cerrno>

#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/cleanup/ProtectedPlaces.h"
#include "diskcore/easymove/EasyMoveStore.h"
#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/FolderExclusions.h"
#include "diskcore/volumes/MountInfo.h"
#include "easymove/EasyMoveFiles.h"

namespace diskcore {
namespace {

// Decides whether a move may be planned and puts together the plan. The path policy works on text
// alone: validatePolicy refuses relative paths and then asks isProtected, which compares the path
// with fixed places, sensitive names and the caller's exclusions. prepare runs under the store's
// lock; it resolves the destination folder, applies the policy to both ends, opens both parents
// and does its other checks through those descriptors before it walks the source tree. The plan
// records what was seen at that moment: parent identities, manifest and whether a copy is needed.
bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}
// The match must end at a component: "/usr/local" covers "/usr/local/bin" but not "/usr/locale".
// With "/" as the folder, only "/" itself matches.
bool equalsOrBelow(std::string_view path, std::string_view folder) {
    return path == folder || (startsWith(path, folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

// Changes ASCII letters only, so the bytes of other UTF-8 characters stay intact.
std::string lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// One match is enough to refuse. The path is compared as given and no link is followed, so the
// caller has to pass a resolved path where links matter.
bool isProtected(std::string_view path, const std::vector<std::string>& exclusions) {
    const std::string home = paths::homeDirectory();
    const std::array<std::string, 11> tools{"/opt/homebrew",
                                            "/usr/local",
                                            home + "/.nvm",
                                            home + "/.pyenv/versions",
                                            home + "/.rustup/toolchains",
                                            home + "/.volta/tools",
                                            home + "/.asdf/installs",
                                            home + "/.local/share/uv/python",
                                            home + "/.local/bin",
                                            home + "/.bun/bin",
                                            home + "/.local/share/flatpak"};
    // These folders are refused with everything below them.
    for (const std::string& tool : tools) {
        if (equalsOrBelow(path, tool)) return true;
    }
    const std::array<std::string, 16> roots{"/",         home,     "/Users", "/Volumes", "/Applications", "/Library",
                                            "/System",   "/usr",   "/bin",   "/sbin",    "/private",      home + "/Library",
                                            "/home",     "/media", "/mnt",   "/run/media"};
    // Matched exactly: "/home" can't be moved, while "/home/u/Videos" passes this list and goes on
    // to the next checks.
    for (const std::string& root : roots) {
        if (path == root) return true;
    }
    // The closing slash limits these to what lies below: "/Applications/Tool" stops here, and
    // "/Applications" itself was stopped by the list above.
    for (std::string_view prefix : {"/System/", "/Library/", "/Applications/", "/usr/", "/bin/", "/sbin/",
                                    "/private/etc/", "/private/var/db/"}) {
        if (startsWith(path, prefix)) return true;
    }
    if (protectedplaces::isLinuxSystemPath(paths::standardized(path))) return true;
    const std::vector<std::string> lower = protectedplaces::lowerComponents(path);
    // Looks at every component, so a file deep inside such a folder is refused too. The names are
    // in lower case already: "/data/.SSH/config" matches ".ssh".
    for (const std::string& c : lower) {
        if (c == ".ssh" || c == ".aws" || c == ".kube" || c == ".gnupg" || c == ".docker" || c == "keychains" ||
            c == "containers" || c == "group containers" || endsWith(c, ".app") || endsWith(c, ".framework") ||
            endsWith(c, ".xpc")) {
            return true;
        }
    }
    if (protectedplaces::hasCredentialStore(lower)) return true;
    const std::string last = lowered(paths::lastComponent(path));
    // Only the item's own name counts here. Some are matched by their start (".env.local"), some
    // whole ("credentials") and some by their ending ("server.pem").
    if (startsWith(last, ".env") || last == ".netrc" || last == ".npmrc" || last == ".pypirc" ||
        last == "credentials" || last == "secrets" || startsWith(last, "credential.") || startsWith(last, "secret.") ||
        startsWith(last, "id_rsa") || startsWith(last, "id_ed25519") || endsWith(last, ".pem") ||
        endsWith(last, ".key")) {
        return true;
    }
    return FolderExclusions(exclusions, true).blocksCleanup(path);
}

// Modes, owners and links cannot round-trip through these.
void requireModeKeepingFileSystem(easymove::Files& files, int dirFd, const std::string& folder) {
    struct statfs fs {};
    if (files.layer().fileSystemType(dirFd, fs) != 0) {
        throw EasyMoveError::failedErrno("read destination file system", errno);
    }
    const auto magic = static_cast<uint64_t>(fs.f_type);
    bool refused = magic == 0x4d44 || magic == 0x2011BAB0 || magic == 0x5346544e || magic == 0x7366746e;
    // FUSE reports one type number for many different file systems, so the mount table has to tell
    // which one this is. The entry is found by mount ID, which belongs to the very folder that is
    // open, and not by comparing paths.
    if (!refused && magic == 0x65735546) {
        const uint64_t mount = files.status(dirFd).mountID;
        try {
            for (const MountEntry& entry : MountInfo::parse(diskcore::files::readRegularFile("/proc/self/mountinfo", 64 << 20))) {
                refused = refused || (entry.mountID == mount && entry.fsType == "fuseblk");
            }
        } catch (const EngineError&) {
            refused = true;  // unknown FUSE file system: nothing proves modes survive
        }
    }
    if (refused) {
        throw EasyMoveError::unsafe(
            "the destination's file system cannot keep permissions and owners (FAT, exFAT or NTFS): " + folder);
    }
}

}  // namespace

void EasyMoveStore::validatePolicy(std::string_view path, const std::vector<std::string>& exclusions) {
    // An empty path counts as relative; testing that first also keeps front() from being called on
    // empty text.
    bool relative = path.empty() || path.front() != '/';
    // Must come before isProtected, which compares prefixes: "/data/../usr/lib" doesn't start with
    // "/usr/" but leads there.
    for (const std::string& c : protectedplaces::lowerComponents(path)) {
        relative = relative || c == "." || c == "..";
    }
    if (relative) {
        throw EasyMoveError::unsafe("path must be absolute and contain no relative components");
    }
    if (isProtected(path, exclusions)) {
        throw EasyMoveError::unsafe("protected, excluded, sensitive or installed-app path: " + std::string(path));
    }
}

// Holds the lock throughout, so other work under the same lock waits until the tree has been read.
// Each refusal is an exception; a returned plan has passed all the checks below.
EasyMovePlan EasyMoveStore::prepare(const EasyMoveRequest& request, const CancellationToken& cancel) {
    std::lock_guard lock(m_lock);
    cancel.throwIfCancelled();
    const std::string name =
        request.destinationName ? *request.destinationName : std::string(paths::lastComponent(request.source));
    // The name has to be a single component. A "/" or ".." would lead out of the folder that
    // resolveTrusted checked, and a zero byte would cut the name short in system calls.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        throw EasyMoveError::unsafe("invalid destination name");
    }
    if (!utf8::isValid(request.source) || !utf8::isValid(name)) {
        throw EasyMoveError::unsafe("names that are not valid UTF-8 cannot be journaled: " + request.source);
    }
    // Resolved once (a destination reached through a linked folder works),
    // through folders and links no other account controls; from here on it
    // is reached without links.
    easymove::Files files(m_layer, cancel);
    const std::string folder = files.resolveTrusted(request.destinationFolder);
    const std::string destination = paths::appending(folder, name);
    validatePolicy(request.source, request.excludedFolders);
    // Applied to the resolved destination; checking the requested text would let a link into a
    // protected place through.
    validatePolicy(destination, request.excludedFolders);
    // Runs only when the request carries both values; with just one of them this check is skipped.
    if (request.expected && request.scanRoot) {
        CleanupSafety::validate(request.source, *request.expected, *request.scanRoot, false, paths::homeDirectory());
    }
    const std::string& source = request.source;
    // Both directions are refused: /a can't go to /a/b, inside itself, and /a/b can't take the
    // place of /a, the folder that holds it.
    if (source == destination || equalsOrBelow(destination, source) || equalsOrBelow(source, destination)) {
        throw EasyMoveError::unsafe("source and destination overlap");
    }
    UniqueFd sourceFolder = files.openDirectory(paths::parent(source));
    const std::string sourceName(paths::lastComponent(source));
    if (auto top = files.optionalStatus(sourceFolder.get(), sourceName); top && top->mountRoot) {
        throw EasyMoveError::unsafe("a mounted volume root cannot be moved");
    }
    UniqueFd destinationFolder = files.openDirectory(folder);
    requireModeKeepingFileSystem(files, destinationFolder.get(), folder);
    files.requireNoKeptFolderAt(destinationFolder.get(), name, destination);
    // The checks on the destination and on active use come before the manifest walk, so a move
    // that can't happen is refused before a large tree is read.
    files.requireAbsent(destinationFolder.get(), name);
    checkActiveUse({source}, cancel, easymove::kNothingMoved);
    easymove::ManifestWalk walk = files.manifest(sourceFolder.get(), sourceName, source, request.excludedFolders);
    const easymove::ItemStatus sourceParent = files.status(sourceFolder.get());
    const easymove::ItemStatus destinationParent = files.status(destinationFolder.get());

    EasyMovePlan plan;
    plan.id = Uuid::random();
    plan.source = source;
    plan.destination = destination;
    for (const auto& [key, entry] : walk.manifest) {
        // Sums the file sizes and leaves folders out: files of 10 and 20 bytes in one folder give
        // 30.
        if (!entry.identity.isFolder()) plan.bytes += entry.identity.size;
    }
    plan.leavesSourceLink = request.leaveSourceLink;
    // Bind mounts and subvolumes share a device number but not a mount: a
    // rename between them fails, so they copy.
    plan.copyRequired = sourceParent.identity.device != destinationParent.identity.device ||
                        sourceParent.mountID != destinationParent.mountID;
    plan.sourceParent = sourceParent.identity;
    plan.destinationParent = destinationParent.identity;
    // Moved only now, after the loop above has read it; walk.allocatedBytes is still used below.
    plan.manifest = std::move(walk.manifest);
    plan.exclusions = request.excludedFolders;
    // A rename within one mount needs no room for the data, so space is asked for only when
    // copying. It goes by the allocated bytes and not by plan.bytes, since a sparse file can take
    // up far less than its size.
    if (plan.copyRequired) {
        files.requireSpace(destinationFolder.get(), walk.allocatedBytes, true);
    }
    return plan;
}

}  // namespace diskcore
