// SPDX-License-Identifier: MIT
#include "MeasurementWalk.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "diskcore/cleanup/RemovalMeasurement.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Threads.h"
#include "diskcore/scan/DirectoryReader.h"
#include "diskcore/scan/SensitivePaths.h"

namespace diskcore {
namespace {

// Walks the measured roots and turns each regular file that passes its checks into a fact about
// its blocks for the accumulator. measureRoot vets a root and queues it if it is a folder,
// workerLoop takes folders off the queue, and readFolder checks every name and passes subfolders
// to handOff. An object is looked at by name, opened, and looked at again through its descriptor,
// so a swap in between is noticed. What cannot be verified is counted as skipped and the walk goes
// on, while an exception goes through fail, stops all threads and leaves run after they are
// joined.
constexpr int kMaximumDepth = RemovalMeasurement::kMaximumDepth;
// Each queued folder holds an open descriptor, so this bounds how many subfolders wait at once.
// Folder roots are queued without this check.
constexpr size_t kQueueLimit = 64;
constexpr size_t kBatchFacts = 1024;
// O_NONBLOCK keeps the open from hanging if the name has become a FIFO since its status was read,
// and O_NOFOLLOW makes it fail on a symbolic link.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
constexpr int kFolderFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_DIRECTORY;

// The status facts the walk compares.
struct Status {
    mode_t type = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    uint64_t blocks = 0;
    uint32_t links = 0;
    int64_t mtimeSeconds = 0;
    uint32_t mtimeNanoseconds = 0;
    int64_t ctimeSeconds = 0;
    uint32_t ctimeNanoseconds = 0;
    bool isMountRoot = false;

