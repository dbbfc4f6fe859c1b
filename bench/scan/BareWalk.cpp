// SPDX-License-Identifier: MIT
// bare_walk ROOT [THREADS]
//
// The least a parallel size walk can do: getdents64 + fstatat per entry on
// THREADS threads, summing st_blocks × 512 over non-directories with each
// (device, inode) of a multiply linked file charged once and symbolic links
// counted as 0, staying on ROOT's device. Prints one JSON line.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"

namespace {

// Walks a folder tree with a pool of threads that share one stack of folder paths. Each worker
// pops a path, has read() total that folder's entries and collect its subfolders, and pushes those
// back for any thread to take. `lock` guards the stack and `busy`, `linkLock` guards the set of
// files already charged, and the totals are atomic. The device, the root's own entry and the first
// job must be set before the workers start, because an empty stack with nobody busy means the end.
struct Walk {
    dev_t device = 0;
    std::mutex lock;
    std::condition_variable wake;
    std::vector<std::string> jobs;
    size_t busy = 0;
    std::atomic<uint64_t> entries{0};
    std::atomic<uint64_t> allocated{0};
    std::mutex linkLock;
    std::set<std::pair<dev_t, ino_t>> linked;

    void worker() {
        std::vector<char> buffer(65536);
        std::vector<std::string> found;
        while (true) {
            std::string dir;
            {
                std::unique_lock guard(lock);
                // An empty stack alone is no reason to stop, since a busy worker may still add
                // folders. When the wait ends with no job left, `busy` is 0 and nothing more can
                // arrive.
                wake.wait(guard, [&] { return !jobs.empty() || busy == 0; });
                if (jobs.empty()) {
                    return;
                }
                dir = std::move(jobs.back());
                jobs.pop_back();
                ++busy;
            }
            found.clear();
            read(dir, buffer, found);
            {
                // Lowering `busy` and pushing the new folders happen under one lock. Otherwise
                // another worker could see an empty stack with nobody busy and leave while folders
                // were still waiting in `found`.
                std::lock_guard guard(lock);
                --busy;
                for (auto& f : found) jobs.push_back(std::move(f));
            }
            // Needed even when no folder was found: after the last job the sleeping workers must
            // wake to see that the walk is over.
            wake.notify_all();
        }
    }

    void read(const std::string& dir, std::vector<char>& buffer, std::vector<std::string>& found) {
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // A folder that cannot be opened adds nothing below itself; its own entry was already
        // counted while its parent was read.
        if (fd < 0) return;
        uint64_t localEntries = 0, localBytes = 0;
        while (true) {
            long n = ::syscall(SYS_getdents64, fd, buffer.data(), buffer.size());
            // 0 is the end of the folder and a negative value an error. Either way, what was read
            // so far still counts.
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                auto* d = reinterpret_cast<struct dirent64*>(buffer.data() + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                if (!std::strcmp(name, ".") || !std::strcmp(name, "..")) continue;
                struct stat st;
                if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                // An entry on another device, such as a mount point, is neither counted nor
                // entered.
                if (st.st_dev != device) continue;
                ++localEntries;
                if (S_ISDIR(st.st_mode)) {
                    std::string child = dir;
                    // Avoids a double slash below the root folder: "/" and "usr" give "/usr",
                    // while "/data" and "usr" give "/data/usr".
                    if (child.back() != '/') child.push_back('/');
                    child.append(name);
                    found.push_back(std::move(child));
                } else if (!S_ISLNK(st.st_mode)) {
                    if (st.st_nlink > 1) {
                        std::lock_guard guard(linkLock);
                        // Only the first sighting of a multiply linked file is charged. Two names
                        // of a file with 8 blocks add 2 entries but 4096 bytes once.
                        if (!linked.insert({st.st_dev, st.st_ino}).second) continue;
                    }
                    localBytes += static_cast<uint64_t>(st.st_blocks) * 512;
                }
            }
        }
        ::close(fd);
        // The shared totals are touched once per folder instead of once per entry, which keeps the
        // threads from contending for them.
        entries += localEntries;
        allocated += localBytes;
    }
};

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: bare_walk ROOT [THREADS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bare_walk ROOT [THREADS]\n");
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    std::string root = values.existing("ROOT", argv[1], diskcore::cli::PathKind::folder);
    int threads = argc > 2 ? static_cast<int>(values.whole("THREADS", argv[2], 1, 1024)) : 4;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    struct stat st;
    if (::lstat(root.c_str(), &st) != 0) {
        std::fprintf(stderr, "%s: %s\n", root.c_str(), std::strerror(errno));
        return 1;
    }
    Walk walk;
    walk.device = st.st_dev;
    // The root is nobody's child in this walk, so read() would never count it.
    walk.entries = 1;
    walk.jobs.push_back(root);
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) pool.emplace_back([&] { walk.worker(); });
    // `walk` lives on this stack and the threads use it by reference, so all must be joined before
    // the totals are read. The time includes starting and joining them.
    for (auto& t : pool) t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("{\"entries\":%llu,\"allocatedBytes\":%llu,\"seconds\":%.6f,\"threads\":%d}\n",
                static_cast<unsigned long long>(walk.entries.load()),
                static_cast<unsigned long long>(walk.allocated.load()), seconds, threads);
    return 0;
}
