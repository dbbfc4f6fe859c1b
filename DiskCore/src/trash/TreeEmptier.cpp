// SPDX-License-Identifier: MIT
#include "TreeEmptier.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// What the walk compares of an entry or an open folder.
struct Seen {
    mode_t type = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    std::optional<uint64_t> mount;  // the mount id, where the kernel gives it
    bool mountRoot = false;

    bool sameFolder(const Seen& other) const {
        return device == other.device && inode == other.inode && (!mount || !other.mount || *mount == *other.mount);
    }
};

// statx of `name` in `dirfd` (or of `dirfd` itself with an empty name),
// never following a link or triggering an automount. False with errno.
bool look(int dirfd, const char* name, Seen& seen) {
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (*name == '\0' ? AT_EMPTY_PATH : 0);
    struct statx status {};
    if (::statx(dirfd, name, flags, STATX_TYPE | STATX_INO | STATX_MNT_ID, &status) != 0) {
        return false;
    }
    seen.type = status.stx_mode & S_IFMT;
    seen.device = makedev(status.stx_dev_major, status.stx_dev_minor);
    seen.inode = status.stx_ino;
    seen.mount = (status.stx_mask & STATX_MNT_ID) ? std::optional<uint64_t>(status.stx_mnt_id) : std::nullopt;
    seen.mountRoot = (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                     (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return true;
}

// The names in the folder open as `fd`, through a stream of its own.
// Throws the POSIX error naming the path `shownPath()` gives (built only
// then: in a deep tree, building it for every folder would cost the square
// of the depth).
template <typename ShownPath>
std::vector<std::string> namesIn(int fd, const ShownPath& shownPath) {
    int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) {
        throw EngineError::posix(errno, shownPath());
    }
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        int error = errno;
        ::close(listing);
        throw EngineError::posix(error, shownPath());
    }
    // Names first, removal after: unlinking while readdir runs may skip
    // entries on some file systems.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
        errno = 0;
    }
    int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        throw EngineError::posix(readError, shownPath());
    }
    return names;
}

// One folder on the walk's list.
struct Level {
    UniqueFd fd;       // closed while deeper folders hold the walk's descriptors
    std::string name;  // in the folder above; empty for the emptied folder
    Seen seen;
    std::vector<std::string> names;  // still to remove, taken from the back
    bool listed = false;
    bool holdsOtherVolume = false;
};

// One emptying: the list of folders from the emptied one down to the folder
// being read.
class Walk {
public:
    Walk(const std::string& shownPath, std::string_view changedSentence, const CancellationToken& cancel)
        : m_shownPath(shownPath), m_changedSentence(changedSentence), m_cancel(cancel) {}

    void run(int folder, int64_t& removed, std::optional<std::string>& otherVolume) {
        Level top;
        top.fd = UniqueFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
        if (!top.fd || !look(top.fd.get(), "", top.seen)) {
            throw EngineError::posix(errno, m_shownPath);
        }
        m_root = top.seen;
        m_levels.push_back(std::move(top));
        for (;;) {
            Level& level = m_levels.back();
            if (!level.listed) {
                m_cancel.throwIfCancelled();
                level.names = namesIn(level.fd.get(), [this] { return pathOf(); });
                level.listed = true;
            }
            if (!level.names.empty()) {
                std::string name = std::move(level.names.back());
                level.names.pop_back();
                removed += handle(name, otherVolume);
            } else if (m_levels.size() == 1) {
                return;  // the folder itself stays
            } else {
                removed += leave();
            }
        }
    }

private:
    // The shown path of the deepest folder, or of its entry `name` (built
    // only for a message).
    std::string pathOf(std::string_view name = {}) const {
        std::string path = m_shownPath;
        for (size_t i = 1; i < m_levels.size(); ++i) {
            path += "/" + m_levels[i].name;
        }
        if (!name.empty()) {
            path += "/";
            path += name;
        }
        return path;
    }

    EngineError changed(const std::string& path) const {
        return EngineError("Cleanup", 1, path + ": " + std::string(m_changedSentence));
    }

    bool onOtherVolume(const Seen& entry) const {
        return entry.device != m_root.device || entry.mountRoot ||
               (entry.mount && m_root.mount && *entry.mount != *m_root.mount);
    }

    // Removes the deepest folder's entry `name`, or enters it when it is a
    // folder of this mount. Returns the entries removed (0 or 1).
    int handle(const std::string& name, std::optional<std::string>& otherVolume) {
        Level& level = m_levels.back();
        Seen entry;
        if (!look(level.fd.get(), name.c_str(), entry)) {
            if (errno == ENOENT) {
                return 0;  // gone meanwhile
            }
            throw EngineError::posix(errno, pathOf(name));
        }
        if (!S_ISDIR(entry.type)) {
            if (::unlinkat(level.fd.get(), name.c_str(), 0) != 0) {
                if (errno == ENOENT) {
                    return 0;
                }
                throw EngineError::posix(errno, pathOf(name));
            }
            return 1;
        }
        if (onOtherVolume(entry)) {
            if (!otherVolume) {
                otherVolume = pathOf(name);
            }
            level.holdsOtherVolume = true;
            return 0;
        }
        Level child;
        child.fd = UniqueFd(::openat(level.fd.get(), name.c_str(), kFolderFlags));
        if (!child.fd) {
            throw EngineError::posix(errno, pathOf(name));
        }
        if (!look(child.fd.get(), "", child.seen) || child.seen.type != entry.type || !child.seen.sameFolder(entry)) {
            throw changed(pathOf(name));
        }
        child.name = name;
        m_levels.push_back(std::move(child));
        if (m_levels.size() > TreeEmptier::kOpenFolders) {
            m_levels[m_levels.size() - 1 - TreeEmptier::kOpenFolders].fd.reset();
        }
        return 0;
    }

    // Leaves the emptied deepest folder and removes it from its parent
    // (unless a mount point below keeps it). Returns the entries removed.
    int leave() {
        Level done = std::move(m_levels.back());
        m_levels.pop_back();
        Level& parent = m_levels.back();
        if (!parent.fd) {
            // Back up from the finished folder: its ".." must still be the
            // folder the walk came down from.
            parent.fd = UniqueFd(::openat(done.fd.get(), "..", kFolderFlags));
            Seen again;
            if (!parent.fd || !look(parent.fd.get(), "", again) || !again.sameFolder(parent.seen)) {
                throw changed(pathOf());
            }
        }
        done.fd.reset();
        if (done.holdsOtherVolume) {
            parent.holdsOtherVolume = true;
            return 0;
        }
        if (::unlinkat(parent.fd.get(), done.name.c_str(), AT_REMOVEDIR) != 0) {
            throw EngineError::posix(errno, pathOf(done.name));
        }
        return 1;
    }

    const std::string& m_shownPath;
    std::string_view m_changedSentence;
    const CancellationToken& m_cancel;
    Seen m_root;
    std::vector<Level> m_levels;
};

}  // namespace

void TreeEmptier::empty(int folder, const std::string& shownPath, std::string_view changedSentence) {
    Walk(shownPath, changedSentence, m_cancel).run(folder, m_removed, m_otherVolume);
}

}  // namespace diskcore
