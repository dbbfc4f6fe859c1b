// SPDX-License-Identifier: MIT
// What a copy across volumes has written is on disk before anything relies
// on it: before its staging copy is renamed into place (the move's copy, and
// the restore's copy back), nothing it wrote is left unflushed, whether the
// copy is flushed item by item on every file system.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <set>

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
