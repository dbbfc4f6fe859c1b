// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/ProtectedPlaces.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <array>
#include <cstdlib>
#include <set>
#include <utility>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/SensitivePaths.h"
#include "support/PathText.h"

namespace diskcore::protectedplaces {
namespace {

// Top-level names without their slash, compared as one whole component. The "lib" folders are
// handled apart: placesOf looks up four of them by name, while underSystemRoot takes each name
// that starts with "lib".
constexpr std::array<std::string_view, 14> kSystemRoots{"bin",  "boot", "dev", "etc",  "opt",
                                                        "proc", "root", "run", "sbin", "snap",
                                                        "srv",  "sys",  "usr", "var"};

using Run = std::vector<std::string_view>;

// Each run is a row of consecutive path components that marks a store wherever it occurs, so
// {".config", "gh"} fits "/x/.config/gh/hosts" but not "/x/.config/github". The pieces must be
// lower case, because they are compared with lowercased components.
const std::vector<Run>& credentialRuns() {
    static const std::vector<Run> runs{
        Run{".local", "share", "keyrings"},
        Run{".local", "share", "kwalletd"},
        Run{".password-store"},
        Run{".git-credentials"},
        Run{".config", "gh"},
        Run{".config", "gcloud"},
        Run{".azure"},
        Run{".pki"},
        Run{".docker"},
        Run{".netrc"},
        Run{"key3.db"},
        Run{"key4.db"},
        Run{"logins.json"},
        Run{"login data"},
    };
    return runs;
}

// `path` lies strictly inside `folder` (both standardised, `folder` not "/").
bool strictlyInside(std::string_view path, std::string_view folder) {
    // The length test leaves out the folder itself, with or without a final slash, and the slash
    // test leaves out siblings: "/var/tmp/a" is inside "/var/tmp", while "/var/tmp/" and
    // "/var/tmpfiles" are not.
    return !folder.empty() && folder != "/" && path.size() > folder.size() + 1 &&
           path.substr(0, folder.size()) == folder && path[folder.size()] == '/';
}

using Identity = std::pair<dev_t, ino_t>;

// Device and inode name the same place however its path is spelled, so links and differing paths
// can't hide it. With `follow` false a link stands for itself. Each failure gives no identity, a
// denied look-up just like a missing item.
std::optional<Identity> identityOf(const std::string& path, bool follow) {
    struct stat status {};
    const int result = follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status);
    if (result != 0) {
        return std::nullopt;
    }
    return Identity{status.st_dev, status.st_ino};
}

void add(std::set<Identity>& set, const std::string& path, bool follow = true) {
    if (auto identity = identityOf(path, follow)) {
        set.insert(*identity);
    }
}

// The identities of the places the rules name, looked up on the disk.
struct Places {
    std::set<Identity> selfOnly;  // protected themselves, not what they hold
    std::set<Identity> trees;     // system roots: themselves and all below
    std::set<Identity> exempt;    // content allowed below a system root
    std::set<Identity> stores;    // credential stores: themselves and all below
    std::set<Identity> holders;   // folders holding a credential store
};

// Turns the named places into identities, which protectionOf then compares without looking at path
// text. Places that can't be looked up are left out.
Places placesOf(const Owner& owner) {
    Places places;
    // The root belongs in selfOnly and not in trees: it is an ancestor of everything, so as a tree
    // it would protect each path that no exempt folder covers.
    add(places.selfOnly, "/");
    for (std::string_view root : kSystemRoots) {
        add(places.trees, "/" + std::string(root));
    }
    for (const char* lib : {"/lib", "/lib32", "/lib64", "/libx32"}) {
        add(places.trees, lib);
    }
    std::vector<std::string> exemptFolders{"/var/tmp"};
    if (!owner.home.empty()) {
        exemptFolders.push_back(owner.home);
    }
    // A name with a slash would add more than one component, so "a/b" would exempt "/var/home/a/b"
    // instead of a folder directly below "/var/home".
    if (!owner.userName.empty() && owner.userName.find('/') == std::string::npos) {
        exemptFolders.push_back("/var/home/" + owner.userName);
        exemptFolders.push_back("/run/media/" + owner.userName);
    }
    for (const std::string& folder : exemptFolders) {
        // Both sets are needed: exempt frees the contents, selfOnly keeps the folder itself.
        // "/var/tmp/x" may go although "/var" is a system root, but "/var/tmp" stays.
        add(places.exempt, folder);
        add(places.selfOnly, folder);
    }
    if (owner.home.empty() || owner.home.front() != '/') {
        return places;
    }
    for (const Run& run : credentialRuns()) {
        std::string store = owner.home;
        for (std::string_view piece : run) {
            store = paths::appending(store, piece);
        }
        // The link is not followed here, so a store that is a dangling link still counts as
        // present.
        if (!identityOf(store, false)) {
            continue;
        }
        // When the store is a link, the link and the folder it leads to have different identities,
        // and both must be protected.
        add(places.stores, store, false);
        add(places.stores, store, true);
        // Every folder on the way to the store holds it, wherever the links
        // of the way lead.
        std::string physical = paths::resolvingSymlinks(store);
        // Walks up the resolved path. With "/home/u/.config" linked to "/data/cfg", the store
        // "/home/u/.config/gh" resolves to "/data/cfg/gh", and this adds "/data/cfg" and "/data".
        for (std::string up(paths::parent(physical)); up != "/";
             up = std::string(paths::parent(up))) {
            add(places.holders, up);
        }
        // Walks up the path as written, which in the same example adds "/home/u" and "/home",
        // folders that the resolved path no longer passes through.
        for (std::string up(paths::parent(store)); up != "/" && !up.empty();
             up = std::string(paths::parent(up))) {
            add(places.holders, up);
        }
    }
    return places;
}

// A credential store run continues below `path` at its usual place.
bool holdsStoreRun(const std::string& path) {
    // Finds stores outside the owner's home too, such as those in a copied home folder, by testing
    // on disk where each run would go on from `path`. It looks only there and not deeper: "/mnt"
    // is tested for "/mnt/.docker", not for "/mnt/old/.docker".
    const std::vector<std::string> components = lowerComponents(path);
    for (const Run& run : credentialRuns()) {
        // k: how many leading pieces of the run the path already ends with.
        for (size_t k = 0; k < run.size(); ++k) {
            // Stepping back k components from the end is valid only while the path has that many.
            if (k > components.size()) {
                break;
            }
            // With k = 0 nothing is compared and the whole run is tried below the path. For
            // "/mnt/old/.local" and the run .local, share, keyrings, k = 1 matches and
            // "/mnt/old/.local/share/keyrings" is tried.
            bool matches = std::equal(run.begin(), run.begin() + static_cast<std::ptrdiff_t>(k),
                                      components.end() - static_cast<std::ptrdiff_t>(k));
            if (!matches) {
                continue;
            }
            // The disk is asked with the path's own spelling; the lowercased components serve only
            // for the comparison.
            std::string below = path;
            for (size_t i = k; i < run.size(); ++i) {
                below = paths::appending(below, run[i]);
            }
            if (identityOf(below, false)) {
                return true;
            }
        }
    }
    return false;
}

// The rule of protectionOnDisk with the places already looked up: the item,
// each ancestor and each store run below it are looked up now.
// How `item`, below `ancestors` (nearest first), is protected among
// `places`; `holdsRun` tells, when it comes to that, whether the item holds
// a run of credential stores.
template <typename HoldsRun>
Protection protectionOf(const Places& places, const Identity& item, const std::vector<Identity>& ancestors,
                        const HoldsRun& holdsRun) {
    // Comes before the credential test, so the home folder, which is also a holder of any store in
    // it, is reported as a system place.
    if (places.selfOnly.contains(item) || places.trees.contains(item)) {
        return Protection::systemPlace;
    }
    // Stores are tested before the exempt folders, or a store inside the home would be freed with
    // the rest of its contents. holdsRun() stands last because it can cost many disk look-ups,
    // which the set tests often spare.
    if (places.stores.contains(item) || places.holders.contains(item) ||
        std::any_of(ancestors.begin(), ancestors.end(), [&](const Identity& a) { return places.stores.contains(a); }) ||
        holdsRun()) {
        return Protection::credentialStore;
    }
    // The nearest listed ancestor decides, so the order of `ancestors` matters: "/var/tmp/x" meets
    // the exempt "/var/tmp" before "/var" and is free, while "/var/log/x" meets only "/var" and is
    // protected.
    for (const Identity& ancestor : ancestors) {
        if (places.exempt.contains(ancestor)) {
            return Protection::none;
        }
        if (places.trees.contains(ancestor)) {
            return Protection::systemPlace;
        }
    }
    return Protection::none;
}

Protection protectionAmong(const std::string& path, const Places& places) {
    const std::string standard = paths::standardized(path);
    if (standard.empty() || standard.front() != '/') {
        return Protection::none;
    }
    // The item itself is not followed, so a link is judged as the link and not as what it points
    // to. An item that can't be looked up gets no protection here.
    const auto item = identityOf(standard, false);
    if (!item) {
        return Protection::none;
    }
    std::vector<Identity> ancestors;
    for (std::string up(paths::parent(standard)); standard != "/";
         up = std::string(paths::parent(up))) {
        // Ancestors are followed, so a folder on the way that is a link to "/usr" counts as
        // "/usr".
        if (auto identity = identityOf(up, true)) {
            ancestors.push_back(*identity);
        }
        if (up == "/") {
            break;
        }
    }
    return protectionOf(places, *item, ancestors, [&] { return holdsStoreRun(standard); });
}

}  // namespace

