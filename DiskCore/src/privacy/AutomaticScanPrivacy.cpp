// SPDX-License-Identifier: MIT
#include "diskcore/privacy/AutomaticScanPrivacy.h"

#include "diskcore/foundation/Paths.h"

namespace diskcore {

// Turns each name in protectedHomeFolders into a standardized path below the home folder, unless
// the access status is accessible, which gives an empty list; an unknown status still gets them
// all.
std::vector<std::string> AutomaticScanPrivacy::promptAvoidancePaths(
    const std::string& homeDirectory, FullDiskAccessStatus accessStatus) {
    std::vector<std::string> folders;
    if (accessStatus == FullDiskAccessStatus::accessible) {
        return folders;
    }
    for (std::string_view name : protectedHomeFolders) {
        folders.push_back(paths::standardized(paths::appending(homeDirectory, name)));
    }
    return folders;
}

}  // namespace diskcore
