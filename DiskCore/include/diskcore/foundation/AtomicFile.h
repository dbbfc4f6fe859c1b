// SPDX-License-Identifier: MIT
// Crash-safe publication of a whole file.
#pragma once

#include <sys/types.h>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace diskcore {
class FileLayer;
}

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore::files {

enum class Publish {
    Replace,    // rename over an existing file (the intent is to replace it)
    NoReplace,  // hard link, or renameat2(RENAME_NOREPLACE) where links are
                // unsupported; an existing file makes the call fail with EEXIST
};

// A file written beside `path` and published under it only once complete.
// The content goes into a file without a name in the folder of `path`
// (O_TMPFILE), so a process killed mid-write leaves nothing behind; where the
// file system has no such files, into a hidden temporary beside `path`
// (O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC), removed on every way out. Until
// `publish`, whatever is at `path` stays as it was. Owned by one thread.
class StagedFile {
public:
    // Opens the file with `mode` (set exactly, whatever the umask). Throws
    // EngineError (POSIX): a missing folder gives ENOENT.
    explicit StagedFile(const std::string& path, mode_t mode = 0600);
    // Removes the temporary when it was not published.
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    // The descriptor to write through, open until `publish`.
    int fd() const { return m_fd.get(); }
    // fsyncs the file, puts it under `path` (replacing what is there, or
    // failing with EEXIST for NoReplace), fsyncs the folder and closes the
    // descriptor. Throws EngineError (POSIX); what was at `path` is then
    // untouched and the temporary goes with this object.
    void publish(Publish publish);

private:
    std::string m_path;
    std::string m_temporary;  // the hidden name, empty while the file has none
    UniqueFd m_fd;
};

// Writes `data` to `path` through a StagedFile: writes everything, fsyncs,
// publishes it under `path` and fsyncs the folder. Temporaries of `path` that
// a crashed write left ("." + name + ".tmp-" + temporarySuffix(), where the
// file system has no unnamed files) are swept first (sweepStaleTemporaries).
// Throws EngineError (POSIX) on failure; the old file, if any, is then
// untouched.
void writeAtomically(const std::string& path, std::string_view data, Publish publish,
                     mode_t mode = 0600);

// 16 random lower-case hexadecimal digits: the end of a temporary's name.
std::string temporarySuffix();

// A temporary younger than this may belong to a write still under way (in
// this process or another).
inline constexpr std::chrono::seconds kStaleTemporaryAge{15 * 60};

// The name whose write `entry` is the temporary of, when `entry` has the
// form "." + name + ".tmp-" + 16 lower-case hexadecimal digits.
std::optional<std::string_view> temporaryStem(std::string_view entry);

// Removes from the folder `dirFd` the entries `matches` accepts that are
// regular files or symbolic links owned by this user and last written
// (modified) more than `minimumAge` ago: what writes left behind when they
// could not finish (a crash, a power cut). Only in a folder of this user's
// (or root's) that neither its group nor others may write: elsewhere another
// account could have renamed any file of this user's to such a name, so
// nothing is swept there. Touches nothing else; never throws.
void sweepStaleEntries(FileLayer& layer, int dirFd,
                       const std::function<bool(std::string_view entry)>& matches,
                       std::chrono::seconds minimumAge = kStaleTemporaryAge);
// sweepStaleEntries of the temporaries of `name`.
void sweepStaleTemporaries(FileLayer& layer, int dirFd, std::string_view name,
                           std::chrono::seconds minimumAge = kStaleTemporaryAge);

// Creates `path` as a folder with `mode` (and its missing parents with the
// same mode). An existing folder is left as it is. Throws EngineError (POSIX).
void createDirectories(const std::string& path, mode_t mode = 0700);

// readStoredFile (StoredFile.h) of `path` through the system layer: a regular
// file reached without a final symbolic link, never blocking on a FIFO.
// Throws EngineError (POSIX) with faultErrno: ELOOP for a link, EINVAL for
// anything but a regular file, EFBIG beyond `maxBytes`, EAGAIN when it
// changed while it was read.
std::string readRegularFile(const std::string& path, size_t maxBytes);

}  // namespace diskcore::files
