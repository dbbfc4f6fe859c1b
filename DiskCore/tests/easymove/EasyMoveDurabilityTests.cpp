// SPDX-License-Identifier: MIT
// What a copy across volumes has written is on disk before anything relies
// on it: before its staging copy is renamed into place (the move's copy, and
// the restore's copy back), nothing it wrote is left unflushed, whether the
// copy is flushed item by item on every file system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "easymove/EasyMoveFixture.h"
#include "support/ErrorMessage.h"
#include "support/FaultyFileLayer.h"
#include "support/PrivateMounts.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

using Inode = std::pair<dev_t, ino_t>;

// Follows what the calls made dirty and what the flushes covered: an item
// created, written or given metadata, and a folder given a new name, stays
// unflushed until an fsync of it or a syncfs of its file system. At each
// rename of a staging copy (".Zizarer-…") into place, whatever is still
// unflushed on its file system, but for the folder the rename flushes, is
// noted. With `reportedType`, every file
// system reports that type (a network file system, say), for the copy's
// choice of how to flush. With `failingDevice`, every flush of an item on
// that device, or of its file system, fails as a disk that lost a write.
class FlushWatch final : public ForwardingFileLayer {
public:
    std::optional<long> reportedType;
    dev_t failingDevice = 0;
    std::vector<std::string> findings;
    int fileSystemFlushes = 0;
    int renamesChecked = 0;

    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        const int fd = ForwardingFileLayer::openAt(dirFd, name, flags, mode);
        if (fd >= 0 && (flags & O_CREAT)) {
            dirty(fd);
            dirty(dirFd);
        }
        return fd;
    }
    int mkdirAt(int dirFd, const std::string& name, mode_t mode) override {
        const int result = ForwardingFileLayer::mkdirAt(dirFd, name, mode);
        struct stat s {};
        if (result == 0 && ::fstatat(dirFd, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) == 0) {
            std::lock_guard guard(m_lock);
            m_unflushed.insert({s.st_dev, s.st_ino});
        }
        dirty(dirFd);
        return result;
    }
    int linkAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) override {
        dirty(toDirFd);
        return ForwardingFileLayer::linkAt(fromDirFd, from, toDirFd, to);
    }
    ssize_t write(int fd, const void* data, size_t size) override {
        dirty(fd);
        return ForwardingFileLayer::write(fd, data, size);
    }
    ssize_t writeAt(int fd, const void* data, size_t size, off_t offset) override {
        dirty(fd);
        return FileLayer::writeAt(fd, data, size, offset);
    }
    ssize_t copyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset, size_t size) override {
        dirty(to);
        return FileLayer::copyFileRange(from, fromOffset, to, toOffset, size);
    }
    int cloneFile(int from, int to) override {
        dirty(to);
        return FileLayer::cloneFile(from, to);
    }
    int truncate(int fd, off_t size) override {
        dirty(fd);
        return FileLayer::truncate(fd, size);
    }
    int changeOwner(int fd, uid_t owner, gid_t group) override {
        dirty(fd);
        return FileLayer::changeOwner(fd, owner, group);
    }
    int changeMode(int fd, mode_t mode) override {
        dirty(fd);
        return FileLayer::changeMode(fd, mode);
    }
    int setTimes(int fd, const struct timespec times[2]) override {
        dirty(fd);
        return FileLayer::setTimes(fd, times);
    }
    int setAttribute(int fd, const std::string& name, const void* value, size_t size) override {
        dirty(fd);
        return FileLayer::setAttribute(fd, name, value, size);
    }
    int fsync(int fd) override {
        if (failing(fd)) return -1;
        const int result = ForwardingFileLayer::fsync(fd);
        struct stat s {};
        if (result == 0 && ::fstat(fd, &s) == 0) {
            std::lock_guard guard(m_lock);
            m_unflushed.erase({s.st_dev, s.st_ino});
        }
        return result;
    }
    int syncFileSystem(int fd) override {
        if (failing(fd)) return -1;
        const int result = FileLayer::syncFileSystem(fd);
        struct stat s {};
        if (result == 0 && ::fstat(fd, &s) == 0) {
            std::lock_guard guard(m_lock);
            ++fileSystemFlushes;
            std::erase_if(m_unflushed, [&](const Inode& inode) { return inode.first == s.st_dev; });
        }
        return result;
    }
    int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                 unsigned flags) override {
        struct stat s {};
        if (from.rfind(".Zizarer-", 0) == 0 && ::fstat(fromDirFd, &s) == 0) {
            std::lock_guard guard(m_lock);
            ++renamesChecked;
            // The folder holding the stage is flushed by the rename itself.
            const auto left = std::count_if(m_unflushed.begin(), m_unflushed.end(), [&](const Inode& inode) {
                return inode.first == s.st_dev && inode != Inode{s.st_dev, s.st_ino};
            });
            if (left > 0) findings.push_back(from + " with " + std::to_string(left) + " items unflushed");
        }
        return ForwardingFileLayer::renameAt(fromDirFd, from, toDirFd, to, flags);
    }
    int fileSystemType(int fd, struct statfs& status) override {
        const int result = FileLayer::fileSystemType(fd, status);
        if (result == 0 && reportedType) status.f_type = *reportedType;
        return result;
    }

