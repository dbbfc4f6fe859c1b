// SPDX-License-Identifier: MIT
// Whose folders and trees Easy Move deals with: destinations reached only
// through folders and links of this user (or root), and the trees this
// process made that it may remove unverified.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <map>

#include "diskcore/duplicates/DuplicateLeftOutPlaces.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/process/TrustedPrograms.h"

#include "easymove/EasyMoveFiles.h"

namespace diskcore::easymove {
namespace {

// Vets the folders a move goes into and lists trees that are plain enough to handle without
// digests. resolveTrusted walks a path one component at a time, keeping every folder it stands in
// open in a Resolution, and passes each folder through requireTrustedFolder and
// requireOrdinaryFolder before stepping into it. requireNoKeptFolderAt does the matching check for
// a destination that has no inode yet. The kept folders are collected on first use and shared by
// these checks. plainTree stands apart: it walks a tree with a stack of its own and returns a
// manifest or nothing.
constexpr size_t kMaximumPlainItems = 500000;
constexpr int kMaximumLinks = 40;  // as the kernel's resolution

// Root counts as well, since it can change any folder whatever the owner and mode say.
bool trustedOwner(uint32_t owner) { return owner == ::geteuid() || owner == 0; }

// Where a resolution stands: the folders reached from "/" (open) and the
// components still to take.
struct Resolution {
    std::vector<UniqueFd> chain;  // "/" and then each folder reached
    // One shorter than chain between steps, because "/" has a descriptor but no name. Both must
    // grow and shrink together, or path() names another folder than the open one.
    std::vector<std::string> names;
    std::deque<std::string> pending;

    std::string path() const {
        std::string out;
        for (const std::string& name : names) out += "/" + name;
        return out.empty() ? "/" : out;
    }
    std::string pathOf(const std::string& child) const { return names.empty() ? "/" + child : path() + "/" + child; }
    // Decides whether an error speaks of the destination folder or of one on the way: with
    // "/a/b/.", b already counts as the last. A ".." still to come counts as something that
    // follows.
    bool nothingFollows() const {
        for (const std::string& c : pending) {
            if (c != ".") return false;
        }
        return true;
    }
    void take(std::string_view path) {
        for (std::string& c : components(path)) pending.push_back(std::move(c));
    }
    // A link's target replaces the link: an absolute one starts again at "/".
    void follow(std::string_view target) {
        const std::vector<std::string> parts = components(target);
        // The target goes in front of what is pending: with "z" left and a link to "x/y", the walk
        // goes on with x, y, z. A relative target starts from the folder holding the link, which
        // is still the end of the chain.
        pending.insert(pending.begin(), parts.begin(), parts.end());
        if (!target.empty() && target.front() == '/') {
            names.clear();
            // Keeps the descriptor of "/" and closes the others.
            chain.resize(1);
        }
    }
};

// For user ID 1000 the second name is ".Trash-1000". The name alone proves nothing, so callers
// also ask that the folder holding it is the root of a mount.
bool trashName(const std::string& name) {
    return name == ".Trash" || name == ".Trash-" + std::to_string(::getuid());
}

}  // namespace

// Every Trash of the user and the program's data folder: by device and inode
// (looked up following links), and by path for a destination that does not
// stand yet.
struct KeptFolders {
    enum Kind { trash, data };
    std::map<std::pair<uint64_t, uint64_t>, Kind> identities;
    std::vector<std::pair<std::string, Kind>> locations;

