// SPDX-License-Identifier: MIT
// The last re-check of one scanned item against the disk before anything
// destructive touches it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "diskcore/scan/DiskNode.h"

namespace diskcore::CleanupSafety {

// Reads metadata only (realpath, lstat) and changes nothing. Returns when the
// item at `path` (as the caller built it from the scan) is still, in order:
//  1. strictly inside the scan root `root`, by whole components;
//  2. reached without a symbolic link ("path traverses a symlink");
//  3. not a protected root: "/", the user's home folder, /System, /Library
//     and /Applications itself, and the Linux system roots (/etc, /usr,
//     /boot, /var except the content of /var/tmp, …; see ProtectedPlaces),
//     by path text and by device and inode (protectedplaces::
//     protectionOnDisk, so a home reached through a link or a bind mount is
//     still the home);
//  4. not a credential store, inside one or holding one (on the disk), and
//     not a sensitive place (DuplicateFinder::isSensitive);
//  5. not inside an application bundle (a component before the last ending
//     in ".app", ".framework" or ".xpc", any letter case);
//  6. (with `allowingRegenerableChanges`) a directory that
//     CleanupGuidance::isRegenerableFolder still accepts with `home`;
//  7. not a symbolic link now, and the very object that was scanned: same
//     device and inode (both non-zero), same kind, a recorded modification
//     time equal to the disk's (not compared with
//     `allowingRegenerableChanges`), and for a file the same size;
//  8. no mount point at or below it in /proc/self/mountinfo as it is now
//     (MountInfo::mountsAtOrBelow; the reason names the mount);
//  9. not a Chrome signing copy that ChromeSigningClones refuses.
// Throws DiskAnalysisError: metadataFailed (realpath or lstat failed; the
// reason is the system's text), unsafePath (with the fixed reason of the step)
// or fileMutated; and the errors of ChromeSigningClones. Synchronous; any
// thread. The owner, the home folder and the protected places of steps 3 and
// 4 come from the CleanupSafetySnapshot of the newest live
// SharedEvidenceScope (looked up when the run began; the mount table of step
// 8, read at the start of each check, is still as current as a fresh read,
// and the folders on the way to an item's folder are shared by the checks of
// that folder's items while the folder is unchanged), else from that of the
// newest StagingEvidenceScope alive on this thread (made when that one
// staging check began), else they are looked up for this call.
void validate(std::string_view path, const DiskNode& expected, std::string_view root,
              bool allowingRegenerableChanges, std::string_view home);

// The same, giving the item's status as the check read it once it passed
// (the item's lstat): the identity a removal right after it compares with.
void validate(std::string_view path, const DiskNode& expected, std::string_view root,
              bool allowingRegenerableChanges, std::string_view home, struct stat& status);

// The same with allowingRegenerableChanges false and the current user's home
// folder.
void validate(std::string_view path, const DiskNode& expected, std::string_view root);

// The protected roots of step 3, for a standardised path.
bool isProtectedRoot(std::string_view path);

}  // namespace diskcore::CleanupSafety