private:
    bool failing(int fd) {
        struct stat s {};
        if (failingDevice == 0 || ::fstat(fd, &s) != 0 || s.st_dev != failingDevice) return false;
        errno = EIO;
        return true;
    }
    void dirty(int fd) {
        struct stat s {};
        if (::fstat(fd, &s) == 0) {
            std::lock_guard guard(m_lock);
            m_unflushed.insert({s.st_dev, s.st_ino});
        }
    }

    std::mutex m_lock;
    std::set<Inode> m_unflushed;
};

// Runs `body` with a test folder on a tmpfs holding the fixture tree at
// src/tree and a second tmpfs at "dst", or answers nullopt.
using FixtureFiles = std::map<std::string, std::string>;

std::optional<std::string> withTreeAndSecondVolume(
    const std::function<std::string(const TempDir&, const FixtureFiles&)>& body) {
    return inPrivateMountNamespace([&] {
        TempDir base;
        mountTmpfs(base.root());
        DetachedOnExit detachedBase(base.root());
        TempDir dir(base.root());
        const auto files = makeTree(dir, "src/tree");
        dir.mkdir("dst");
        mountTmpfs(dir.path("dst"));
        DetachedOnExit detached(dir.path("dst"));
        return body(dir, files);
    });
}

// The file systems the flush tests run on: a local one, and one that says it
// is a network file system.
struct FlushedFileSystem {
    const char* what;
    std::optional<long> reportedType;
};
constexpr FlushedFileSystem kFlushedFileSystems[] = {
    {"tmpfs", std::nullopt},
    {"a network file system", 0x6969},  // NFS
};

}  // namespace

TEST(EasyMoveDurability, ACopyIsOnDiskBeforeItIsRenamedIntoPlace) {
    // Every file system, local or not, gets an fsync of each copied item.
    for (const FlushedFileSystem& c : kFlushedFileSystems) {
        auto seen = withTreeAndSecondVolume([&](const TempDir& dir, const FixtureFiles& files) -> std::string {
            FlushWatch layer;
            layer.reportedType = c.reportedType;
            auto store = quietStore(dir, layer);
            const EasyMoveRecord moved = store.execute(store.prepare(request(dir, "src/tree")));
            std::string out = std::string(EasyMoveRecord::phaseName(moved.phase)) +
                              treeDifference(dir.path("dst/tree"), files);
            const EasyMoveRecord restored = store.rollback(moved.id());
            out += std::string("|") + EasyMoveRecord::phaseName(restored.phase).data() +
                   treeDifference(dir.path("src/tree"), files);
            out += "|" + std::to_string(layer.renamesChecked) + " renames checked";
            for (const std::string& finding : layer.findings) out += "|" + finding;
            out += layer.fileSystemFlushes > 0 ? "|as a whole" : "|item by item";
            return out;
        });
        if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
        EXPECT_EQ(*seen, std::string("completed|restored|2 renames checked|item by item")) << c.what;
    }
}

// A copy whose flush fails is not on disk: the move stops in phase copying
// with the flush's error, the staging copy is not renamed into place, and
// the source is untouched; a restore then brings everything back.
TEST(EasyMoveDurability, AFailedFlushOfTheCopyStopsTheMoveBeforeTheCopyIsUsed) {
    for (const FlushedFileSystem& c : kFlushedFileSystems) {
        auto seen = withTreeAndSecondVolume([&](const TempDir& dir, const FixtureFiles& files) -> std::string {
            struct stat destination {};
            ::stat(dir.path("dst").c_str(), &destination);
            FlushWatch layer;
            layer.reportedType = c.reportedType;
            layer.failingDevice = destination.st_dev;
            auto store = quietStore(dir, layer);
            const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
            std::string out = errorMessage([&] { store.execute(plan); });
            out += std::string("|") + EasyMoveRecord::phaseName(store.history().at(0).phase).data();
            if (standsAt(dir.path("dst/tree"))) out += "|the copy stands at the destination";
            out += treeDifference(dir.path("src/tree"), files);
            layer.failingDevice = 0;
            const EasyMoveRecord restored = store.rollback(plan.id);
            return out + "|" + EasyMoveRecord::phaseName(restored.phase).data() +
                   treeDifference(dir.path("src/tree"), files);
        });
        if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
        EXPECT_EQ(*seen,
                  "Easy Move stopped: copy destination file: Input/output error. Open move history to recover or "
                  "restore.|copying|restored")
            << c.what;
    }
}

