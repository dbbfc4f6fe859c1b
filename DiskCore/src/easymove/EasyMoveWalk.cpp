// SPDX-License-Identifier: MIT
// The manifest walk and the file digest. The walk goes through the tree in
// order on the calling thread; the digests of its files (and each file's
// closing checks) are computed by a few worker threads meanwhile, each file
// still read from its start in 1 MiB steps, and a folder is finished only
// once every file below it is. On a rotational disk the workers read in
// parallel only what the page cache holds; a file larger than one read that
// must come from the disk is read by one worker at a time.
#include <openssl/evp.h>
#include <sched.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "diskcore/easymove/EasyMoveStore.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Threads.h"
#include "diskcore/foundation/Utf8.h"
#include "easymove/EasyMoveFiles.h"

namespace diskcore::easymove {
namespace {

constexpr size_t kChunk = 1 << 20;
constexpr size_t kMaximumEntries = 500000;
constexpr size_t kMaximumWorkers = 4;
// What a walk digests itself before it hands files to the workers.
constexpr int64_t kInlineBytes = 8 << 20;
constexpr size_t kInlineFiles = 64;
// A batch of files goes to the workers once it holds this many bytes or files.
constexpr int64_t kBatchBytes = 2 << 20;
constexpr size_t kBatchFiles = 16;

}  // namespace

// A few threads, each with its own 1 MiB buffer, that run the digest tasks of
// a walk. At most two tasks per thread wait, so that a walk runs only a
// little ahead of the workers. The threads the system refuses are missing;
// with none, size() is 0 and nothing may be submitted.
class DigestWorkers {
public:
    explicit DigestWorkers(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            std::optional<std::thread> thread = tryStartThread("zz.movedigest", [this] { run(); });
            if (!thread) break;
            m_threads.push_back(std::move(*thread));
        }
    }
    ~DigestWorkers() {
        {
            std::lock_guard lock(m_lock);
            m_stopping = true;
        }
        m_work.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }
    DigestWorkers(const DigestWorkers&) = delete;
    DigestWorkers& operator=(const DigestWorkers&) = delete;

    size_t size() const { return m_threads.size(); }

    // `task` must not throw.
    void submit(std::function<void(char* buffer)> task) {
        std::unique_lock lock(m_lock);
        m_room.wait(lock, [&] { return m_queue.size() < 2 * m_threads.size(); });
        m_queue.push_back(std::move(task));
        m_work.notify_one();
    }

private:
    void run() {
        const auto buffer = std::make_unique<char[]>(kChunk);
        std::unique_lock lock(m_lock);
        while (true) {
            m_work.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            if (m_queue.empty()) return;
            std::function<void(char*)> task = std::move(m_queue.front());
            m_queue.pop_front();
            m_room.notify_one();
            lock.unlock();
            task(buffer.get());
            lock.lock();
        }
    }

    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_work;
    std::condition_variable m_room;
    std::deque<std::function<void(char*)>> m_queue;
    bool m_stopping = false;
};

// One walk's state: its exclusions and result, the device and mount of its
// top, the workers and their disk, how many files are with them, and whether
// one of those failed (the walk then stops at its next item and reports the
// first failure in walk order). A walk digests its first files itself, so
// that a small tree starts no thread; once they add up to kInlineBytes or
// kInlineFiles, every further file goes to the workers.
struct Files::Walk {
    const std::vector<std::string>& exclusions;
    ManifestWalk& out;
    uint64_t device = 0;
    uint64_t mount = 0;
    size_t workers = 0;  // how many may digest; none: the walk digests each file itself
    // On a rotational disk, one worker at a time reads what is not cached
    // (holding the Files's disk lock).
    bool rotational = false;
    int64_t inlineBytes = 0;  // digested by the walk itself so far
    size_t inlineFiles = 0;
    size_t pending = 0;
    std::atomic<bool> failed{false};
};

namespace {
// Thrown to leave a walk whose workers met a failure; the folders on the way
// out replace it by that failure.
struct WalkStopped {};
}  // namespace

// The files of one folder handed to the workers, in walk order, each with
// its digest and allocated bytes or its failure once its task is done. Small
// files go to the workers a few at a time (`batch`), so that waking a worker
// costs little beside what it reads.
struct Files::PendingFile {
    std::string name;
    std::string key;
    std::string path;
    EasyMoveIdentity expected;
    EasyMoveDigest digest{};
    int64_t allocatedBytes = 0;
    std::exception_ptr failure;
};

