// SPDX-License-Identifier: MIT
#include "support/LongPath.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

// Opens a path directly when it is short, empty or relative; a long absolute one is walked with
// openat, each piece relative to the folder opened before it.
int openLongPath(const std::string& path, int flags) {
    if (path.size() < PATH_MAX || path.empty() || path[0] != '/') {
        return ::open(path.c_str(), flags);
    }
    UniqueFd folder;
    size_t start = 0;
    while (path.size() - start >= PATH_MAX) {
        // The longest piece that ends at a "/" and fits.
        size_t end = path.rfind('/', start + PATH_MAX - 2);
        // No slash past `start` within reach means a component too long for one piece.
        if (end == std::string::npos || end <= start) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const std::string piece = path.substr(start, end - start);
        // The first piece still begins with "/", so AT_FDCWD has no effect on it.
        UniqueFd next(::openat(folder ? folder.get() : AT_FDCWD, piece.c_str(),
                               O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!next) {
            return -1;
        }
        folder = std::move(next);
        start = end + 1;
    }
    return ::openat(folder ? folder.get() : AT_FDCWD, path.c_str() + start, flags);
}

}  // namespace diskcore