namespace {

// On the destination's device: which items each folder was given (made in
// it, or linked into it), and every flush in the order it started and
// ended, with the name its descriptor was opened under. Each flush there
// takes a moment (so that a copy runs ahead of its flushes); the one of the
// item named `failFlushOf` takes longer and fails as a disk that lost a
// write, and creating a file named `failCreateOf` fails for want of space.
class FlushOrder final : public ForwardingFileLayer {
public:
    struct Event {
        bool start;
        Inode item;
        std::string name;
        bool flushed;
    };
    dev_t device = 0;
    std::string failFlushOf;
    std::string failCreateOf;
    std::map<Inode, std::set<Inode>> children;
    std::vector<Event> events;

    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        if ((flags & O_CREAT) && name == failCreateOf && on(dirFd)) {
            errno = ENOSPC;
            return -1;
        }
        const int fd = ForwardingFileLayer::openAt(dirFd, name, flags, mode);
        if (fd >= 0 && on(fd)) {
            std::lock_guard guard(m_lock);
            m_names[fd] = name;
            if (flags & O_CREAT) children[inode(dirFd)].insert(inode(fd));
        }
        return fd;
    }
    int mkdirAt(int dirFd, const std::string& name, mode_t mode) override {
        const int result = ForwardingFileLayer::mkdirAt(dirFd, name, mode);
        if (result == 0) given(dirFd, name);
        return result;
    }
    int linkAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to) override {
        const int result = ForwardingFileLayer::linkAt(fromDirFd, from, toDirFd, to);
        if (result == 0) given(toDirFd, to);
        return result;
    }
    int fsync(int fd) override {
        if (!on(fd)) return ForwardingFileLayer::fsync(fd);
        std::string name;
        {
            std::lock_guard guard(m_lock);
            name = m_names[fd];
            events.push_back({true, inode(fd), name, false});
        }
        const bool fail = name == failFlushOf;
        std::this_thread::sleep_for(std::chrono::milliseconds(fail ? 20 : 1));
        const int result = fail ? -1 : ForwardingFileLayer::fsync(fd);
        const int error = fail ? EIO : errno;
        {
            std::lock_guard guard(m_lock);
            events.push_back({false, inode(fd), name, result == 0});
        }
        errno = error;
        return result;
    }

    // The names of the folders flushed among `watched`, in the order of
    // their flushes.
    std::string flushedFolders(const std::set<std::string>& watched) const {
        std::string out;
        for (const Event& e : events) {
            if (!e.start && e.flushed && watched.count(e.name)) out += " flushed " + e.name;
        }
        return out;
    }

private:
    static Inode inode(int fd) {
        struct stat s {};
        ::fstat(fd, &s);
        return {s.st_dev, s.st_ino};
    }
    bool on(int fd) {
        struct stat s {};
        return ::fstat(fd, &s) == 0 && s.st_dev == device;
    }
    void given(int dirFd, const std::string& name) {
        struct stat s {};
        if (!on(dirFd) || ::fstatat(dirFd, name.c_str(), &s, AT_SYMLINK_NOFOLLOW) != 0) return;
        std::lock_guard guard(m_lock);
        children[inode(dirFd)].insert({s.st_dev, s.st_ino});
    }

    std::mutex m_lock;
    std::map<int, std::string> m_names;
};

// The fixture tree with a folder "many" of 100 files (f000 … f099) and,
// after them, its folder "inner" of 20 (g00 … g19): more than a copy keeps
// waiting for their flushes at once.
FixtureFiles makeWideTree(const TempDir& dir) {
    FixtureFiles files = makeTree(dir, "src/tree");
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "many/f%03d", i);
        dir.write(std::string("src/tree/") + name, name);
        files[name] = name;
    }
    for (int i = 0; i < 20; ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "many/inner/g%02d", i);
        dir.write(std::string("src/tree/") + name, name);
        files[name] = name;
    }
    return files;
}

