// SPDX-License-Identifier: MIT
#include "support/FolderListing.h"

#include <dirent.h>

#include <cerrno>

#include "diskcore/foundation/Error.h"

namespace diskcore {

// Collects a folder's entry names through opendir and readdir, turning a failed open or read into
// an exception.
std::vector<std::string> listFolderNames(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        throw EngineError::posix(errno, path);
    }
    std::vector<std::string> names;
    // readdir returns null both at the end and on an error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
        errno = 0;
    }
    // Saved first because closedir may change errno.
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        throw EngineError::posix(error, path);
    }
    return names;
}

}  // namespace diskcore
