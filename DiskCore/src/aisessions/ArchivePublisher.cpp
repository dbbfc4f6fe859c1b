// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/ArchivePublisher.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "aisessions/PathPieces.h"
#include "diskcore/aisessions/ArchiveErrors.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/io/FileLayer.h"
#include "io/FolderWithoutLinks.h"

namespace diskcore {

namespace {

// Moves a finished ZIP from its staging folder to a given destination. The destination is checked
// as text first, then its parent folder is opened without following links, and the rename works
// relative to the two open folders, so it does not look up their paths again. The publish() that
// takes a path opens the staging folder and hands over to the one that takes a descriptor.
// validateDestination() runs the same destination check and drops the result.
constexpr std::array<std::string_view, 6> kRefusedFolders{".codex", ".claude", ".ssh",
                                                          ".aws",   ".kube",   ".gnupg"};

[[noreturn]] void refuse() {
    throw makeError(ArchivePublicationError::unsafeDestination);
}

// Opens the folder made of the first `count` pieces from "/" without
// following links; invalid descriptor when one is missing, a link or not a
// folder. The descriptor only names the folder for the rename (a folder that
// may be passed but not listed is fine), and a ".." piece goes to the real
// parent: the refused names are checked in the text, and no link is followed.
UniqueFd walk(const std::vector<std::string_view>& parts, size_t count) {
    // For the pieces "home", "u", "a.zip" and a count of 2 this gives "/home/u". A count of 0
    // leaves it empty and stands for "/".
    std::string folder;
    for (size_t i = 0; i < count; ++i) {
        folder.push_back('/');
        folder.append(parts[i]);
    }
    return openFolderWithoutLinks(folder.empty() ? "/" : folder,
                                  FolderWalk{.pathOnly = true, .refuseParent = false});
}

}  // namespace

// The descriptor and the name in the result belong together, and the caller must keep the result
// alive until the rename is done.
ArchivePublisher::DestinationFolder ArchivePublisher::openDestinationFolder(
    const std::string& path) {
    if (path.empty() || path.front() != '/' || aipaths::lower(aipaths::extension(path)) != "zip") {
        refuse();
    }
    auto parts = aipaths::pieces(path);
    if (parts.empty()) {
        refuse();
    }
    // Covers every piece, the file name included, and ignores case, since ".SSH" can name the same
    // folder on some volumes. Only whole names count: ".ssh-old" passes.
    for (std::string_view part : parts) {
        std::string name = aipaths::lower(part);
        for (std::string_view refused : kRefusedFolders) {
            if (name == refused) {
                refuse();
            }
        }
    }
    DestinationFolder result;
    // Leaves out the last piece, which need not exist yet.
    result.fd = walk(parts, parts.size() - 1);
    if (!result.fd) {
        refuse();
    }
    result.name = std::string(parts.back());
    struct stat status {};
    // A free name is fine, and so is a regular file, which publish() will replace. A link, a
    // folder or any other kind is refused.
    if (::fstatat(result.fd.get(), result.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            refuse();
        }
    } else if (!S_ISREG(status.st_mode)) {
        refuse();
    }
    return result;
}

void ArchivePublisher::validateDestination(const std::string& path) {
    openDestinationFolder(path);
}

void ArchivePublisher::publish(int stagedFolder, std::string_view stagedNameView,
                               const std::string& destination) {
    std::string stagedName(stagedNameView);
    files::StoredFile file =
        files::openStoredFile(FileLayer::system(), stagedFolder, stagedName, SIZE_MAX);
    // A missing file or a link falls through to `invalidArchive` below, while other open failures,
    // such as a refused permission, keep their system error.
    if (file.fault == files::StoredFileFault::cannotOpen && file.error != ENOENT &&
        file.error != ELOOP) {
        throw EngineError::posix(file.error, stagedName);
    }
    // A ZIP closes with a record of at least 22 bytes, so a shorter file cannot be complete.
    if (!file.ok() || file.status.st_size < 22) {
        throw makeError(ArchivePublicationError::invalidArchive);
    }
    UniqueFd staged = std::move(file.fd);
    unsigned char head[4] = {};
    size_t held = 0;
    // read() may deliver fewer bytes than asked for, so it is repeated until all four are there or
    // the file ends.
    while (held < sizeof head) {
        ssize_t n = ::read(staged.get(), head + held, sizeof head - held);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EngineError::posix(errno, stagedName);
        }
        if (n == 0) {
            break;
        }
        held += static_cast<size_t>(n);
    }
    // The signature of a ZIP's first entry. An archive without entries starts differently and is
    // refused.
    if (held < 4 || head[0] != 0x50 || head[1] != 0x4B || head[2] != 0x03 || head[3] != 0x04) {
        throw makeError(ArchivePublicationError::invalidArchive);
    }
    // Checked here again, even if validateDestination() passed earlier, because the folder may
    // have changed since.
    DestinationFolder target = openDestinationFolder(destination);
    // Replaces an existing file in one step. A rename cannot cross file systems, so staging on
    // another one ends in `publishFailed`.
    if (::renameat(stagedFolder, stagedName.c_str(), target.fd.get(), target.name.c_str()) != 0) {
        throw makeError(ArchivePublicationError::publishFailed);
    }
}

void ArchivePublisher::publish(const std::string& staged, const std::string& destination) {
    auto parts = aipaths::pieces(staged);
    // Refuses empty and relative paths, and "/", which has no file name. The pieces are views into
    // `staged`.
    if (staged.empty() || staged.front() != '/' || parts.empty()) {
        throw makeError(ArchivePublicationError::invalidArchive);
    }
    UniqueFd folder = walk(parts, parts.size() - 1);
    if (!folder) {
        throw makeError(ArchivePublicationError::invalidArchive);
    }
    publish(folder.get(), parts.back(), destination);
}

}  // namespace diskcore
