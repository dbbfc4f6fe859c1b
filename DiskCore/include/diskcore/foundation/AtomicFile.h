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

namespace diskcore::files {

enum class Publish {
    Replace,    // rename over an existing file (the intent is to replace it)
    NoReplace,  // hard link, or renameat2(RENAME_NOREPLACE) where links are
                // unsupported; an existing file makes the call fail with EEXIST
};

// Writes `data` to `path`: creates a hidden temporary beside it
// ("." + name + ".tmp-" + temporarySuffix()) with
// O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC and `mode`, writes everything, fsyncs,
// publishes it under `path`, fsyncs the folder, and removes the temporary on
// every way out. Temporaries of `path` that a crashed write left are swept
// first (sweepStaleTemporaries). Throws EngineError (POSIX) on failure; the
// old file, if any, is then untouched.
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
// could not finish (a crash, a power cut). Touches nothing else; never
// throws.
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
