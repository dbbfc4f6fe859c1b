// SPDX-License-Identifier: MIT
// Crash-safe publication of a whole file.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

namespace diskcore::files {

enum class Publish {
    Replace,    // rename over an existing file (the intent is to replace it)
    NoReplace,  // hard link, or renameat2(RENAME_NOREPLACE) where links are
                // unsupported; an existing file makes the call fail with EEXIST
};

// Writes `data` to `path`: creates a hidden temporary beside it with
// O_CREAT|O_EXCL|O_NOFOLLOW|O_CLOEXEC and `mode`, writes everything, fsyncs,
// publishes it under `path`, fsyncs the folder, and removes the temporary on
// every way out. Throws EngineError (POSIX) on failure; the old file, if any,
// is then untouched.
void writeAtomically(const std::string& path, std::string_view data, Publish publish,
                     mode_t mode = 0600);

// Creates `path` as a folder with `mode` (and its missing parents with the
// same mode). An existing folder is left as it is. Throws EngineError (POSIX).
void createDirectories(const std::string& path, mode_t mode = 0700);

// Reads a regular file without following a final symbolic link, failing with
// EFBIG beyond `maxBytes` and with EINVAL/ELOOP for anything but a regular
// file. Throws EngineError (POSIX).
std::string readRegularFile(const std::string& path, size_t maxBytes);

}  // namespace diskcore::files