    bool isDirectory() const { return S_ISDIR(type); }
    bool isRegular() const { return S_ISREG(type); }
    // An inode number is unique only within its device and can be reused after a deletion, so
    // device and type must match too.
    bool sameObject(const Status& other) const {
        return type == other.type && device == other.device && inode == other.inode;
    }
    // The change time is compared as well because a program can set the modification time back,
    // which itself moves the change time.
    bool sameTimes(const Status& other) const {
        return mtimeSeconds == other.mtimeSeconds && mtimeNanoseconds == other.mtimeNanoseconds &&
               ctimeSeconds == other.ctimeSeconds && ctimeNanoseconds == other.ctimeNanoseconds;
    }
};

bool readStatus(int dirfd, const char* name, int flags, Status& status) {
    struct statx stx {};
    if (::statx(dirfd, name, flags, STATX_BASIC_STATS, &stx) != 0) {
        return false;
    }
    // A filesystem may leave fields out and says so in stx_mask. Failing here keeps a missing
    // field from passing as a real zero, and EIO keeps measureRoot from listing the root as
    // missing.
    constexpr unsigned kNeeded = STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE | STATX_BLOCKS |
                                 STATX_MTIME | STATX_CTIME;
    if ((stx.stx_mask & kNeeded) != kNeeded) {
        errno = EIO;
        return false;
    }
    status.type = stx.stx_mode & S_IFMT;
    status.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
    status.inode = stx.stx_ino;
    status.size = static_cast<int64_t>(stx.stx_size);
    status.blocks = stx.stx_blocks;
    status.links = stx.stx_nlink;
    status.mtimeSeconds = stx.stx_mtime.tv_sec;
    status.mtimeNanoseconds = stx.stx_mtime.tv_nsec;
    status.ctimeSeconds = stx.stx_ctime.tv_sec;
    status.ctimeNanoseconds = stx.stx_ctime.tv_nsec;
    // The attribute bit means something only where the mask says it is supported; otherwise the
    // flag stays false.
    status.isMountRoot = (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
                         (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return true;
}

// A symbolic link is reported as itself, so callers see neither a folder nor a regular file and
// skip it. AT_NO_AUTOMOUNT keeps the look from mounting anything.
bool entryStatus(int dirfd, const char* name, Status& status) {
    return readStatus(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, status);
}

// The empty name with AT_EMPTY_PATH asks about the open descriptor itself, so renaming or
// replacing the path cannot change which object is described.
bool descriptorStatus(int fd, Status& status) {
    return readStatus(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, status);
}

// Asked once per root and inherited by its subfolders, which must be on the same device. A failed
// fstatfs answers false.
bool canShareBlocks(int fd) {
    struct statfs fs {};
    return ::fstatfs(fd, &fs) == 0 && fileSystemCanShareBlocks(static_cast<long>(fs.f_type));
}

// The names of one folder, read through its descriptor with getdents64.
// Returns false when a read failed part-way (the names read so far stay).
bool listNames(int fd, std::vector<std::string>& names) {
    alignas(8) char buffer[32768];
    for (;;) {
        long length = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (length == 0) {
            return true;
        }
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        long offset = 0;
        while (offset < length) {
            // linux_dirent64: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
            unsigned short recordLength = 0;
            std::memcpy(&recordLength, buffer + offset + 16, sizeof recordLength);
            // 19 header bytes and at least one byte of name make 20 the least usable length. A
            // length of zero would otherwise keep this loop on the same record forever.
            if (recordLength < 20 || offset + recordLength > length) {
                return false;
            }
            const char* name = buffer + offset + 19;
            // Records are padded, so the name ends at its NUL and not at the record's end: "abc"
            // needs 19 + 3 + 1 = 23 bytes and takes a record of 24.
            size_t nameLength = ::strnlen(name, static_cast<size_t>(recordLength) - 19);
            std::string_view entry(name, nameLength);
            if (entry != "." && entry != "..") {
                names.emplace_back(entry);
            }
            offset += recordLength;
        }
    }
}

}  // namespace

// Facts gathered by one thread, handed to the accumulator in batches.
class MeasurementWalk::Batch {
public:
    // A batch belongs to one thread and needs no lock of its own. Its destructor does not flush,
    // so the owner must call flush or the facts still held are lost.
    explicit Batch(MeasurementWalk& walk) : m_walk(walk) { m_facts.reserve(kBatchFacts); }

    void add(const LiveRemovalFact& fact) {
        m_facts.push_back(fact);
        if (m_facts.size() >= kBatchFacts) {
            flush();
        }
    }
    void flush() {
        if (m_facts.empty()) {
            return;
        }
        // One lock covers the whole batch, so threads meet here about once per folder or per 1024
        // facts instead of once per file.
        std::lock_guard lock(m_walk.m_accumulatorMutex);
        for (const LiveRemovalFact& fact : m_facts) {
            m_walk.m_accumulator.add(fact);
        }
        m_facts.clear();
    }

    // The fact of a regular file from its verified status; false when the
    // status cannot be used (no link, a block count that does not fit).
    bool addFile(const Status& status, int64_t owner, bool extentsRead,
                 const std::optional<AllocationDetails>& details) {
        // Blocks are units of 512 bytes, so 8 blocks give 4096. The largest count accepted is 2^54
        // - 1, since 2^54 * 512 is 2^63 and no longer fits int64_t.
        if (status.links == 0 || status.blocks > static_cast<uint64_t>(INT64_MAX) / 512) {
            return false;
        }
        LiveRemovalFact fact;
        fact.pathIndex = owner;
        fact.device = status.device;
        fact.inode = status.inode;
        fact.allocatedBytes = static_cast<int64_t>(status.blocks * 512);
        fact.linkCount = status.links;
        // Not having to read extents means the blocks are unshared, while having tried without a
        // result means the sharing is unknown. The two must stay apart.
        if (!extentsRead) {
            fact.sharing = LiveRemovalFact::Sharing::unshared;
        } else if (!details) {
            fact.sharing = LiveRemovalFact::Sharing::unavailable;
        } else {
            fact.privateBytes = details->privateBytes;
            fact.sharing = details->maySharesBlocks ? LiveRemovalFact::Sharing::shared
                                                    : LiveRemovalFact::Sharing::unshared;
        }
        add(fact);
        return true;
    }

private:
    MeasurementWalk& m_walk;
    std::vector<LiveRemovalFact> m_facts;
};

// The roots, exclusions and cancellation token are kept by reference and must outlive the walk. A
// worker count below 1 becomes 1, the calling thread. A root's kind stays "unavailable" until
// measureRoot has opened and verified it.
MeasurementWalk::MeasurementWalk(const std::vector<std::string>& roots,
                                 const FolderExclusions& excluded, int64_t maximumEntries,
                                 const CancellationToken& cancel, int workers)
    : m_roots(roots),
      m_excluded(excluded),
      m_maximumEntries(maximumEntries),
      m_cancel(cancel),
      m_workers(workers < 1 ? 1 : workers),
      m_kinds(roots.size(), "unavailable"),
      m_accumulator(static_cast<int64_t>(roots.size()), RemovalMeasurement::kMaximumTracked) {}

void MeasurementWalk::run() {
    // This thread works too: the walk ends with the helpers the system
    // gives, none included.
    std::vector<std::thread> helpers;
    // Counting starts at 1 because the caller is a worker too: 4 workers mean 3 helpers.
    for (int i = 1; i < m_workers; ++i) {
        auto helper = tryStartThread("zz.measure", [this] { workerLoop(); });
        if (!helper) {
            break;
        }
        helpers.push_back(std::move(*helper));
    }
    // Helpers may already be reading folders here. An exception has to be held until they are
    // joined, because destroying a joinable std::thread ends the program.
    try {
        for (size_t i = 0; i < m_roots.size() && !m_stop.load(); ++i) {
            measureRoot(i);
        }
    } catch (...) {
        fail(std::current_exception());
    }
    {
        // Set under the queue lock so that a worker between testing its wait condition and going
        // to sleep cannot miss the change.
        std::lock_guard lock(m_queueMutex);
        m_closed = true;
    }
    m_queueChanged.notify_all();
    workerLoop();
    for (std::thread& helper : helpers) {
        helper.join();
    }
    // After an early stop, folders may still be queued; dropping them releases their descriptors.
    m_queue.clear();
    if (m_error) {
        std::rethrow_exception(m_error);
    }
}

void MeasurementWalk::fail(std::exception_ptr error) {
    {
        std::lock_guard lock(m_queueMutex);
        // The first error wins; those of other threads that fail while stopping are dropped.
        if (!m_error) {
            m_error = std::move(error);
        }
        m_stop.store(true);
    }
    m_queueChanged.notify_all();
}

void MeasurementWalk::countEntry() {
    // fetch_add returns the count before this entry, hence the + 1: with a limit of 10 the tenth
    // entry passes and the eleventh throws.
    if (m_seen.fetch_add(1, std::memory_order_relaxed) + 1 > m_maximumEntries) {
        throw removalMeasurementFailure(
            "The live measurement exceeded its entry limit. Choose fewer paths.");
    }
}

void MeasurementWalk::measureRoot(size_t index) {
    m_cancel.throwIfCancelled();
    const std::string& root = m_roots[index];
    if (m_excluded.contains(root) || sensitive::isSensitivePath(root)) {
        skip();
        return;
    }
    Status before;
    if (!entryStatus(AT_FDCWD, root.c_str(), before)) {
        // Only a root that does not exist is listed as missing; any other failure counts as
        // skipped. The list needs no lock because run calls measureRoot on its own thread alone.
        if (errno == ENOENT) {
            m_missing.push_back(root);
        } else {
            skip();
        }
        return;
    }
    // A mount point (a bind mount too) frees nothing when it goes: removing
    // it only unmounts it, so it counts as skipped.
    if ((!before.isDirectory() && !before.isRegular()) || before.isMountRoot) {
        skip();
        return;
    }
    UniqueFd fd(::open(root.c_str(), before.isDirectory() ? kFolderFlags : kFileFlags));
    Status opened;
    // The path may lead to another object by the time it is opened, so the descriptor must show
    // the one that was checked.
    if (!fd || !descriptorStatus(fd.get(), opened) || !opened.sameObject(before)) {
        skip();
        return;
    }
    const auto owner = static_cast<int64_t>(index);
    const bool canShare = canShareBlocks(fd.get());
    if (opened.isDirectory()) {
        m_kinds[index] = "folder";
        std::lock_guard lock(m_queueMutex);
        m_queue.push_back(Folder{std::move(fd), root, opened.device, owner, 0, canShare});
        m_queueChanged.notify_one();
        return;
    }
    m_kinds[index] = "file";
    Batch batch(*this);
    std::optional<AllocationDetails> details;
    if (canShare) {
        if (auto extents = storageExtents(fd.get())) {
            details = allocationFromExtents(static_cast<int64_t>(opened.blocks * 512), *extents);
        }
    }
    Status after;
    // The extents were read between the two statuses, so any change means they may not belong to
    // the recorded size. addFile comes last in the chain so that a fact is added only when every
    // check has passed.
    if (!descriptorStatus(fd.get(), after) || !after.sameObject(opened) ||
        !after.sameTimes(opened) || after.size != opened.size || after.links != opened.links ||
        !batch.addFile(opened, owner, canShare, details)) {
        skip();
        return;
    }
    if (details) {
        m_cloneMetadata.store(true);
    }
    batch.flush();
}

void MeasurementWalk::workerLoop() {
    Batch batch(*this);
    for (;;) {
        Folder folder;
        {
            std::unique_lock lock(m_queueMutex);
            // An empty queue alone does not end the walk, since a busy worker may still hand off
            // subfolders. It is over once the roots are closed, the queue is empty and nobody is
            // busy.
            m_queueChanged.wait(lock, [this] {
                return m_stop.load() || !m_queue.empty() || (m_closed && m_busy == 0);
            });
            if (m_stop.load() || m_queue.empty()) {
                return;
            }
            folder = std::move(m_queue.front());
            m_queue.pop_front();
            // Raised under the same lock as the pop; otherwise another worker could see an empty
            // queue with nobody busy and leave too early.
            ++m_busy;
        }
        try {
            readFolder(std::move(folder), batch);
            batch.flush();
        } catch (...) {
            fail(std::current_exception());
        }
        {
            // Lowered after a failure as well. All waiters are then woken, because the last worker
            // to go idle may be what lets them return.
            std::lock_guard lock(m_queueMutex);
            --m_busy;
        }
        m_queueChanged.notify_all();
    }
}

// Queues the folder if there is room and otherwise reads it at once on this thread. It does not
// wait for room, as workers all waiting here would leave nobody to empty the queue. The recursion
// is bounded by the depth limit.
void MeasurementWalk::handOff(Folder folder, Batch& batch) {
    if (m_workers > 1) {
        std::unique_lock lock(m_queueMutex);
        if (m_queue.size() < kQueueLimit) {
            m_queue.push_back(std::move(folder));
            lock.unlock();
            m_queueChanged.notify_one();
            return;
        }
    }
    readFolder(std::move(folder), batch);
}

void MeasurementWalk::readFolder(Folder folder, Batch& batch) {
    m_cancel.throwIfCancelled();
    // A subfolder counts here and once more as a name in its parent. A root holding one subfolder
    // with two files makes 1 + 1 + 1 + 2 = 5 entries.
    countEntry();
    if (folder.depth >= kMaximumDepth) {
        skip();
        return;
    }
    Status before;
    if (!descriptorStatus(folder.fd.get(), before)) {
        skip();
        return;
    }
    std::vector<std::string> names;
    // A listing that failed part-way still has its names measured, and the failure adds one skip
    // at the end.
    const bool listed = listNames(folder.fd.get(), names);
    for (const std::string& name : names) {
        if (m_stop.load(std::memory_order_relaxed)) {
            return;
        }
        m_cancel.throwIfCancelled();
        countEntry();
        std::string childPath = paths::appending(folder.path, name);
        Status status;
        // The checks on path and name come first, so excluded and sensitive entries are not even
        // queried. A different device means another filesystem is mounted there, which the walk
        // does not enter.
        if (m_excluded.contains(childPath) || sensitive::isSensitiveComponent(name) ||
            !entryStatus(folder.fd.get(), name.c_str(), status) ||
            (!status.isDirectory() && !status.isRegular()) || status.device != folder.device ||
            status.isMountRoot) {
            skip();
            continue;
        }
        if (status.isRegular() && !folder.canShare) {
            // Blocks here belong to one file: the one status read is the whole fact.
            if (!batch.addFile(status, folder.owner, false, std::nullopt)) {
                skip();
            }
            continue;
        }
        // Opening relative to the verified folder descriptor keeps the walk in that folder even if
        // a parent in its path is renamed or replaced.
        UniqueFd child(::openat(folder.fd.get(), name.c_str(),
                                status.isDirectory() ? kFolderFlags : kFileFlags));
        Status opened;
        if (!child || !descriptorStatus(child.get(), opened) || !opened.sameObject(status)) {
            skip();
            continue;
        }
        if (opened.isDirectory()) {
            handOff(Folder{std::move(child), std::move(childPath), folder.device, folder.owner,
                           folder.depth + 1, folder.canShare},
                    batch);
            continue;
        }
        std::optional<AllocationDetails> details;
        // Only files on a filesystem that can share blocks get this far, so the fact below is
        // always marked as having had its extents read.
        if (auto extents = storageExtents(child.get())) {
            details = allocationFromExtents(static_cast<int64_t>(opened.blocks * 512), *extents);
        }
        Status after;
        if (!descriptorStatus(child.get(), after) || !after.sameObject(opened) ||
            !after.sameTimes(opened) || after.size != opened.size || after.links != opened.links ||
            !batch.addFile(opened, folder.owner, true, details)) {
            skip();
            continue;
        }
        if (details) {
            m_cloneMetadata.store(true, std::memory_order_relaxed);
        }
    }
    if (!listed) {
        skip();
    }
    Status after;
    // Adding, removing or renaming an entry changes a folder's times, so a difference means the
    // list of names may be out of date. Facts already gathered stay, and the folder adds one skip.
    if (!descriptorStatus(folder.fd.get(), after) || !after.sameObject(before) ||
        !after.sameTimes(before)) {
        skip();
    }
}

}  // namespace diskcore