struct Files::PendingFiles {
    using File = PendingFile;
    std::vector<std::unique_ptr<File>> files;
    std::vector<File*> batch;
    int64_t batchBytes = 0;
    std::mutex lock;
    std::condition_variable idle;
    size_t running = 0;

    void finished(size_t count) {
        std::lock_guard guard(lock);
        running -= count;
        if (running == 0) idle.notify_all();
    }
    void wait() {
        std::unique_lock guard(lock);
        idle.wait(guard, [&] { return running == 0; });
    }
    // Once waited for: the failure of the first file that failed, in walk
    // order, which a walk through the files one by one would have met first.
    std::exception_ptr firstFailure() const {
        for (const auto& file : files) {
            if (file->failure) return file->failure;
        }
        return nullptr;
    }
    void rethrowFirstFailure() const {
        if (std::exception_ptr first = firstFailure()) std::rethrow_exception(first);
    }
};

Files::Files(FileLayer& layer, const CancellationToken& cancel, const std::atomic<bool>* abandoned,
             std::shared_ptr<std::mutex> disk)
    : m_layer(layer),
      m_cancel(cancel),
      m_abandoned(abandoned),
      m_disk(disk ? std::move(disk) : std::make_shared<std::mutex>()) {}
Files::~Files() = default;

void atOnce(Files& files, const std::function<void()>& first, const std::function<void(Files&)>& second) {
    std::atomic<bool> abandoned{false};
    Files own(files.layer(), files.cancellation(), &abandoned, files.diskLock());
    std::exception_ptr secondFailure;
    std::optional<std::thread> thread = tryStartThread("zz.movecheck", [&] {
        try {
            second(own);
        } catch (...) {
            secondFailure = std::current_exception();
        }
    });
    if (!thread) {
        first();
        second(files);
        return;
    }
    std::exception_ptr firstFailure;
    try {
        first();
    } catch (...) {
        firstFailure = std::current_exception();
        abandoned.store(true, std::memory_order_relaxed);
    }
    thread->join();
    if (firstFailure) std::rethrow_exception(firstFailure);
    if (secondFailure) std::rethrow_exception(secondFailure);
}

EasyMoveDigest Files::hash(int fd) { return digest(fd, chunk(), nullptr); }

EasyMoveDigest Files::digest(int fd, char* buffer, std::mutex* disk) {
    if (m_layer.seek(fd, 0, SEEK_SET) < 0) {
        throw EasyMoveError::failedErrno("seek file", errno);
    }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    // With `disk`, what the page cache holds is read at once, and the rest of
    // a file that must come from the disk only while holding `disk`.
    std::unique_lock<std::mutex> fromDisk;
    while (true) {
        checkCancelled();
        ssize_t n;
        if (disk && !fromDisk.owns_lock()) {
            n = m_layer.readCached(fd, buffer, kChunk);
            if (n < 0 && (errno == EAGAIN || errno == EOPNOTSUPP)) {
                fromDisk = std::unique_lock(*disk);
                n = m_layer.read(fd, buffer, kChunk);
            }
        } else {
            n = m_layer.read(fd, buffer, kChunk);
        }
        if (n < 0) {
            throw EasyMoveError::failedErrno("read file", errno);
        }
        if (n == 0) {
            break;
        }
        EVP_DigestUpdate(context.get(), buffer, static_cast<size_t>(n));
    }
    EasyMoveDigest out{};
    unsigned size = 0;
    EVP_DigestFinal_ex(context.get(), out.data(), &size);
    return out;
}

size_t Files::workersFor() { return usableProcessors() < 2 ? 0 : std::min(kMaximumWorkers, usableProcessors()); }

DigestWorkers& Files::workers(size_t count) {
    if (!m_workers) {
        m_workers = std::make_unique<DigestWorkers>(count);
    }
    return *m_workers;
}

// One folder of a walk on its way down: open, with its children still to
// visit and its files that are with the workers.
struct Files::WalkFolder {
    int parentFd = -1;
    std::string name;
    std::string key;
    std::string path;
    EasyMoveIdentity expected;
    UniqueFd fd;
    std::vector<std::string> children;
    size_t next = 0;
    // Shared with the tasks, which may still hold it a moment after the last
    // one is counted finished.
    std::shared_ptr<PendingFiles> pending = std::make_shared<PendingFiles>();
};