// The USER variable is consulted only when the user entry gives no name; the name may remain
// empty, and then the rules that need it are skipped.
Owner currentOwner() {
    Owner owner;
    const std::optional<paths::UserEntry> entry = paths::currentUserEntry();
    if (entry && entry->name) {
        owner.userName = *entry->name;
    } else if (const char* user = std::getenv("USER")) {
        owner.userName = user;
    }
    const std::string home = paths::standardized(paths::homeDirectory());
    // Resolving matters where "/home" is a link to "/var/home": the home becomes "/var/home/u",
    // which lies below the root "var" and needs its exemption under that spelling.
    owner.home = home.empty() || home.front() != '/' ? home : paths::resolvingSymlinks(home);
    return owner;
}

namespace {

// Whether the absolute `path` is a system root or lies below one.
bool underSystemRoot(std::string_view path) {
    // "/" has no top folder to compare, so it is not counted as a system path here.
    if (path.size() < 2 || path[0] != '/') {
        return false;
    }
    std::string_view rest = path.substr(1);
    size_t slash = rest.find('/');
    // Without a second slash `slash` is npos and substr takes everything, so "/usr" and "/usr/bin"
    // both give "usr".
    std::string_view top = rest.substr(0, slash);
    return top.substr(0, 3) == "lib" || std::find(kSystemRoots.begin(), kSystemRoots.end(), top) != kSystemRoots.end();
}

}  // namespace

