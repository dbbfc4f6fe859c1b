// SPDX-License-Identifier: MIT
#include "history/HistoryFolder.h"

#include <fcntl.h>

#include "diskcore/foundation/Paths.h"

namespace diskcore::historyfolder {

// Opens the history folder and builds the names and paths used inside it, refusing a symbolic link
// as the last path component.
UniqueFd open(const std::string& path) {
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The caller's `failure` replaces the errno that open() left.
UniqueFd openOr(const std::string& path, const EngineError& failure) {
    UniqueFd folder = open(path);
    if (!folder) {
        throw failure;
    }
    return folder;
}

std::string hiddenName(const Uuid& id, std::string_view suffix) {
    std::string name;
    // One dot and the 36 characters of a UUID.
    name.reserve(1 + 36 + suffix.size());
    name.push_back('.');
    name.append(id.text());
    name.append(suffix);
    return name;
}

std::string join(const std::string& directory, const std::string& name) {
    return paths::appending(directory, name);
}

}  // namespace diskcore::historyfolder
