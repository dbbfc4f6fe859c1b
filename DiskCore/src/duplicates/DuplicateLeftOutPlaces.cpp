// SPDX-License-Identifier: MIT
#include "diskcore/duplicates/DuplicateLeftOutPlaces.h"

#include "diskcore/foundation/Paths.h"
#include "diskcore/trash/TrashInventory.h"

namespace diskcore {

// Collects the folders a duplicate search leaves out: standard() takes the trash places and user
// id from the trash options' own defaults, and folders() flattens them, with the application's
// data folder, into one list.
DuplicateLeftOutPlaces DuplicateLeftOutPlaces::standard() {
    const TrashInventoryOptions trash = TrashInventoryOptions::standard({});
    DuplicateLeftOutPlaces places;
    places.homeTrash = trash.homeTrash;
    places.topDirectories = trash.topDirectories;
    places.uid = trash.uid;
    places.applicationData = paths::appending(paths::dataHomeDirectory(), "Zizarer");
    return places;
}

std::vector<std::string> DuplicateLeftOutPlaces::folders() const {
    std::vector<std::string> found;
    // An empty path adds no entry, here and for applicationData below, so neither puts an empty
    // string in the list.
    if (!homeTrash.empty()) {
        found.push_back(homeTrash);
    }
    for (const std::string& top : topDirectories) {
        for (TrashLocation& location : TrashInventory::locationsOn(top, uid)) {
            found.push_back(std::move(location.root));
        }
    }
    if (!applicationData.empty()) {
        found.push_back(applicationData);
    }
    return found;
}

}  // namespace diskcore