std::optional<std::string> withWideTreeAndSecondVolume(
    const std::function<std::string(const TempDir&, const FixtureFiles&, dev_t)>& body) {
    return inPrivateMountNamespace([&] {
        TempDir base;
        mountTmpfs(base.root());
        DetachedOnExit detachedBase(base.root());
        TempDir dir(base.root());
        const auto files = makeWideTree(dir);
        dir.mkdir("dst");
        mountTmpfs(dir.path("dst"));
        DetachedOnExit detached(dir.path("dst"));
        struct stat destination {};
        ::stat(dir.path("dst").c_str(), &destination);
        return body(dir, files, destination.st_dev);
    });
}

}  // namespace

// While the flushes of a copy run behind it, each copied item still gets its
// own flush, once, and a folder's flush starts only after the flushes of
// everything in it (a second name of a file included) have succeeded.
TEST(EasyMoveDurability, EachFolderIsFlushedOnlyAfterEverythingInIt) {
    auto seen = withWideTreeAndSecondVolume([](const TempDir& dir, const FixtureFiles& files, dev_t device) {
        FlushOrder layer;
        layer.device = device;
        auto store = quietStore(dir, layer);
        const EasyMoveRecord moved = store.execute(store.prepare(request(dir, "src/tree")));
        std::string out = std::string(EasyMoveRecord::phaseName(moved.phase)) +
                          treeDifference(dir.path("dst/tree"), files);
        std::map<Inode, int> flushes;
        std::set<Inode> flushed;
        for (const FlushOrder::Event& e : layer.events) {
            if (e.start) {
                ++flushes[e.item];
                auto given = layer.children.find(e.item);
                if (given == layer.children.end()) continue;
                for (const Inode& child : given->second) {
                    if (!flushed.count(child)) out += "|" + e.name + " flushed before one of its items";
                }
            } else if (e.flushed) {
                flushed.insert(e.item);
            }
        }
        // Every item made on the destination: the stage and all below it.
        std::set<Inode> made;
        for (const auto& [folder, items] : layer.children) made.insert(items.begin(), items.end());
        for (const Inode& item : made) {
            if (flushes[item] != 1) out += "|an item flushed " + std::to_string(flushes[item]) + " times";
        }
        // The copy's files and folders, the second name of a.txt not among
        // them, and the destination folder after the rename.
        return out + "|" + std::to_string(made.size()) + " items, " + std::to_string(layer.events.size() / 2) +
               " flushes";
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "completed|130 items, 131 flushes");
}

// A flush that fails while later items are already copied, or flushing,
// stops the copy with that flush's error, as a copy flushing item by item
// would have, even when a later step fails too; no folder holding the lost
// write is flushed, the copy is never renamed into place, the original is
// untouched, and a restore brings everything back.
TEST(EasyMoveDurability, AFlushFailingBehindTheCopyStopsTheMoveWithItsOwnError) {
    const std::string stopped = "Easy Move stopped: ";
    const std::string recover = ". Open move history to recover or restore.|copying|restored";
    struct Case {
        const char* what;
        const char* failFlushOf;
        const char* failCreateOf;
        std::string expected;
    } cases[] = {
        {"a file's flush", "f050", "", stopped + "copy destination file: Input/output error" + recover},
        {"a file's flush, then a later file's creation", "f050", "g05",
         stopped + "copy destination file: Input/output error" + recover},
        {"a folder's flush", "inner", "", stopped + "sync destination folder: Input/output error" + recover},
        {"a file's creation alone", "", "g05", stopped + "create destination file: No space left on device" + recover},
    };
    for (const Case& c : cases) {
        auto seen = withWideTreeAndSecondVolume([&](const TempDir& dir, const FixtureFiles& files, dev_t device) {
            FlushOrder layer;
            layer.device = device;
            layer.failFlushOf = c.failFlushOf;
            layer.failCreateOf = c.failCreateOf;
            auto store = quietStore(dir, layer);
            const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
            std::string out = errorMessage([&] { store.execute(plan); });
            const EasyMoveRecord stoppedAt = store.history().at(0);
            const std::string stage = std::filesystem::path(stoppedAt.destinationStage()).filename();
            out += layer.flushedFolders({"many", stage});
            out += std::string("|") + EasyMoveRecord::phaseName(stoppedAt.phase).data();
            if (standsAt(dir.path("dst/tree"))) out += "|the copy stands at the destination";
            out += treeDifference(dir.path("src/tree"), files);
            layer.failFlushOf.clear();
            layer.failCreateOf.clear();
            const EasyMoveRecord restored = store.rollback(plan.id);
            return out + "|" + EasyMoveRecord::phaseName(restored.phase).data() +
                   treeDifference(dir.path("src/tree"), files);
        });
        if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
        EXPECT_EQ(*seen, c.expected) << c.what;
    }
}
