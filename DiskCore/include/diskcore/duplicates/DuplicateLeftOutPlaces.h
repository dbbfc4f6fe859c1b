// SPDX-License-Identifier: MIT
// Places whose files the duplicate search leaves out of every group.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace diskcore {

// Every Trash of the user and the application's own data folder. A copy
// in one of them is never the kept one and never offered for removal: it
// is left out of the groups, as if it had not been scanned, so the copies
// outside still group among themselves.
struct DuplicateLeftOutPlaces {
    std::string homeTrash;                    // "$XDG_DATA_HOME/Trash"
    std::vector<std::string> topDirectories;  // volumes whose Trash folders count
    uid_t uid = 0;                            // whose Trash folders they are
    std::string applicationData;              // "$XDG_DATA_HOME/Zizarer"

    // This machine's: the home Trash, the real uid and the volumes as the
    // Trash inventory takes them (TrashInventoryOptions::standard), and the
    // application's data folder (paths::dataHomeDirectory() + "/Zizarer").
    // Reads the environment and /proc/self/mountinfo; any thread.
    static DuplicateLeftOutPlaces standard();

    // The folders: the home Trash, each Trash that
    // TrashInventory::locationsOn accepts on every top directory
    // ("$top/.Trash/$uid", "$top/.Trash-$uid"), and the application's data
    // folder; empty entries are left out. Missing folders are listed too
    // (they hold nothing). Reads the disk; any thread.
    std::vector<std::string> folders() const;
};

}  // namespace diskcore
