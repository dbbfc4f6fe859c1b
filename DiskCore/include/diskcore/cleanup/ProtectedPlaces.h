// SPDX-License-Identifier: MIT
// Linux places that cleanup never removes and the duplicate search never reads.
#pragma once

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diskcore::protectedplaces {

// The user the rules protect: the real user's name (password database, else
// $USER) and home folder ($HOME standardised, with its symbolic links
// resolved when it exists).
struct Owner {
    std::string userName;
    std::string home;
};

// The owner of this process, read afresh on every call. Any thread.
Owner currentOwner();

// True when the standardised absolute `path` is one of the Linux system
// roots or lies below one: /bin, /boot, /dev, /etc, /lib and every top-level
// "lib…" folder, /opt, /proc, /root, /run, /sbin, /snap, /srv, /sys, /usr and
// /var. Exceptions, each for what lies inside the folder (the folder itself
// stays protected): /var/tmp, the owner's home wherever it lies
// ("/var/home/<user>" on image-based systems, root's "/root"), and the
// owner's removable media in "/run/media/<user>". Compared case-sensitively,
// as Linux names are. Pure; any thread. The one-argument form uses
// currentOwner().
bool isLinuxSystemPath(std::string_view path, const Owner& owner);
bool isLinuxSystemPath(std::string_view path);

// True when the lower-cased components `components` hold a credential store
// as a run anywhere in the path: ".local/share/keyrings",
// ".local/share/kwalletd", ".password-store", ".git-credentials", ".config/gh",
// ".config/gcloud", ".azure", ".pki", ".docker", ".netrc", and the browsers'
// key stores ("key3.db", "key4.db", "logins.json", "login data") — so
// another user's store, seen in a scan of "/", counts too. Pure; any thread.
bool hasCredentialStore(const std::vector<std::string>& components);

// True when the lower-cased `name` is the last component of a credential
// store run (a cheap filter before hasCredentialStore). Pure; any thread.
bool endsCredentialStore(std::string_view lowerName);

// The components of `path` split at "/", empty pieces dropped, each
// lower-cased by sensitive::lowercasedName.
std::vector<std::string> lowerComponents(std::string_view path);

// What the disk says about an absolute path, compared by device and inode
// (so a place reached through a symbolic link or a bind mount is still
// recognised), never by its text alone.
enum class Protection { none, systemPlace, credentialStore };

// Stats the item (not following a final link), each of its ancestors, and
// the protected places of `owner`, and answers, the first that holds:
//  - systemPlace when the item itself is "/", the owner's home,
//    "/var/home/<user>", "/run/media/<user>", /var/tmp or a system root;
//  - credentialStore when the item is one of the owner's credential stores,
//    lies inside one, or holds one (is one of its ancestors), or when a
//    store run continues below the item at its usual place (another user's
//    "~/.config" holding "gh");
//  - systemPlace when the item lies below a system root without an exempt
//    folder (/var/tmp, the owner's home, /var/home/<user>,
//    /run/media/<user>) between them;
//  - none otherwise, also when the item cannot be inspected (the callers'
//    own checks report that). Any thread.
Protection protectionOnDisk(const std::string& path, const Owner& owner);

// The folders on the way to the folders a run's items lie in, remembered
// between the checks of one run, so that the items of one folder share one
// look-up of its ancestors instead of one each. A folder's remembered way
// serves a check only while a fresh status of the folder itself shows the
// same device, inode and change time (a folder moved elsewhere, or put back,
// has a new change time), for at most `maximumAge` seconds after its look-up,
// and until forget() (the mount table changed). At most kMostFolders are
// remembered at once. Any thread.
class FolderWays {
public:
    static constexpr double kMaximumAge = 1.0;  // seconds
    static constexpr size_t kMostFolders = 256;

    explicit FolderWays(double maximumAge = kMaximumAge);
    ~FolderWays();
    FolderWays(const FolderWays&) = delete;
    FolderWays& operator=(const FolderWays&) = delete;

    // Lets go of every remembered folder.
    void forget();
    // How many times a folder's ancestors were looked up on the disk.
    int lookUps() const;

private:
    friend class ProtectionSnapshot;
    struct State;
    std::unique_ptr<State> m_state;
};

// The owner and the identities of the protected places looked up once, for a
// run of many questions (a duplicate search): protectionOnDisk answers as the
// function above, remembering the identity of every folder it met. Places
// created or moved after the snapshot was taken are not seen, so keep one only
// for the length of one run. Any thread.
class ProtectionSnapshot {
public:
    ProtectionSnapshot();
    // The owner and the places of `other`, shared, with no folder remembered
    // yet: the questions about one item see every folder as it is now,
    // without looking up the places again.
    struct FreshFolders {};
    ProtectionSnapshot(const ProtectionSnapshot& other, FreshFolders);
    ~ProtectionSnapshot();
    ProtectionSnapshot(const ProtectionSnapshot&) = delete;
    ProtectionSnapshot& operator=(const ProtectionSnapshot&) = delete;

    const Owner& owner() const;
    // The current user's home folder, standardised (not resolved).
    const std::string& standardHome() const;
    Protection protectionOnDisk(const std::string& path) const;
    // The same answer for an item whose status the caller already took (an
    // lstat of `path`, or the fstat of a descriptor opened at `path` without
    // following a final link): no call for the item itself, only for the
    // folders not met before. `path` must be standardised and absolute.
    Protection protectionOnDisk(const std::string& path, const struct stat& status) const;
    // The same, with the ancestors of the item's folder taken from `ways`
    // while the folder is unchanged (one status of the folder instead of one
    // of every folder on the way), looked up and remembered there otherwise.
    Protection protectionOnDisk(const std::string& path, const struct stat& status, FolderWays& ways) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace diskcore::protectedplaces
