// SPDX-License-Identifier: MIT
// The one way the Trash and permanent deletion open the folder of an item.
#pragma once

#include <string>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"

namespace diskcore {

// The folder at the absolute `path`, opened one component at a time from "/"
// without following a symbolic link anywhere on the way (O_NOFOLLOW on every
// component). Empty and "." components are skipped; a ".." component is
// refused (no descriptor, errno EINVAL), so the walk never leaves the path it
// was given. Returns an invalid descriptor with errno set on failure: ELOOP
// or ENOTDIR when a component is a link or not a folder. Any thread.
UniqueFd openFolderWithoutLinks(FileLayer& layer, const std::string& path);

}  // namespace diskcore