ManifestWalk Files::manifest(int parentFd, const std::string& name, const std::string& path,
                             const std::vector<std::string>& exclusions) {
    ManifestWalk walk;
    Walk state{exclusions, walk};
    // The open folders from the top down to the one being read: the walk
    // keeps its own list instead of recursing, so that a tree as deep as the
    // walk accepts fits a worker's small stack.
    std::vector<WalkFolder> folders;
    try {
        if (std::optional<WalkFolder> top = visit(parentFd, name, "", path, state, nullptr, 0)) {
            folders.push_back(std::move(*top));
        }
        while (!folders.empty()) {
            WalkFolder& folder = folders.back();
            if (folder.next == folder.children.size()) {
                leave(folder, state);
                folders.pop_back();
                continue;
            }
            const std::string& child = folder.children[folder.next++];
            std::optional<WalkFolder> inner =
                visit(folder.fd.get(), child, folder.key.empty() ? child : folder.key + "/" + child,
                      paths::appending(folder.path, child), state, folder.pending, folders.size());
            if (inner) {
                folders.push_back(std::move(*inner));
            }
        }
    } catch (...) {
        // The files already taken come before the failure in walk order, and
        // those of a folder before those of the folders below it: the first
        // failure among them, from the top down, is the one reported.
        std::exception_ptr failure = std::current_exception();
        for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
            submitBatch(it->fd.get(), state, it->pending);
            it->pending->wait();
            if (std::exception_ptr first = it->pending->firstFailure()) {
                failure = first;
            }
        }
        std::rethrow_exception(failure);
    }
    return walk;
}

void Files::requireUnchanged(int parentFd, const std::string& name, const std::string& path, int fd,
                             const EasyMoveIdentity& expected) {
    if (!(identity(fd) == expected)) {
        throw EasyMoveError::changed(path);
    }
    auto again = optionalIdentity(parentFd, name);
    if (!again) {
        throw EasyMoveError::changed(name);
    }
    if (!(*again == expected)) {
        throw EasyMoveError::changed(path);
    }
}

std::optional<Files::WalkFolder> Files::visit(int parentFd, const std::string& name, const std::string& key,
                                              const std::string& path, Walk& walk,
                                              const std::shared_ptr<PendingFiles>& siblings, size_t depth) {
    checkCancelled();
    if (walk.failed.load(std::memory_order_relaxed)) {
        throw WalkStopped{};
    }
    EasyMoveStore::validatePolicy(path, walk.exclusions);
    if (!utf8::isValid(name)) {
        throw EasyMoveError::unsafe("names that are not valid UTF-8 cannot be journaled: " + path);
    }
    auto found = optionalStatus(parentFd, name);
    if (!found) {
        throw EasyMoveError::changed(name);
    }
    const EasyMoveIdentity expected = found->identity;
    if (!expected.isRegularFile() && !expected.isFolder()) {
        throw EasyMoveError::unsafe(
            "symbolic links and special files must be moved separately in the file manager: " + path);
    }
    const bool top = key.empty();
    if (top) {
        walk.device = expected.device;
        walk.mount = found->mountID;
        walk.workers = workersFor();
        walk.rotational = walk.workers > 0 && m_layer.rotational(expected.device);
    } else if (found->mountRoot || expected.device != walk.device ||
               (walk.mount != 0 && found->mountID != 0 && found->mountID != walk.mount)) {
        throw EasyMoveError::unsafe("a mount point or another device lies inside the item: " + path);
    }
    // Files with the workers count as recorded: they are, unless the walk fails.
    if (walk.out.manifest.size() + walk.pending >= kMaximumEntries) {
        throw EasyMoveError::unsafe("more than 500,000 items; choose a smaller folder");
    }
    if (expected.isFolder() && depth >= static_cast<size_t>(kMaximumDepth)) {
        throw tooDeep();
    }
    if (expected.isRegularFile() && siblings && walk.workers > 0) {
        const bool pastInline = walk.inlineBytes >= kInlineBytes || walk.inlineFiles >= kInlineFiles;
        if (pastInline && workers(walk.workers).size() > 0) {
            handToWorkers(parentFd, name, key, path, expected, walk, siblings);
            return std::nullopt;
        }
        if (pastInline) {
            walk.workers = 0;  // the system started no thread: the walk digests every file itself
        } else {
            walk.inlineBytes += expected.size;
            ++walk.inlineFiles;
        }
    }
    UniqueFd fd(openItem(m_layer, parentFd, name, expected.isFolder()));
    if (!fd) {
        throw EasyMoveError::failedErrno("open " + path, errno);
    }
    const ItemStatus opened = status(fd.get());
    if (!(opened.identity == expected)) {
        throw EasyMoveError::changed(path);
    }
    walk.out.allocatedBytes += static_cast<int64_t>(opened.allocatedBytes);
    if (expected.isFolder()) {
        WalkFolder folder;
        folder.parentFd = parentFd;
        folder.name = name;
        folder.key = key;
        folder.path = path;
        folder.expected = expected;
        folder.children = names(fd.get());
        folder.fd = std::move(fd);
        return folder;
    }
    // Read as the workers read (see digestPending): another walk at the same
    // time may share the disk.
    const bool oneRead = expected.size <= static_cast<int64_t>(kChunk);
    std::mutex* disk = walk.rotational && !oneRead ? m_disk.get() : nullptr;
    const EasyMoveEntry entry{expected, digest(fd.get(), chunk(), disk)};
    requireUnchanged(parentFd, name, path, fd.get(), expected);
    walk.out.manifest.emplace(key, entry);
    return std::nullopt;
}

