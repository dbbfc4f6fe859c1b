// SPDX-License-Identifier: MIT
// Opening the history folder for the companions' readers and writers.
#pragma once

#include <string>
#include <string_view>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/history/Uuid.h"

namespace diskcore::historyfolder {

// Opens `path` as a directory (O_DIRECTORY|O_CLOEXEC; a final symbolic link
// is refused). Returns an invalid descriptor with errno set on failure.
UniqueFd open(const std::string& path);

// "." + the upper-case text of `id` + `suffix`: the hidden names of a
// record's companions and temporaries.
std::string hiddenName(const Uuid& id, std::string_view suffix);

// open(path), or throws `failure` when the folder cannot be opened.
UniqueFd openOr(const std::string& path, const EngineError& failure);

// `directory` + "/" + `name`.
std::string join(const std::string& directory, const std::string& name);

}  // namespace diskcore::historyfolder
