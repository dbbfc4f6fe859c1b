// SPDX-License-Identifier: MIT
// Reading back a file the program stored: the one road every store takes.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {
class FileLayer;
}

namespace diskcore::files {

// Why a stored file was not opened or read.
enum class StoredFileFault {
    none,
    cannotOpen,      // open failed; `error` holds its errno (ENOENT: nothing there, ELOOP: a link)
    notRegularFile,  // a FIFO, device, socket or folder stands at the name
    tooLarge,        // over the caller's bound, by its status or by what it held
    readFailed,      // a read failed; `error` holds its errno
    changed,         // size or modification time moved while it was read
};

// Whether the final component may be a symbolic link: stores never follow
// one; a file the owner names (an import, a review file) or another
// program's entry may be reached through one.
enum class FinalLink { refuse, follow };

struct StoredFile {
    StoredFileFault fault = StoredFileFault::none;
    int error = 0;          // the errno that describes the fault (0 without one)
    UniqueFd fd;            // open after openStoredFile succeeded
    struct stat status {};  // of the opened file, from fstat
    std::string bytes;      // what readStoredFile read

    bool ok() const { return fault == StoredFileFault::none; }
    // Nothing stands at the name (or a folder on the way is missing).
    bool missing() const {
        return fault == StoredFileFault::cannotOpen && (error == ENOENT || error == ENOTDIR);
    }
    // The fault says nothing of the file itself (the process ran out of
    // descriptors or memory, or a writer changed it in place meanwhile):
    // reading again later may succeed.
    bool isTransient() const;
};

// Opens `name` (relative to `dirFd`, or absolute) through `layer` with
// O_RDONLY|O_NONBLOCK|O_NOCTTY|O_CLOEXEC, and O_NOFOLLOW unless `link` says
// follow, so a FIFO, a device or a dead mount's special file never blocks;
// then checks with fstat that it is a regular file of at most `maxBytes`.
// Nothing is read. Never throws.
StoredFile openStoredFile(FileLayer& layer, int dirFd, const std::string& name, size_t maxBytes,
                          FinalLink link = FinalLink::refuse);

// openStoredFile, then every byte in bounded chunks, never more than
// `maxBytes` (a file that reports no size, as /proc's do, is bounded by what
// it holds; one that holds the size it reports is whole once that much is
// read, a small one in one read), then compares size and modification time
// again. The descriptor stays open in the answer. Never throws (beyond
// allocation).
StoredFile readStoredFile(FileLayer& layer, int dirFd, const std::string& name, size_t maxBytes,
                          FinalLink link = FinalLink::refuse);

// The errno a fault stands for in POSIX errors: the call's own, EINVAL for
// anything but a regular file, EFBIG beyond the bound, EAGAIN for a file that
// changed while it was read.
int faultErrno(const StoredFile& file);

// Moves the stored file `name` in `dirFd` aside as "<stem>-unreadable-<UTC
// time with "-" for ":">-<8 hexadecimal digits><extension>" (stem and
// extension split at the last "."), never replacing a name, and syncs the
// folder. Returns the new name, or nothing with errno set.
std::optional<std::string> setAsideUnreadable(FileLayer& layer, int dirFd, const std::string& name);

}  // namespace diskcore::files