// Judges by text alone, without the disk, so `path` should be standardised, and links in it are
// not seen. placesOf and protectionOf are the counterpart that works by identity.
bool isLinuxSystemPath(std::string_view path, const Owner& owner) {
    if (!underSystemRoot(path)) {
        return false;
    }
    // Only what lies inside the exempt folders may go; each folder stays.
    if (strictlyInside(path, "/var/tmp") || strictlyInside(path, owner.home)) {
        return false;
    }
    if (!owner.userName.empty() && owner.userName.find('/') == std::string::npos &&
        (strictlyInside(path, "/var/home/" + owner.userName) ||
         strictlyInside(path, "/run/media/" + owner.userName))) {
        return false;
    }
    return true;
}

bool isLinuxSystemPath(std::string_view path) {
    // The owner (a password-database read) matters only below a system root.
    return underSystemRoot(path) && isLinuxSystemPath(path, currentOwner());
}

// The components must already be lower case, as lowerComponents returns them. A run may sit
// anywhere: home, u, .config, gh, hosts matches {".config", "gh"} at i = 2, so paths inside a
// store match as well as the store itself.
bool hasCredentialStore(const std::vector<std::string>& components) {
    for (const Run& run : credentialRuns()) {
        if (run.size() > components.size()) {
            continue;
        }
        for (size_t i = 0; i + run.size() <= components.size(); ++i) {
            if (std::equal(run.begin(), run.end(),
                           components.begin() + static_cast<std::ptrdiff_t>(i))) {
                return true;
            }
        }
    }
    return false;
}

