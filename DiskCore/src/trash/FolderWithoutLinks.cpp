// SPDX-License-Identifier: MIT
#include "FolderWithoutLinks.h"

#include <fcntl.h>

#include <cerrno>

namespace diskcore {

// Walks an absolute path from "/" through the given file layer, holding one folder descriptor at a
// time; "/" itself returns the root without entering the loop.
UniqueFd openFolderWithoutLinks(FileLayer& layer, const std::string& path) {
    UniqueFd current(layer.openAt(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    size_t start = 1;
    // A failed open leaves `current` invalid, which ends the walk.
    while (current && start < path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        const std::string component = path.substr(start, end - start);
        start = end + 1;
        if (component.empty() || component == ".") {
            continue;
        }
        if (component == "..") {
            errno = EINVAL;
            return UniqueFd();
        }
        // O_NOFOLLOW guards only the last component of a call, hence one component per open.
        current = UniqueFd(layer.openAt(current.get(), component,
                                        O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    }
    return current;
}

}  // namespace diskcore
