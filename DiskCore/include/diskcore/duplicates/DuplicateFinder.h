// SPDX-License-Identifier: MIT
// The duplicate search's file rules. For now: the places it never reads.
#pragma once

#include <string_view>

namespace diskcore {

class DuplicateFinder {
public:
    DuplicateFinder() = delete;

    // True for locations that are never read or removed. P is `path`
    // standardised, L its lower-cased form (sensitive::lowercasedName, the
    // scanner's rule); true when
    //  - P is "/" or the current user's home folder (standardised, or with
    //    its links resolved);
    //  - L begins with "/system/", "/library/", "/private/etc/",
    //    "/private/var/db/" or "/var/db/";
    //  - P is a Linux system root or below one (see ProtectedPlaces);
    //  - a component of L is ".ssh", ".gnupg", ".aws", ".kube", ".docker",
    //    ".netrc", "keychains", "containers" or "group containers";
    //  - L holds a Linux credential store (see
    //    protectedplaces::hasCredentialStore);
    //  - the last component of L begins with ".env", "credential.",
    //    "secret.", "id_rsa" or "id_ed25519", is ".npmrc", ".pypirc",
    //    "credentials" or "secrets", or ends with ".pem" or ".key";
    //  - P is absolute and the disk, compared by device and inode, finds
    //    it protected (protectedplaces::protectionOnDisk: the home, a system
    //    root, a credential store or a folder holding one, however reached).
    // A relative path is judged as written. Never fails; reads the home
    // folder from the environment on every call; any thread.
    static bool isSensitive(std::string_view path);
};

}  // namespace diskcore