// Compares just the last piece of each run, so "gh" answers true under any parent. True means the
// name could end a store; only the full components can confirm it.
bool endsCredentialStore(std::string_view lowerName) {
    const auto& runs = credentialRuns();
    return std::any_of(runs.begin(), runs.end(),
                       [&](const Run& run) { return run.back() == lowerName; });
}

std::vector<std::string> lowerComponents(std::string_view path) {
    return splitComponents(sensitive::lowercasedName(path));
}

// Looks up all the named places again at each call; for many paths a ProtectionSnapshot does that
// once and keeps them.
Protection protectionOnDisk(const std::string& path, const Owner& owner) {
    return protectionAmong(path, placesOf(owner));
}

// The owner, home and places are set while a snapshot is constructed and only read afterwards, so
// they need no lock; `folders` grows during const calls and is guarded by the mutex.
struct ProtectionSnapshot::State {
    Owner owner;
    std::string standardHome;
    std::shared_ptr<const Places> places;
    mutable std::mutex mutex;
    // Folder path: its identity following links, absent when it is gone.
    mutable std::unordered_map<std::string, std::optional<Identity>> folders;

    // The disk is read without the lock so that a slow folder doesn't hold up other threads. Two
    // threads may then look up the same path; emplace keeps the first entry. A failed look-up is
    // remembered too, so a folder that appears later stays absent in this snapshot.
    std::optional<Identity> folder(const std::string& path) const {
        {
            std::lock_guard lock(mutex);
            if (auto it = folders.find(path); it != folders.end()) {
                return it->second;
            }
        }
        std::optional<Identity> identity = identityOf(path, true);
        std::lock_guard lock(mutex);
        folders.emplace(path, identity);
        return identity;
    }
};

ProtectionSnapshot::ProtectionSnapshot() : m_state(std::make_unique<State>()) {
    m_state->owner = currentOwner();
    // This home is standardised but its links are not resolved, so it can differ from owner.home.
    m_state->standardHome = paths::standardized(paths::homeDirectory());
    m_state->places = std::make_shared<const Places>(placesOf(m_state->owner));
}

// Shares the places already looked up and starts with an empty folder cache. Ancestors are thus
// read from disk again, but a store or system place that appeared since `other` was built is not
// noticed.
ProtectionSnapshot::ProtectionSnapshot(const ProtectionSnapshot& other, FreshFolders)
    : m_state(std::make_unique<State>()) {
    m_state->owner = other.m_state->owner;
    m_state->standardHome = other.m_state->standardHome;
    m_state->places = other.m_state->places;
}

// Defined here because unique_ptr needs the complete State to delete it.
ProtectionSnapshot::~ProtectionSnapshot() = default;

const Owner& ProtectionSnapshot::owner() const { return m_state->owner; }

const std::string& ProtectionSnapshot::standardHome() const { return m_state->standardHome; }

Protection ProtectionSnapshot::protectionOnDisk(const std::string& path) const {
    const std::string standard = paths::standardized(path);
    if (standard.empty() || standard.front() != '/') {
        return Protection::none;
    }
    struct stat status {};
    if (::lstat(standard.c_str(), &status) != 0) {
        return Protection::none;
    }
    return protectionOnDisk(standard, status);
}

namespace {

// The ancestors of `standard` (nearest first, "/" last) as `folder` finds
// them; a folder that cannot be looked up is left out.
template <typename Folder>
std::vector<Identity> ancestorsOf(const std::string& standard, const Folder& folder) {
    std::vector<Identity> ancestors;
    for (std::string up(paths::parent(standard)); standard != "/"; up = std::string(paths::parent(up))) {
        if (auto identity = folder(up)) {
            ancestors.push_back(*identity);
        }
        if (up == "/") {
            break;
        }
    }
    return ancestors;
}

}  // namespace

