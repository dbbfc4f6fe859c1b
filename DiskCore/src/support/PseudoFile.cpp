// SPDX-License-Identifier: MIT
#include "support/PseudoFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "diskcore/foundation/UniqueFd.h"
#include "support/Whitespace.h"

namespace diskcore {

// Reads small files whole and answers simple questions about paths, reporting failure through the
// return value. The path-based readers all end in this descriptor-relative one, which reads until
// end of file instead of relying on a reported size.
std::optional<std::string> readPseudoFileAt(int dirFd, const char* name, std::size_t limit) {
    UniqueFd fd(::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        return std::nullopt;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return std::nullopt;
        }
        if (got == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after appending, so exactly `limit` bytes pass: with 4096, a file of 4097 bytes
        // fails with EFBIG.
        if (text.size() > limit) {
            errno = EFBIG;
            return std::nullopt;
        }
    }
}

std::optional<std::string> readPseudoFile(const std::string& path, std::size_t limit) {
    return readPseudoFileAt(AT_FDCWD, path.c_str(), limit);
}

std::string readTrimmed(const std::string& path) {
    // The view points into the temporary string, which lives until the full expression ends, so
    // the copy is made in time.
    return std::string(trimmedWhitespace(readPseudoFile(path).value_or("")));
}

bool pathExists(const std::string& path) {
    struct stat st {};
    // A dangling link counts as existing; any lstat failure, not just a missing name, gives false.
    return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> listNames(const std::string& path) {
    std::vector<std::string> names;
    // Closes the folder on each way out; unique_ptr skips the deleter for null.
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(path.c_str()), ::closedir);
    if (!dir) {
        return names;
    }
    while (dirent* entry = ::readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
    return names;
}

}  // namespace diskcore
