// SPDX-License-Identifier: MIT
#include "diskcore/trash/FreedesktopTrash.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <map>
#include <mutex>
#include <set>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/KernelText.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Threads.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/volumes/MountInfo.h"
#include "diskcore/volumes/MountTableWatch.h"
#include "io/FolderWithoutLinks.h"
#include "trash/TrashFolderChecks.h"

namespace diskcore {

struct FreedesktopTrash::TrashFolder {
    std::string root;
    UniqueFd files;
    UniqueFd info;
    dev_t device = 0;
};

// A .trashinfo written and synced ahead for an item a run means to move.
struct FreedesktopTrash::Reservation {
    std::shared_ptr<const TrashFolder> folder;
    std::string candidate;  // the item's name in files/
    std::string infoName;
    std::string pathValue;  // the Path it records
    Date written;
};

// A record prepare() is about to write: for the item at `path`, its text.
struct FreedesktopTrash::Planned {
    std::string path;
    std::string text;
    Reservation reservation;
};

// The folder of prepared items as prepare() opened it, without following a
// link: a move of one of its items uses this descriptor once a stat of the
// folder's path shows that the path still leads to it.
struct FreedesktopTrash::PreparedFolder {
    std::string path;  // standardized
    UniqueFd fd;
    dev_t device = 0;
    ino_t inode = 0;
    bool onOverlay = false;
    std::string resolved;  // the path the kernel resolves for `fd`
};

// What prepare() keeps until release().
struct FreedesktopTrash::Batch {
    // The folders of prepared items kept open, at most this many at once.
    // The items of one folder come together: a move into another folder
    // lets go of the folder of the move before it.
    static constexpr size_t kFolders = 128;

    std::mutex mutex;
    std::shared_ptr<const TrashFolder> home;  // kept open for the run
    std::shared_ptr<MountTableWatch> mounts;  // the mount table for the run's moves
    std::map<std::string, Reservation> reserved;  // by standardized item path
    std::unordered_map<std::string, std::shared_ptr<const PreparedFolder>> folders;  // by path
    std::string lastMoved;  // the folder of the last move that looked for one
    // This run's list of the records it writes ahead (see RecordsAhead),
    // locked while the run lasts; closed when none could be made.
    UniqueFd ledger;
    std::string ledgerName;
    bool ledgerTried = false;
    bool ledgerTorn = false;  // a write failed: nothing more is listed
    bool swept = false;       // the run's first prepare() swept what killed runs left
};

// The item as checked before the move.
struct FreedesktopTrash::Item {
    int parentFd = -1;
    dev_t parentDevice = 0;  // the identity of parentFd's folder
    ino_t parentInode = 0;
    std::string name;
    struct stat status {};
    FileIdentity identity;
    bool onOverlay = false;  // a copy-up may give it a new device and inode
    bool checksContent = false;  // the caller asked for a full identity
    std::string shownPath;
};

namespace {

constexpr int kMaxNameAttempts = 10000;
constexpr size_t kNameMax = 255;
constexpr std::string_view kInfoSuffix = ".trashinfo";

[[noreturn]] void fail(std::string_view message) {
    throw EngineError(std::string(FreedesktopTrash::kDomain), 1, std::string(message));
}

// The path the descriptor refers to, as the kernel resolved it.
std::string resolvedPath(int fd, const std::string& fallback) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0 || target[0] != '/') {
        return fallback;
    }
    return std::string(target, static_cast<size_t>(n));
}

[[noreturn]] void failNoTrash(std::string_view trash) {
    throw EngineError(std::string(FreedesktopTrash::kDomain), 1,
                      FreedesktopTrash::noTrashMessage(trash));
}

