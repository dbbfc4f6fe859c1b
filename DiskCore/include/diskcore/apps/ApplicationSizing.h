// SPDX-License-Identifier: MIT
// The size of one installed application by its kind, and the running
// programs that keep an AppImage from being removed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/apps/InstalledApplication.h"
#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/foundation/CancellationToken.h"

namespace diskcore {

namespace ApplicationSizing {

// The allocated bytes of `app`: a Debian package's listed files (each inode
// once, folders not counted, files no longer present passed over); a
// Flatpak app's folder or an AppImage, scanned. Nothing for any other kind,
// or when the file list cannot be read or the scan skipped anything or
// reported errors. Throws CancelledError. Blocking; any thread.
std::optional<int64_t> measure(const InstalledApplication& app, const CancellationToken& cancel);

}  // namespace ApplicationSizing

// What the user's running programs are, for the removal block reasons:
// each process's executable (/proc/PID/exe, with its device and inode) and
// its APPIMAGE variable, as the process table reads them.
struct RunningApplications {
    std::vector<std::string> executables;
    std::vector<std::pair<uint64_t, uint64_t>> executableIDs;
    std::vector<std::string> appImages;
    // Our own APPIMAGE, when this program runs from one.
    std::optional<std::string> selfAppImage;

    // The programs `table` lists for the real user `uid`. Processes the
    // table passes over (ended, unreadable) are left out. Throws what
    // ProcessTable::executables throws: a table that cannot be read is no
    // answer, never "nothing runs". Blocking; any thread.
    static RunningApplications collect(const ProcessTable& table, uid_t uid, const CancellationToken& cancel);

    // Whether a process runs the file at `path` (by path text or by device
    // and inode) or names it in APPIMAGE.
    bool runs(const std::string& path) const;
};

// The sentence that keeps `app` from being moved to the Trash, or nothing:
// its kind's reason, "zizarer cannot remove itself while running." for our
// own AppImage, "Quit this application before removing it." while it runs.
// `appImageDir` is the home's Applications folder. Pure but for one stat.
std::optional<std::string> removalBlockReason(const InstalledApplication& app, const RunningApplications& running,
                                              const std::string& appImageDir);

}  // namespace diskcore