// Keeps the ancestor identities of recently asked folders, so items in the same folder share one
// walk up to the root. The mutex guards the ways and the counter.
struct FolderWays::State {
    struct Way {
        struct stat status {};  // the folder's own, when its way was looked up
        double lookedUp = 0;    // monotonic seconds
        std::vector<Identity> ancestors;  // the folder first
    };
    double maximumAge = kMaximumAge;
    mutable std::mutex mutex;
    std::unordered_map<std::string, Way> ways;  // by folder path
    int lookUps = 0;
};

FolderWays::FolderWays(double maximumAge) : m_state(std::make_unique<State>()) {
    m_state->maximumAge = maximumAge;
}

FolderWays::~FolderWays() = default;

// Drops the ways but leaves the look-up count running.
void FolderWays::forget() {
    std::lock_guard lock(m_state->mutex);
    m_state->ways.clear();
}

int FolderWays::lookUps() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->lookUps;
}

// `standard` must be standardised and `status` must come from lstat, since a link is recognised by
// its mode. Ancestors come from the snapshot's own cache, which does not expire.
Protection ProtectionSnapshot::protectionOnDisk(const std::string& standard, const struct stat& status) const {
    const std::vector<Identity> ancestors =
        ancestorsOf(standard, [&](const std::string& up) { return m_state->folder(up); });
    // Nothing lies below a file, so only a folder can hold a store's run.
    return protectionOf(*m_state->places, Identity{status.st_dev, status.st_ino}, ancestors, [&] {
        // A link is tested as well, because it may lead to a folder and the probe below it follows
        // the link.
        return (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)) && holdsStoreRun(standard);
    });
}

// Gives the same answer by the same rule, but takes the ancestors from `ways`, which are checked
// for change and age. The places still come from this snapshot and are not refreshed.
Protection ProtectionSnapshot::protectionOnDisk(const std::string& standard, const struct stat& status,
                                                FolderWays& ways) const {
    if (standard == "/") {
        return protectionOnDisk(standard, status);
    }
    const std::string folder(paths::parent(standard));
    // The folder's own status, as the way's look-up takes it (following a
    // link): the same folder, not moved since, keeps the way it had.
    struct stat now {};
    if (::stat(folder.c_str(), &now) != 0) {
        return protectionOnDisk(standard, status);
    }
    // The change time also moves when entries are added or removed, which costs a new look-up but
    // no wrong answer. A rename further up leaves this folder's status as it was, which is why
    // maximumAge limits the entry as well.
    auto same = [&](const struct stat& then) {
        return then.st_dev == now.st_dev && then.st_ino == now.st_ino && then.st_ctim.tv_sec == now.st_ctim.tv_sec &&
               then.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
    };
    FolderWays::State& state = *ways.m_state;
    // Read before the walk, so the stored age covers the time the look-up itself takes.
    const double at = monotonicSeconds();
    std::vector<Identity> ancestors;
    bool known = false;
    {
        std::lock_guard lock(state.mutex);
        if (auto it = state.ways.find(folder); it != state.ways.end()) {
            if (same(it->second.status) && at - it->second.lookedUp <= state.maximumAge) {
                // Copied while locked, since another thread may erase or replace the entry once
                // the lock is released.
                ancestors = it->second.ancestors;
                known = true;
            } else {
                state.ways.erase(it);
            }
        }
    }
    if (!known) {
        ancestors = ancestorsOf(standard, [&](const std::string& up) -> std::optional<Identity> {
            // Reuses the status just taken, so the first ancestor and the stored status describe
            // the same folder. The others are read from disk and not from the snapshot's cache,
            // which could be older than maximumAge.
            if (up == folder) {
                return Identity{now.st_dev, now.st_ino};
            }
            return identityOf(up, true);
        });
        std::lock_guard lock(state.mutex);
        ++state.lookUps;
        // A full cache is emptied as a whole, which bounds its size without tracking which entries
        // are oldest; the ways still needed are simply looked up again.
        if (state.ways.size() >= FolderWays::kMostFolders) {
            state.ways.clear();
        }
        state.ways[folder] = FolderWays::State::Way{now, at, ancestors};
    }
    return protectionOf(*m_state->places, Identity{status.st_dev, status.st_ino}, ancestors, [&] {
        return (S_ISDIR(status.st_mode) || S_ISLNK(status.st_mode)) && holdsStoreRun(standard);
    });
}

}  // namespace diskcore::protectedplaces