    KeptFolders() {
        const DuplicateLeftOutPlaces places = DuplicateLeftOutPlaces::standard();
        for (const std::string& folder : places.folders()) {
            const Kind kind = folder == places.applicationData ? data : trash;
            // The folder's own name below its parent as resolved.
            locations.emplace_back(
                paths::appending(paths::realPathOrSame(paths::parent(folder)), paths::lastComponent(folder)), kind);
            struct stat status {};
            // A folder that is missing or can't be read adds no identity and stays known by its
            // location alone.
            if (::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
                identities.emplace(std::make_pair(uint64_t(status.st_dev), uint64_t(status.st_ino)), kind);
            }
        }
    }
    static std::string sentence(Kind kind) {
        return kind == trash ? "a Trash folder" : "Zizarer's own data folder";
    }
};

// Looked up once for this Files object; a Trash folder made later isn't noticed by it.
const KeptFolders& Files::keptFolders() {
    if (!m_kept) {
        m_kept = std::make_shared<const KeptFolders>();
    }
    return *m_kept;
}

void Files::requireOrdinaryFolder(int parentFd, const std::string& name, const ItemStatus& folder,
                                  const std::string& path, bool last) {
    std::optional<KeptFolders::Kind> kind;
    // Device and inode find the folder under whatever path it was reached, for example through a
    // bind mount, where comparing paths would miss it.
    const auto known = keptFolders().identities.find({folder.identity.device, folder.identity.inode});
    if (known != keptFolders().identities.end()) {
        kind = known->second;
    } else if (trashName(name) && status(parentFd).mountRoot) {
        kind = KeptFolders::trash;  // a volume's Trash, whichever volume it is
    }
    if (kind) {
        throw EasyMoveError::unsafe((last ? "the destination folder " + path
                                          : "the folder " + path + " on the way to the destination") +
                                    " is " + KeptFolders::sentence(*kind));
    }
}

void Files::requireNoKeptFolderAt(int folderFd, const std::string& name, const std::string& path) {
    std::optional<KeptFolders::Kind> kind;
    // Compares text, so `path` has to be resolved like the stored locations: links followed in the
    // parent, the last name left as it is.
    for (const auto& [kept, which] : keptFolders().locations) {
        if (kept == path) kind = which;
    }
    if (!kind && trashName(name) && status(folderFd).mountRoot) {
        kind = KeptFolders::trash;
    }
    if (kind) {
        throw EasyMoveError::unsafe("the destination " + path + " would be " + KeptFolders::sentence(*kind));
    }
}

void requireTrustedFolder(const ItemStatus& folder, const std::string& path, bool last) {
    const std::string which = last ? "the destination folder " + path : "the folder " + path;
    const std::string where = last ? "" : " on the way to the destination";
    if (!trustedOwner(folder.owner)) {
        throw EasyMoveError::unsafe(which + where + " belongs to another account");
    }
    // In a sticky folder such as /tmp with mode 1777, others may add items but can't rename or
    // remove ones they don't own, so the next step of the path can't be swapped by them. The same
    // folder with mode 0777 is refused.
    if ((folder.identity.mode & S_IWOTH) && !(folder.identity.mode & S_ISVTX)) {
        throw EasyMoveError::unsafe("other accounts can write in " + which + where);
    }
    std::string group;
    // Group write alone is no reason to refuse: mode 0775 passes when the folder's group holds no
    // other account. The group is looked up last, only for folders where it matters.
    if ((folder.identity.mode & S_IWGRP) && !(folder.identity.mode & S_ISVTX) &&
        TrustedPrograms::groupHoldsAnotherAccount(folder.group, &group)) {
        throw EasyMoveError::unsafe("other accounts in the group " + group + " can write in " + which + where);
    }
}

// Resolves the path itself instead of calling realpath, because the owner of every link and the
// owner and mode of every folder passed have to be checked. Each folder is opened from its
// parent's descriptor, so renaming something higher up can't redirect the walk. Returns the path
// without links; all of its components must exist.
std::string Files::resolveTrusted(std::string_view path) {
    auto unreadable = [&](const std::string& component, int error) {
        return EasyMoveError::unsafe("unreadable directory or symlink ancestor (" + component + ": " +
                                     errnoDescription(error) + "): " + std::string(path));
    };
    Resolution at;
    at.chain.emplace_back(m_layer.openAt(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at.chain.back()) {
        throw EasyMoveError::failedErrno("open root", errno);
    }
    if (path.empty() || path.front() != '/') {
        // As realpath: a relative path starts in the working folder.
        char working[4096];
        if (::getcwd(working, sizeof working) == nullptr) {
            throw unreadable(".", errno);
        }
        // Queued ahead of the given path, so the working folder's own ancestors go through the
        // same checks from "/" down.
        at.take(working);
    }
    at.take(path);
    requireTrustedFolder(status(at.chain.back().get()), "/", at.nothingFollows());
    int links = 0;
    while (!at.pending.empty()) {
        const std::string c = std::move(at.pending.front());
        at.pending.pop_front();
        // As in the kernel, ".." at "/" stays at "/".
        if (c == "." || (c == ".." && at.names.empty())) {
            continue;
        }
        // Steps back to the parent that is still open and was checked on the way in. After a link
        // from /a/l to /b/c, "l/.." therefore gives /b, not /a.
        if (c == "..") {
            at.names.pop_back();
            at.chain.pop_back();
            continue;
        }
        const int here = at.chain.back().get();
        const std::optional<ItemStatus> found = optionalStatus(here, c);
        if (!found) {
            throw unreadable(c, ENOENT);
        }
        if (found->identity.isSymlink()) {
            if (!trustedOwner(found->owner)) {
                throw EasyMoveError::unsafe("the symbolic link " + at.pathOf(c) +
                                            " on the way to the destination belongs to another account");
            }
            // One byte more than is read; readlink adds no terminating zero, so the length it
            // returns marks the end of the target.
            char target[4097] = {};
            const ssize_t n = m_layer.readlinkAt(here, c, target, sizeof target - 1);
            // Forty links are followed and the next ends the walk with ELOOP, which stops links
            // that point at each other. A failed read is tested first, so its own errno is
            // reported.
            if (n < 0 || ++links > kMaximumLinks) {
                throw unreadable(c, n < 0 ? errno : ELOOP);
            }
            at.follow(std::string_view(target, static_cast<size_t>(n)));
            continue;
        }
        // O_NOFOLLOW makes the open fail if the component became a link after its status was read;
        // O_DIRECTORY refuses a file.
        UniqueFd next(m_layer.openAt(here, c, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            throw unreadable(c, errno);
        }
        // The name is added before the checks so that their messages show the full path; the
        // descriptor joins the chain only once they have passed.
        at.names.push_back(c);
        const ItemStatus reached = status(next.get());
        requireTrustedFolder(reached, at.path(), at.nothingFollows());
        requireOrdinaryFolder(here, c, reached, at.path(), at.nothingFollows());
        at.chain.push_back(std::move(next));
    }
    return at.path();
}

// Returns nothing when the item is missing or anything in it isn't plain: another kind than file
// or folder, another device or mount, too many items or too deep. Cancellation and failed opens
// throw instead. The entries carry no digests.
std::optional<EasyMoveManifest> Files::plainTree(int dirFd, const std::string& name) {
    const std::optional<ItemStatus> top = optionalStatus(dirFd, name);
    EasyMoveManifest out;
    if (!top) {
        return std::nullopt;
    }
    // The open folders from the top down, each with its children still to
    // read: a list of the walk's own instead of recursion, so that a tree of
    // any depth fits a small stack; a folder as deep as kMaximumDepth ends it.
    struct Folder {
        UniqueFd fd;
        std::string key;
        EasyMoveIdentity identity;
        std::vector<std::string> children;
        size_t next = 0;
    };
    std::vector<Folder> folders;
    // Reads `name` in `parentFd`: false when it is not plain.
    auto visit = [&](int parentFd, const std::string& child, std::string key) {
        checkCancelled();
        const std::optional<ItemStatus> found = optionalStatus(parentFd, child);
        if (!found || found->mountRoot || found->identity.device != top->identity.device ||
            found->mountID != top->mountID || out.size() >= kMaximumPlainItems ||
            !(found->identity.isFolder() || found->identity.isRegularFile())) {
            return false;
        }
        if (!found->identity.isFolder()) {
            out.emplace(std::move(key), EasyMoveEntry{found->identity, std::nullopt});
            return true;
        }
        if (folders.size() >= static_cast<size_t>(kMaximumDepth)) {
            return false;
        }
        UniqueFd fd(openItem(m_layer, parentFd, child, true));
        if (!fd) {
            throw EasyMoveError::failedErrno("open " + child, errno);
        }
        // The folder was looked up by name and then opened, so the two are compared: one that was
        // replaced or changed in between makes the tree not plain.
        if (!(identity(fd.get()) == found->identity)) {
            return false;
        }
        std::vector<std::string> children = names(fd.get());
        folders.push_back(Folder{std::move(fd), std::move(key), found->identity, std::move(children)});
        return true;
    };
    if (!visit(dirFd, name, "")) {
        return std::nullopt;
    }
    while (!folders.empty()) {
        // Taken anew each round: visit may push a folder and move the vector's elements, so this
        // reference must not be used after that call.
        Folder& folder = folders.back();
        // A folder enters the manifest only after everything below it was accepted.
        if (folder.next == folder.children.size()) {
            out.emplace(std::move(folder.key), EasyMoveEntry{folder.identity, std::nullopt});
            folders.pop_back();
            continue;
        }
        const std::string& child = folder.children[folder.next++];
        // Keys are relative to the top, whose own key is empty: "a" directly below it, then "a/b".
        if (!visit(folder.fd.get(), child, folder.key.empty() ? child : folder.key + "/" + child)) {
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace diskcore::easymove
