// SPDX-License-Identifier: MIT
// Opening the history folder for the companions' readers and writers.
#pragma once

#include <string>

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore::historyfolder {

// Opens `path` as a directory (O_DIRECTORY|O_CLOEXEC; a final symbolic link
// is refused). Returns an invalid descriptor with errno set on failure.
UniqueFd open(const std::string& path);

// `directory` + "/" + `name`.
std::string join(const std::string& directory, const std::string& name);

}  // namespace diskcore::historyfolder
