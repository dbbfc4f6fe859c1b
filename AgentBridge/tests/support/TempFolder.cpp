// SPDX-License-Identifier: MIT
#include "support/TempFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace agentbridge::testing {

TempFolder::TempFolder() {
    char pattern[] = "/tmp/zzab.XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` must be a writable array; on success it
    // holds the new folder's path.
    if (!::mkdtemp(pattern)) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // Folders a test made read-only still go.
    for (auto it = std::filesystem::recursive_directory_iterator(m_path, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The iterator opens a folder only on the next increment, so the chmod comes in time to
        // descend into it. is_directory and chmod follow links, so links are left out to spare
        // their targets.
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
            ::chmod(it->path().c_str(), 0700);
        }
    }
    std::filesystem::remove_all(m_path, ignored);
}

void writeFile(const std::string& path, const std::string& text, int mode) {
    // The umask can clear bits of `mode` here, and an existing file keeps its old mode, hence the
    // fchmod below.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + path);
    }
    (void)!::write(fd, text.data(), text.size());
    ::fchmod(fd, static_cast<mode_t>(mode));
    ::close(fd);
}

int modeOf(const std::string& path) {
    struct stat st {};
    // The mask drops the file type: 0100600 gives 0600.
    return ::lstat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

}  // namespace agentbridge::testing
