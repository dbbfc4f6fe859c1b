// SPDX-License-Identifier: MIT
// Crash-safe publication of a whole file.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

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
// publishes it under `path` and fsyncs the folder. Throws EngineError (POSIX)
// on failure; the old file, if any, is then untouched.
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