// The records a run writes ahead are listed, all before any is created, in
// a file of the run's own ("run-" + 16 hexadecimal digits, 0600) in a
// private folder beside the home trash ("<its parent>/Zizarer/
// TrashRecordsAhead", the user's, not writable by group or others), locked
// (flock) for as long as the run lasts. Each entry is the record's name in
// info/ and the very text written into it, both as "<length>:<bytes>". A run
// killed before it could remove the records it did not use leaves its list
// unlocked: the next run, or the next read of the Trash, removes every
// record of that list whose item is not in files/ and whose content is the
// listed text or a beginning of it (an empty record included), and then the
// list. Nothing else in the Trash is touched.
namespace records_ahead {

constexpr std::string_view kPrefix = "run-";
constexpr off_t kLargestList = off_t(1) << 30;

std::string folderFor(const std::string& homeTrash) {
    return paths::appending(paths::parent(homeTrash), "Zizarer/TrashRecordsAhead");
}

// The folder, when it is a private folder of `uid` (reached as the home
// trash is, a home behind a link included).
UniqueFd openFolder(FileLayer& layer, const std::string& homeTrash, uid_t uid, bool create) {
    const std::string folder = folderFor(homeTrash);
    if (create) {
        try {
            files::createDirectories(folder, 0700);
        } catch (const EngineError&) {
            return {};
        }
    }
    UniqueFd fd(layer.openAt(AT_FDCWD, folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!fd || layer.fstat(fd.get(), status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != uid ||
        (status.st_mode & 022) != 0) {
        return {};
    }
    return fd;
}

void appendField(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// The entries of a list as pairs of (record name, text); a torn last entry
// (the run killed while writing it: its record was never created) is left out.
std::vector<std::pair<std::string, std::string>> entries(std::string_view list) {
    std::vector<std::pair<std::string, std::string>> out;
    auto field = [&](std::string& into) {
        const size_t colon = list.find(':');
        if (colon == std::string_view::npos || colon == 0 || colon > 12) {
            return false;
        }
        size_t length = 0;
        for (char c : list.substr(0, colon)) {
            if (c < '0' || c > '9') return false;
            length = length * 10 + static_cast<size_t>(c - '0');
        }
        if (list.size() - colon - 1 < length) {
            return false;
        }
        into.assign(list.substr(colon + 1, length));
        list.remove_prefix(colon + 1 + length);
        return true;
    };
    for (;;) {
        std::pair<std::string, std::string> entry;
        if (!field(entry.first) || !field(entry.second)) {
            return out;
        }
        out.push_back(std::move(entry));
    }
}

bool readAll(FileLayer& layer, int fd, off_t size, std::string& out) {
    out.resize(static_cast<size_t>(size));
    size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = layer.readAt(fd, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Removes the record `name` in `info` when its item is not in `files` and
// it holds `text` or a beginning of it.
void dropIfUnused(FileLayer& layer, int files, int info, const std::string& name, const std::string& text,
                  uid_t uid) {
    constexpr std::string_view kSuffix = ".trashinfo";
    if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix) || name.find('/') != std::string::npos) {
        return;
    }
    struct stat item {};
    if (layer.statAt(files, name.substr(0, name.size() - kSuffix.size()), item) == 0 || errno != ENOENT) {
        return;  // moved (the record is in use), or not to be judged
    }
    UniqueFd record(layer.openAt(info, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    std::string content;
    if (!record || layer.fstat(record.get(), status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != uid ||
        status.st_size > static_cast<off_t>(text.size()) || !readAll(layer, record.get(), status.st_size, content) ||
        text.compare(0, content.size(), content) != 0) {
        return;
    }
    layer.unlinkAt(info, name, 0);
}

}  // namespace records_ahead

// `name` shortened so that it, `suffix` and ".trashinfo" fit one file name:
// never inside a UTF-8 sequence, or by bytes when the name is not UTF-8.
std::string candidateName(const std::string& name, int attempt) {
    std::string suffix;
    if (attempt > 1) {
        suffix.push_back('.');
        suffix.append(std::to_string(attempt));
    }
    size_t room = kNameMax - kInfoSuffix.size() - suffix.size();
    std::string base = name;
    if (base.size() > room) {
        size_t cut = room;
        while (utf8::isValid(base) && cut > 0 &&
               (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        base.resize(cut);
    }
    return base + suffix;
}

// The folder `folderFd` is the item or lies inside it (a folder cannot move
// into itself: the kernel answers EINVAL for that too).
bool insideItem(int folderFd, const FileIdentity& item) {
    UniqueFd current(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    for (int depth = 0; current && depth < 4096; ++depth) {
        struct stat status {};
        if (::fstat(current.get(), &status) != 0) {
            return false;
        }
        if (status.st_dev == item.device && status.st_ino == item.inode) {
            return true;
        }
        UniqueFd up(::openat(current.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat upStatus {};
        if (!up || ::fstat(up.get(), &upStatus) != 0 ||
            (upStatus.st_dev == status.st_dev && upStatus.st_ino == status.st_ino)) {
            return false;  // the root
        }
        current = std::move(up);
    }
    return false;
}

// After a rename the item keeps its size and modification time; its change
// time moves with the rename itself.
bool sameContentAfterRename(const struct stat& after, const struct stat& before) {
    return (after.st_mode & S_IFMT) == (before.st_mode & S_IFMT) &&
           after.st_size == before.st_size && after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
           after.st_mtim.tv_nsec == before.st_mtim.tv_nsec;
}

// The item's folder is still reached from "/" without links, as the folder
// it was moved from (a folder on the way may have been replaced by a link
// between the last check and the move).
bool sameWayAfterMove(FileLayer& layer, dev_t parentDevice, ino_t parentInode,
                      const std::string& shownPath) {
    UniqueFd again = openFolderWithoutLinks(std::string(paths::parent(shownPath)));
    struct stat now {};
    return again && layer.fstat(again.get(), now) == 0 && now.st_dev == parentDevice &&
           now.st_ino == parentInode;
}

using trashchecks::isPrivateFolder;

}  // namespace

FreedesktopTrash::~FreedesktopTrash() = default;
FreedesktopTrash::FreedesktopTrash(FreedesktopTrash&&) noexcept = default;

FreedesktopTrash::FreedesktopTrash(FreedesktopTrashOptions options)
    : m_options(std::move(options)), m_batch(std::make_unique<Batch>()) {
    if (!m_options.layer) {
        m_options.layer = &FileLayer::system();
    }
    if (!m_options.topDirectory) {
        m_options.topDirectory = &FreedesktopTrash::mountTopDirectory;
    }
    if (!m_options.now) {
        m_options.now = &Date::now;
    }
}

std::optional<uint64_t> FreedesktopTrash::systemUnwrittenBytes() {
    const std::optional<std::string> meminfo = readKernelText("/proc/meminfo");
    if (!meminfo) {
        return std::nullopt;
    }
    const std::string& text = *meminfo;
    uint64_t total = 0;
    for (const char* key : {"\nDirty:", "\nWriteback:"}) {
        const size_t at = text.find(key);
        if (at == std::string::npos) {
            return std::nullopt;
        }
        const char* begin = text.c_str() + at + std::strlen(key);
        while (*begin == ' ') {
            ++begin;
        }
        uint64_t kib = 0;
        auto [end, error] = std::from_chars(begin, text.c_str() + text.size(), kib);
        if (error != std::errc() || end == begin) {
            return std::nullopt;
        }
        total += kib * 1024;
    }
    return total;
}

bool FreedesktopTrash::muchElseUnwritten(size_t records) const {
    if (!m_options.unwrittenBytes || records > m_options.syncEachWhileUnwrittenUpTo) {
        return false;
    }
    const std::optional<uint64_t> unwritten = m_options.unwrittenBytes();
    return unwritten && *unwritten > records * kUnwrittenPerRecord;
}

FreedesktopTrash& FreedesktopTrash::standard() {
    static FreedesktopTrash trash(
        FreedesktopTrashOptions{homeTrashDirectory(), ::getuid(), {}, {}, nullptr, kSyncEachUpTo,
                                &FreedesktopTrash::systemUnwrittenBytes});
    return trash;
}

std::string FreedesktopTrash::homeTrashDirectory() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    std::string base = dataHome && dataHome[0] == '/'
                           ? std::string(dataHome)
                           : paths::appending(paths::homeDirectory(), ".local/share");
    return paths::appending(base, "Trash");
}

std::string FreedesktopTrash::mountTopDirectory(const std::string& realDirectory) {
    std::string current = paths::standardized(realDirectory);
    struct stat status {};
    if (current.empty() || current.front() != '/' || ::lstat(current.c_str(), &status) != 0) {
        return "/";
    }
    while (current != "/") {
        struct statx extended {};
        if (::statx(AT_FDCWD, current.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &extended) ==
                0 &&
            (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)) {
            if (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT) {
                return current;
            }
        } else {
            std::string parent(paths::parent(current));
            struct stat parentStatus {};
            if (::lstat(parent.c_str(), &parentStatus) != 0 ||
                parentStatus.st_dev != status.st_dev) {
                return current;
            }
        }
        current = std::string(paths::parent(current));
    }
    return "/";
}

std::string FreedesktopTrash::percentEncoded(std::string_view path) {
    return paths::percentEncoded(path, "/-_.!~*'()");
}

std::string FreedesktopTrash::trashInfo(std::string_view path, Date deletion) {
    const auto seconds = static_cast<time_t>(std::floor(deletion.unixSeconds()));
    struct tm local {};
    ::localtime_r(&seconds, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    return "[Trash Info]\nPath=" + percentEncoded(path) + "\nDeletionDate=" + date + "\n";
}

std::string FreedesktopTrash::noTrashMessage(std::string_view trash) {
    return "No usable Trash folder exists at " + std::string(trash) +
           ", so the item was left in place.";
}

std::string FreedesktopTrash::leftInTrashMessage(std::string_view trashPath) {
    return "The item changed while it was moved to the Trash and its name was taken before it "
           "could be put back, so it was left in the Trash at " +
           std::string(trashPath) + ".";
}

bool FreedesktopTrash::leftInTrash(const std::exception_ptr& error) {
    if (!error) {
        return false;
    }
    try {
        std::rethrow_exception(error);
    } catch (const EngineError& engine) {
        return leftInTrash(engine);
    } catch (...) {
        return false;
    }
}

std::optional<dev_t> FreedesktopTrash::homeTrashDevice() const {
    // The device of the home trash, or of the nearest existing folder above
    // it (where it would be created), without creating anything.
    for (std::string path = paths::standardized(m_options.homeTrash);
         !path.empty() && path.front() == '/'; path = std::string(paths::parent(path))) {
        struct stat status {};
        if (::stat(path.c_str(), &status) == 0) {
            return status.st_dev;
        }
        if (path == "/") {
            break;
        }
    }
    return std::nullopt;
}

FreedesktopTrash::TrashFolder FreedesktopTrash::openHomeTrash() const {
    try {
        files::createDirectories(m_options.homeTrash, 0700);
    } catch (const EngineError&) {
        failNoTrash(m_options.homeTrash);
    }
    TrashFolder folder;
    folder.root = m_options.homeTrash;
    UniqueFd root(::open(m_options.homeTrash.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (!root || layer().fstat(root.get(), status) != 0) {
        failNoTrash(m_options.homeTrash);
    }
    folder.device = status.st_dev;
    for (auto [name, slot] : {std::pair{"files", &folder.files}, std::pair{"info", &folder.info}}) {
        layer().mkdirAt(root.get(), name, 0700);
        slot->reset(
            layer().openAt(root.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat sub {};
        if (!*slot || layer().fstat(slot->get(), sub) != 0 || sub.st_uid != m_options.uid) {
            failNoTrash(m_options.homeTrash);
        }
    }
    return folder;
}

FreedesktopTrash::TrashFolder FreedesktopTrash::openTopTrash(const std::string& top) const {
    const std::string uid = std::to_string(m_options.uid);
    UniqueFd topFd(layer().openAt(AT_FDCWD, top, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd) {
        failNoTrash(paths::appending(top, ".Trash-" + uid));
    }
    // A private folder `name` in `parentFd`, created 0700 when missing.
    auto privateFolder = [this](int parentFd, const std::string& name) {
        layer().mkdirAt(parentFd, name, 0700);
        UniqueFd fd(
            layer().openAt(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat status {};
        if (fd &&
            (layer().fstat(fd.get(), status) != 0 || !isPrivateFolder(status, m_options.uid))) {
            fd.reset();
        }
        return std::make_pair(std::move(fd), status.st_dev);
    };
    auto complete = [&](UniqueFd root, dev_t device,
                        std::string rootPath) -> std::optional<TrashFolder> {
        TrashFolder folder;
        folder.root = std::move(rootPath);
        folder.device = device;
        auto files = privateFolder(root.get(), "files");
        auto info = privateFolder(root.get(), "info");
        if (!files.first || !info.first) {
            return std::nullopt;
        }
        folder.files = std::move(files.first);
        folder.info = std::move(info.first);
        return folder;
    };
    // The administrator's shared "$topdir/.Trash" counts only when it is a
    // real directory with the sticky bit, so no user can touch another's.
    UniqueFd shared(
        layer().openAt(topFd.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat sharedStatus {};
    if (shared && layer().fstat(shared.get(), sharedStatus) == 0 &&
        trashchecks::isSharedTrashFolder(sharedStatus)) {
        auto [mine, device] = privateFolder(shared.get(), uid);
        if (mine) {
            if (auto folder =
                    complete(std::move(mine), device, paths::appending(top, ".Trash/" + uid))) {
                return std::move(*folder);
            }
        }
    }
    auto [mine, device] = privateFolder(topFd.get(), ".Trash-" + uid);
    if (mine) {
        if (auto folder =
                complete(std::move(mine), device, paths::appending(top, ".Trash-" + uid))) {
            return std::move(*folder);
        }
    }
    failNoTrash(paths::appending(top, ".Trash-" + uid));
}

int FreedesktopTrash::placeInTrash(const TrashFolder& trash, const Item& item,
                                   const std::string& candidate) const {
    int moved =
        layer().renameAt(item.parentFd, item.name, trash.files.get(), candidate, RENAME_NOREPLACE);
    if (moved == 0 || errno != EINVAL) {
        return moved;
    }
    // A file system without RENAME_NOREPLACE. A plain rename could replace
    // an item that takes the name after any check, so a file is linked
    // (never replaces) and then unlinked; a folder cannot be moved safely.
    if (S_ISDIR(item.status.st_mode)) {
        if (insideItem(trash.files.get(), item.identity)) {
            errno = EINVAL;
            return -1;
        }
        fail(kFolderNeedsNoReplace);
    }
    if (layer().linkAt(item.parentFd, item.name, trash.files.get(), candidate) != 0) {
        return -1;
    }
    if (layer().unlinkAt(item.parentFd, item.name, 0) != 0) {
        const int saved = errno;
        layer().unlinkAt(trash.files.get(), candidate, 0);
        errno = saved;
        return -1;
    }
    return 0;
}

FreedesktopTrash::Placement FreedesktopTrash::placeWithInfo(const TrashFolder& trash,
                                                            const Item& item,
                                                            const std::string& candidate,
                                                            const std::string& infoName) const {
    int moved = 0;
    try {
        moved = placeInTrash(trash, item, candidate);
    } catch (...) {
        layer().unlinkAt(trash.info.get(), infoName);
        throw;
    }
    if (moved != 0) {
        int saved = errno;
        layer().unlinkAt(trash.info.get(), infoName);
        if (saved == EEXIST) {
            return Placement::nameTaken;
        }
        if (saved == EXDEV) {
            return Placement::otherDevice;
        }
        throw EngineError::posix(saved, item.shownPath);
    }
    struct stat after {};
    const bool same =
        layer().statAt(trash.files.get(), candidate, after) == 0 &&
        ((after.st_dev == item.identity.device && after.st_ino == item.identity.inode &&
          (!item.checksContent || sameContentAfterRename(after, item.status))) ||
         (item.onOverlay && (after.st_mode & S_IFMT) == (item.status.st_mode & S_IFMT) &&
          after.st_size == item.status.st_size &&
          after.st_mtim.tv_sec == item.status.st_mtim.tv_sec &&
          after.st_mtim.tv_nsec == item.status.st_mtim.tv_nsec));
    if (!same || (item.checksContent && !sameWayAfterMove(layer(), item.parentDevice,
                                                          item.parentInode, item.shownPath))) {
        // Another item took the name between the check and the move, or
        // a folder on the way changed in that window: put it back where
        // it was.
        struct stat left {};
        if (layer().renameAt(trash.files.get(), candidate, item.parentFd, item.name,
                             RENAME_NOREPLACE) != 0 &&
            layer().statAt(trash.files.get(), candidate, left) == 0) {
            // Its name was taken meanwhile: what was moved stays in the
            // Trash with its record, and the caller learns where.
            throw EngineError(std::string(kDomain), kLeftInTrashCode,
                              leftInTrashMessage(trash.root + "/files/" + candidate));
        }
        layer().unlinkAt(trash.info.get(), infoName);
        fail(kChanged);
    }
    return Placement::moved;
}

std::optional<std::string> FreedesktopTrash::moveInto(const TrashFolder& trash, const Item& item,
                                                      const std::string& pathValue) const {
    const std::string info = trashInfo(pathValue, m_options.now());
    for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
        const std::string candidate = candidateName(item.name, attempt);
        const std::string infoName = candidate + std::string(kInfoSuffix);
        UniqueFd infoFd(layer().openAt(trash.info.get(), infoName,
                                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFd) {
            if (errno == EEXIST) {
                continue;
            }
            throw EngineError::posix(errno, trash.root + "/info/" + infoName);
        }
        if (writeFully(layer(), infoFd.get(), info.data(), info.size()) != 0 ||
            layer().fsync(infoFd.get()) != 0) {
            int saved = errno;
            layer().unlinkAt(trash.info.get(), infoName);
            throw EngineError::posix(saved, trash.root + "/info/" + infoName);
        }
        infoFd.reset();
        switch (placeWithInfo(trash, item, candidate, infoName)) {
        case Placement::nameTaken:
            continue;
        case Placement::otherDevice:
            return std::nullopt;
        case Placement::moved:
            break;
        }
        layer().fsync(trash.files.get());
        layer().fsync(trash.info.get());
        return trash.root + "/files/" + candidate;
    }
    fail(kNoFreeName);
}

std::optional<FreedesktopTrash::Reservation> FreedesktopTrash::takeReservation(
    const std::string& standardPath) {
    std::lock_guard lock(m_batch->mutex);
    auto found = m_batch->reserved.find(standardPath);
    if (found == m_batch->reserved.end()) {
        return std::nullopt;
    }
    Reservation reservation = std::move(found->second);
    m_batch->reserved.erase(found);
    const double age = m_options.now().unixSeconds() - reservation.written.unixSeconds();
    if (age < 0 || age > kPreparedAge) {
        layer().unlinkAt(reservation.folder->info.get(), reservation.infoName);
        return std::nullopt;
    }
    return reservation;
}

void FreedesktopTrash::keepFolder(const std::string& path, UniqueFd fd, const struct stat& status,
                                  const std::string& resolved) {
    auto folder = std::make_shared<PreparedFolder>();
    folder->path = path;
    folder->device = status.st_dev;
    folder->inode = status.st_ino;
    struct statfs fileSystem {};
    folder->onOverlay = ::fstatfs(fd.get(), &fileSystem) == 0 &&
                        static_cast<unsigned long>(fileSystem.f_type) == OVERLAYFS_SUPER_MAGIC;
    folder->resolved = resolved;
    folder->fd = std::move(fd);
    std::lock_guard lock(m_batch->mutex);
    if (m_batch->folders.size() < Batch::kFolders) {
        m_batch->folders.emplace(path, std::move(folder));
    }
}

std::shared_ptr<const FreedesktopTrash::PreparedFolder> FreedesktopTrash::preparedFolder(
    const std::string& path) const {
    std::shared_ptr<const PreparedFolder> found;
    {
        std::lock_guard lock(m_batch->mutex);
        auto& folders = m_batch->folders;
        if (path != m_batch->lastMoved) {
            folders.erase(m_batch->lastMoved);  // the moves are past it
            m_batch->lastMoved = path;
        }
        if (auto at = folders.find(path); at != folders.end()) {
            found = at->second;
        }
    }
    // The path must still lead to that very folder: one stat instead of a
    // walk that opens it again. (The check after the move walks the path
    // again without links.)
    struct stat now {};
    if (found && (layer().statAt(AT_FDCWD, path, now) != 0 || !S_ISDIR(now.st_mode) ||
                  now.st_dev != found->device || now.st_ino != found->inode)) {
        found.reset();
    }
    return found;
}

void FreedesktopTrash::prepare(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return;
    }
    {
        std::lock_guard lock(m_batch->mutex);
        if (!m_batch->mounts) {
            m_batch->mounts = std::make_shared<MountTableWatch>();
        }
    }
    if (m_options.homeTrash.empty()) {
        return;
    }
    bool starting = false;
    {
        std::lock_guard lock(m_batch->mutex);
        starting = !m_batch->swept;
        m_batch->swept = true;
    }
    if (starting) {
        // The run starts: what a killed one wrote ahead and never used goes.
        dropUnusedRecordsAhead(m_options.homeTrash, m_options.uid, &layer());
    }
    const std::optional<dev_t> device = homeTrashDevice();
    if (!device) {
        return;
    }
    std::shared_ptr<const TrashFolder> home;
    {
        std::lock_guard lock(m_batch->mutex);
        home = m_batch->home;
    }
    if (!home) {
        try {
            home = std::make_shared<const TrashFolder>(openHomeTrash());
        } catch (const EngineError&) {
            return;  // each move reports it
        }
        std::lock_guard lock(m_batch->mutex);
        if (!m_batch->home) {
            m_batch->home = home;
        }
        home = m_batch->home;
    }
    if (home->device != *device) {
        return;
    }
    const Date now = m_options.now();
    struct Written {
        std::string path;
        Reservation reservation;
    };
    std::vector<Written> written;
    std::vector<Planned> planned;
    std::set<std::string> chosen;
    // The items of one folder usually come together: their folder is opened
    // and resolved once for them. Each move compares the recorded path with
    // the one its own descriptor resolves, so a folder moved meanwhile costs
    // only the record.
    std::string lastParent;
    std::optional<std::string> lastResolved;  // absent: not on the home trash's volume
    for (const std::string& path : paths) {
        const std::string standard = paths::standardized(path);
        if (standard.empty() || standard.front() != '/' || standard == "/") {
            continue;
        }
        {
            std::lock_guard lock(m_batch->mutex);
            if (m_batch->reserved.count(standard)) {
                continue;
            }
        }
        const std::string_view parent = paths::parent(standard);
        if (lastParent.empty() || parent != lastParent) {
            lastParent = std::string(parent);
            lastResolved.reset();
            // Opened without links where it can be, and then kept for the
            // moves; otherwise only read for the records.
            UniqueFd parentFd = openFolderWithoutLinks(lastParent);
            const bool keep = static_cast<bool>(parentFd);
            if (!keep) {
                parentFd.reset(layer().openAt(AT_FDCWD, lastParent, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            }
            struct stat folder {};
            if (parentFd && layer().fstat(parentFd.get(), folder) == 0 &&
                folder.st_dev == home->device) {
                lastResolved = resolvedPath(parentFd.get(), lastParent);
                if (keep) {
                    keepFolder(lastParent, std::move(parentFd), folder, *lastResolved);
                }
            }
        }
        if (!lastResolved) {
            continue;  // moves as usual, to whichever Trash its volume has
        }
        const std::string name(paths::lastComponent(standard));
        const std::string pathValue = paths::appending(*lastResolved, name);
        // A free name: neither a record in info/ nor an item in files/ (an
        // orphan there would be described by the record as this item).
        for (int attempt = 1; attempt <= kMaxNameAttempts; ++attempt) {
            std::string candidate = candidateName(name, attempt);
            std::string infoName = candidate + std::string(kInfoSuffix);
            struct stat taken {};
            if (chosen.count(infoName) || layer().statAt(home->info.get(), infoName, taken) == 0 ||
                errno != ENOENT || layer().statAt(home->files.get(), candidate, taken) == 0 || errno != ENOENT) {
                continue;
            }
            chosen.insert(infoName);
            planned.push_back({standard, trashInfo(pathValue, now),
                               Reservation{home, std::move(candidate), std::move(infoName), pathValue, now}});
            break;
        }
    }
    // Listed before any is created, so that a run killed on the way leaves
    // nothing the next one cannot recognise as its own; without the list,
    // nothing is written ahead.
    if (planned.empty() || !listAhead(planned)) {
        return;
    }
    for (Planned& entry : planned) {
        const std::string& infoName = entry.reservation.infoName;
        UniqueFd fd(layer().openAt(home->info.get(), infoName,
                                   O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd) {
            continue;  // taken meanwhile: the item moves as usual
        }
        // The exclusive create is the reservation. A name a leftover
        // without its record takes in files/ after this shows at the move
        // (RENAME_NOREPLACE), which then writes a record of its own.
        if (writeFully(layer(), fd.get(), entry.text.data(), entry.text.size()) != 0) {
            layer().unlinkAt(home->info.get(), infoName);
            continue;
        }
        written.push_back({entry.path, std::move(entry.reservation)});
    }
    // One syncfs makes every record, its inode and the info folder durable
    // together; a file system that refuses it, a small batch, and a batch
    // while the system holds much other unwritten data (which the syncfs
    // would wait for) get one fsync per record, on several threads.
    std::vector<Written*> durable;
    if (!written.empty() && written.size() > m_options.syncEachUpTo && !muchElseUnwritten(written.size()) &&
        layer().syncFileSystem(home->info.get()) == 0) {
        for (Written& entry : written) {
            durable.push_back(&entry);
        }
    } else {
        // Parallel fsyncs of one file system share its journal's commits.
        constexpr size_t kRecordsPerThread = 16;
        constexpr size_t kSyncThreads = 8;
        std::vector<char> synced(written.size(), 0);
        std::atomic<size_t> next{0};
        const size_t threads = std::clamp<size_t>(written.size() / kRecordsPerThread, 1, kSyncThreads);
        runOnThreads("zz.trashsync", threads - 1, [&] {
            for (size_t at = next++; at < written.size(); at = next++) {
                UniqueFd fd(layer().openAt(home->info.get(), written[at].reservation.infoName,
                                           O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
                synced[at] = fd && layer().fsync(fd.get()) == 0;
            }
        });
        for (size_t at = 0; at < written.size(); ++at) {
            if (synced[at]) {
                durable.push_back(&written[at]);
            } else {
                layer().unlinkAt(home->info.get(), written[at].reservation.infoName);
            }
        }
        if (!durable.empty() && layer().fsync(home->info.get()) != 0) {
            for (Written* entry : durable) {
                layer().unlinkAt(home->info.get(), entry->reservation.infoName);
            }
            return;
        }
    }
    std::lock_guard lock(m_batch->mutex);
    for (Written* entry : durable) {
        m_batch->reserved.emplace(entry->path, std::move(entry->reservation));
    }
}

void FreedesktopTrash::release() {
    std::map<std::string, Reservation> unused;
    std::shared_ptr<const TrashFolder> home;
    {
        std::lock_guard lock(m_batch->mutex);
        unused.swap(m_batch->reserved);
        home.swap(m_batch->home);
        m_batch->mounts.reset();
        m_batch->folders.clear();
        m_batch->lastMoved.clear();
    }
    for (const auto& [path, reservation] : unused) {
        layer().unlinkAt(reservation.folder->info.get(), reservation.infoName);
    }
    if (home) {
        layer().fsync(home->files.get());
        layer().fsync(home->info.get());
    }
    // Every record it listed is used or gone: the list goes too.
    UniqueFd ledger;
    std::string ledgerName;
    {
        std::lock_guard lock(m_batch->mutex);
        ledger = std::move(m_batch->ledger);
        ledgerName.swap(m_batch->ledgerName);
        m_batch->ledgerTried = false;
        m_batch->ledgerTorn = false;
        m_batch->swept = false;
    }
    if (ledger) {
        UniqueFd folder = records_ahead::openFolder(layer(), m_options.homeTrash, m_options.uid, false);
        if (folder) {
            layer().unlinkAt(folder.get(), ledgerName, 0);
        }
    }
}

bool FreedesktopTrash::listAhead(const std::vector<Planned>& planned) {
    std::string entries;
    for (const Planned& entry : planned) {
        records_ahead::appendField(entries, entry.reservation.infoName);
        records_ahead::appendField(entries, entry.text);
    }
    std::lock_guard lock(m_batch->mutex);
    if (!m_batch->ledgerTried) {
        m_batch->ledgerTried = true;
        UniqueFd folder = records_ahead::openFolder(layer(), m_options.homeTrash, m_options.uid, true);
        for (int attempt = 0; folder && attempt < 8 && !m_batch->ledger; ++attempt) {
            const std::string name = std::string(records_ahead::kPrefix) + files::temporarySuffix();
            UniqueFd fd(layer().openAt(folder.get(), name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                       0600));
            struct stat status {};
            // Locked, and still there: a sweep that took it in between (as an
            // empty list nobody held) would have unlinked it.
            if (fd && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && layer().fstat(fd.get(), status) == 0 &&
                status.st_nlink > 0) {
                m_batch->ledger = std::move(fd);
                m_batch->ledgerName = name;
            }
        }
    }
    if (!m_batch->ledger || m_batch->ledgerTorn) {
        return false;
    }
    if (writeFully(layer(), m_batch->ledger.get(), entries.data(), entries.size()) != 0) {
        // What follows a torn entry could not be read back: the list (still
        // held, for the records it lists) takes no more.
        m_batch->ledgerTorn = true;
        return false;
    }
    return true;
}

void FreedesktopTrash::dropUnusedRecordsAhead(const std::string& homeTrash, uid_t uid, FileLayer* given) {
    if (homeTrash.empty()) {
        return;
    }
    FileLayer& layer = given ? *given : FileLayer::system();
    UniqueFd folder = records_ahead::openFolder(layer, homeTrash, uid, false);
    std::vector<std::string> names;
    if (!folder || layer.listAt(folder.get(), names) != 0) {
        return;
    }
    // Opened as the mover opens the home trash.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd root(layer.openAt(AT_FDCWD, homeTrash, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd files(root ? layer.openAt(root.get(), "files", kFlags) : -1);
    UniqueFd info(root ? layer.openAt(root.get(), "info", kFlags) : -1);
    bool dropped = false;
    for (const std::string& name : names) {
        if (!name.starts_with(records_ahead::kPrefix)) {
            continue;
        }
        UniqueFd list(layer.openAt(folder.get(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status {};
        if (!list || layer.fstat(list.get(), status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != uid ||
            status.st_size > records_ahead::kLargestList || ::flock(list.get(), LOCK_EX | LOCK_NB) != 0) {
            continue;  // not a list of ours, or the list of a run under way
        }
        std::string text;
        if (layer.fstat(list.get(), status) != 0 || status.st_nlink == 0 ||
            !records_ahead::readAll(layer, list.get(), status.st_size, text)) {
            continue;  // another sweep took it meanwhile, or it cannot be read
        }
        const auto entries = records_ahead::entries(text);
        if (!entries.empty() && !info) {
            continue;  // its records cannot be looked at now
        }
        for (const auto& [record, written] : entries) {
            records_ahead::dropIfUnused(layer, files ? files.get() : -1, info.get(), record, written, uid);
        }
        dropped = dropped || !entries.empty();
        layer.unlinkAt(folder.get(), name, 0);
    }
    if (dropped) {
        layer.fsync(info.get());
    }
}

void FreedesktopTrash::dropOrphanRecords() {
    if (m_options.homeTrash.empty()) {
        return;
    }
    // Opened as it is: a trash that does not exist has no records.
    UniqueFd root(layer().openAt(AT_FDCWD, m_options.homeTrash, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!root) {
        return;
    }
    UniqueFd files(layer().openAt(root.get(), "files", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd info(layer().openAt(root.get(), "info", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    std::vector<std::string> names;
    if (!files || !info || layer().listAt(info.get(), names) != 0) {
        return;
    }
    constexpr std::string_view kSuffix = ".trashinfo";
    const int64_t now = static_cast<int64_t>(::time(nullptr));
    for (const std::string& name : names) {
        if (name.size() <= kSuffix.size() || name.compare(name.size() - kSuffix.size(), kSuffix.size(), kSuffix) != 0) {
            continue;
        }
        struct stat record {};
        if (layer().statAt(info.get(), name, record) != 0 || !S_ISREG(record.st_mode) ||
            record.st_uid != m_options.uid || static_cast<int64_t>(record.st_mtim.tv_sec) > now - kOrphanRecordAge) {
            continue;
        }
        struct stat item {};
        if (layer().statAt(files.get(), name.substr(0, name.size() - kSuffix.size()), item) != 0 && errno == ENOENT) {
            layer().unlinkAt(info.get(), name);
        }
    }
}

std::string FreedesktopTrash::moveToTrash(const std::string& path,
                                          std::optional<FileIdentity> expected) {
    const std::string standard = paths::standardized(path);
    if (standard.empty() || standard.front() != '/' || standard == "/") {
        fail(kRefused);
    }
    const std::string parent(paths::parent(standard));
    Item item;
    item.name = std::string(paths::lastComponent(standard));
    item.shownPath = standard;
    item.checksContent = expected && expected->content;
    // A folder a prepared item lies in is open already (without links).
    const std::shared_ptr<const PreparedFolder> prepared =
        item.checksContent ? preparedFolder(parent) : nullptr;
    UniqueFd parentFd;
    if (!prepared) {
        parentFd = item.checksContent ? openFolderWithoutLinks(parent)
                                      : UniqueFd(layer().openAt(AT_FDCWD, parent,
                                                                O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!parentFd) {
            if (item.checksContent && (errno == ELOOP || errno == ENOTDIR)) {
                fail(kChanged);  // a folder on the way became a link
            }
            throw EngineError::posix(errno, standard);
        }
    }
    item.parentFd = prepared ? prepared->fd.get() : parentFd.get();
    if (layer().statAt(item.parentFd, item.name, item.status) != 0) {
        throw EngineError::posix(errno, standard);
    }
    item.identity = FileIdentity::of(item.status);
    if (expected && !expected->matches(item.status)) {
        fail(kChanged);
    }
    // The item's volume is its folder's, as opened: on an overlay a file
    // reports the device of its layer.
    struct stat folder {};
    std::string realPath;
    if (prepared) {
        folder.st_dev = prepared->device;
        folder.st_ino = prepared->inode;
        item.onOverlay = prepared->onOverlay;
        realPath = paths::appending(prepared->resolved, item.name);
    } else {
        if (layer().fstat(parentFd.get(), folder) != 0) {
            throw EngineError::posix(errno, parent);
        }
        struct statfs fileSystem {};
        item.onOverlay = ::fstatfs(parentFd.get(), &fileSystem) == 0 &&
                         static_cast<unsigned long>(fileSystem.f_type) == OVERLAYFS_SUPER_MAGIC;
        realPath = paths::appending(resolvedPath(parentFd.get(), parent), item.name);
    }
    item.parentDevice = folder.st_dev;
    item.parentInode = folder.st_ino;
    std::shared_ptr<MountTableWatch> watch;
    std::shared_ptr<const TrashFolder> kept;
    {
        std::lock_guard lock(m_batch->mutex);
        watch = m_batch->mounts;
        kept = m_batch->home;
    }
    std::vector<std::string> mounts;
    try {
        mounts = watch ? watch->mountsAtOrBelow(realPath) : MountInfo::mountsAtOrBelow(realPath);
    } catch (const EngineError&) {
        fail(std::string(kRefused.substr(0, kRefused.size() - 1)) +
             ": the mount table could not be read.");
    }
    if (!mounts.empty()) {
        fail(std::string(kRefused.substr(0, kRefused.size() - 1)) + ": the mounted volume at " +
             mounts.front() + " lies at or below it.");
    }
    // The home trash a run keeps open is the one its moves go to; only
    // without one is its device looked up on the disk.
    if (!m_options.homeTrash.empty() && (kept ? kept->device : homeTrashDevice()) == folder.st_dev) {
        // A record prepared for this item saves writing and syncing one now.
        if (auto reserved = takeReservation(standard)) {
            if (reserved->folder->device == folder.st_dev && reserved->pathValue == realPath) {
                if (placeWithInfo(*reserved->folder, item, reserved->candidate,
                                  reserved->infoName) == Placement::moved) {
                    return reserved->folder->root + "/files/" + reserved->candidate;
                }
            } else {
                layer().unlinkAt(reserved->folder->info.get(), reserved->infoName);
            }
        }
        if (kept && kept->device == folder.st_dev) {
            if (auto moved = moveInto(*kept, item, realPath)) {
                return *moved;
            }
        } else {
            TrashFolder home = openHomeTrash();
            if (home.device == folder.st_dev) {
                if (auto moved = moveInto(home, item, realPath)) {
                    return *moved;
                }
            }
        }
    }
    const std::string top =
        paths::standardized(m_options.topDirectory(std::string(paths::parent(realPath))));
    TrashFolder trash = openTopTrash(top);
    if (trash.device != folder.st_dev) {
        failNoTrash(trash.root);
    }
    std::string relative = realPath;
    if (top != "/" && paths::isSameOrDescendant(realPath, top) && realPath != top) {
        relative = realPath.substr(top.size() + 1);
    } else if (top == "/") {
        relative = realPath.substr(1);
    }
    if (auto moved = moveInto(trash, item, relative)) {
        return *moved;
    }
    failNoTrash(trash.root);
}

}  // namespace diskcore