// A file's visit from its opening on (the status through the parent was
// read, and the file found regular, by the walk): the same steps as for a
// file the walk digests itself.
void Files::digestPending(int parentFd, PendingFile& file, char* buffer, std::mutex* disk) {
    UniqueFd fd(openItem(m_layer, parentFd, file.name, false));
    if (!fd) {
        throw EasyMoveError::failedErrno("open " + file.path, errno);
    }
    const ItemStatus opened = status(fd.get());
    if (!(opened.identity == file.expected)) {
        throw EasyMoveError::changed(file.path);
    }
    file.allocatedBytes = static_cast<int64_t>(opened.allocatedBytes);
    // A file of one read at most is read at once wherever it lies: the disk
    // seeks to it whoever reads it, and a few such reads at once let its
    // queue order them. Only the long runs of larger files would break each
    // other up.
    const bool oneRead = file.expected.size <= static_cast<int64_t>(kChunk);
    file.digest = digest(fd.get(), buffer, oneRead ? nullptr : disk);
    requireUnchanged(parentFd, file.name, file.path, fd.get(), file.expected);
}

void Files::leave(WalkFolder& folder, Walk& walk) {
    submitBatch(folder.fd.get(), walk, folder.pending);
    folder.pending->wait();
    folder.pending->rethrowFirstFailure();
    for (const auto& file : folder.pending->files) {
        walk.out.manifest.emplace(file->key, EasyMoveEntry{file->expected, file->digest});
        walk.out.allocatedBytes += file->allocatedBytes;
    }
    walk.pending -= folder.pending->files.size();
    requireUnchanged(folder.parentFd, folder.name, folder.path, folder.fd.get(), folder.expected);
    walk.out.manifest.emplace(folder.key, EasyMoveEntry{folder.expected, std::nullopt});
}

void Files::handToWorkers(int parentFd, const std::string& name, const std::string& key, const std::string& path,
                          const EasyMoveIdentity& expected, Walk& walk,
                          const std::shared_ptr<PendingFiles>& siblings) {
    auto file = std::make_unique<PendingFile>();
    file->name = name;
    file->key = key;
    file->path = path;
    file->expected = expected;
    siblings->batch.push_back(file.get());
    siblings->batchBytes += expected.size;
    {
        std::lock_guard guard(siblings->lock);
        siblings->files.push_back(std::move(file));
        ++siblings->running;
    }
    ++walk.pending;
    if (siblings->batchBytes >= kBatchBytes || siblings->batch.size() >= kBatchFiles) {
        submitBatch(parentFd, walk, siblings);
    }
}

void Files::submitBatch(int parentFd, Walk& walk, const std::shared_ptr<PendingFiles>& siblings) {
    if (siblings->batch.empty()) {
        return;
    }
    std::vector<PendingFile*> batch = std::move(siblings->batch);
    siblings->batch.clear();
    siblings->batchBytes = 0;
    // `parentFd` and `walk` last until the folder's files are done.
    std::atomic<bool>* failed = &walk.failed;
    std::mutex* disk = walk.rotational ? m_disk.get() : nullptr;
    workers(walk.workers).submit([this, parentFd, batch = std::move(batch), failed, disk, siblings](char* buffer) {
        for (PendingFile* file : batch) {
            try {
                digestPending(parentFd, *file, buffer, disk);
            } catch (...) {
                // The walk fails with this or an earlier failure: the rest
                // of the batch comes later in walk order and is not read.
                file->failure = std::current_exception();
                failed->store(true, std::memory_order_relaxed);
                break;
            }
        }
        siblings->finished(batch.size());
    });
}

}  // namespace diskcore::easymove
