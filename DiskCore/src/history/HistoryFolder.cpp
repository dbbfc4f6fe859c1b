// SPDX-License-Identifier: MIT
#include "history/HistoryFolder.h"

#include <fcntl.h>

#include "diskcore/foundation/Paths.h"

namespace diskcore::historyfolder {

UniqueFd open(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::string join(const std::string& directory, const std::string& name) {
    return paths::appending(directory, name);
}

}  // namespace diskcore::historyfolder
