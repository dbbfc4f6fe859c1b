// SPDX-License-Identifier: MIT
// The manifest walk over trees of many files, whose digests are computed on
// several threads: each digest belongs to its own file, the walk reports the
// problem a walk through the items one by one meets first, a cancelled walk
// stops, and on a rotational disk only one thread at a time reads from it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "easymove/EasyMoveFixture.h"
#include "support/ChildRun.h"
#include "support/ErrorMessage.h"
#include "support/FaultyFileLayer.h"
#include "support/PrivateMounts.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

EasyMoveDigest sha256(const std::string& content) {
    EasyMoveDigest out{};
    unsigned size = 0;
    EVP_Digest(content.data(), content.size(), out.data(), &size, EVP_sha256(), nullptr);
    return out;
}

// Runs `body` with a test folder on a tmpfs of its own, or answers nullopt.
std::optional<std::string> onTmpfs(const std::function<std::string(const TempDir&)>& body) {
    return inPrivateMountNamespace([&] {
        TempDir base;
        mountTmpfs(base.root());
        DetachedOnExit detached(base.root());
        TempDir dir(base.root());
        dir.mkdir("dst");
        return body(dir);
    });
}

// Appends a byte to each file of `victims` (its name, and its path below
// `folder`) while it is first read, as the owner's tool writing meanwhile,
// so that its walk finds it changed; optionally cancels `cancel` at the
// read numbered `cancelAt`. Notes whether a read ran on a thread other than
// the one that made the layer. Reads may come from several threads.
struct ChangingWhileRead : ForwardingFileLayer {
    std::string folder;
    std::map<std::string, std::string> victims;
    std::optional<CancellationToken> cancel;
    int cancelAt = 0;
    std::atomic<bool> readElsewhere = false;

    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        const int fd = ForwardingFileLayer::openAt(dirFd, name, flags, mode);
        std::lock_guard guard(m_lock);
        if (fd >= 0) m_opened[fd] = name;
        return fd;
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        if (std::this_thread::get_id() != m_maker) readElsewhere = true;
        {
            std::lock_guard guard(m_lock);
            if (cancel && ++m_reads == cancelAt) cancel->cancel();
            const auto name = m_opened.find(fd);
            const auto victim = name == m_opened.end() ? victims.end() : victims.find(name->second);
            if (victim != victims.end()) {
                const int out = ::open((folder + "/" + victim->second).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                (void)!::write(out, "!", 1);
                ::close(out);
                victims.erase(victim);
            }
        }
        return ForwardingFileLayer::read(fd, buffer, size);
    }

private:
    std::thread::id m_maker = std::this_thread::get_id();
    std::mutex m_lock;
    std::map<int, std::string> m_opened;
    int m_reads = 0;
};

// Whether this process may run on more than one processor: only then does a
// walk digest on threads of its own.
bool severalProcessors() {
    cpu_set_t set;
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
}

// A folder "0" of 70 small files that a walk of src/tree meets first: the
// walk digests its first files itself and hands the rest to its threads.
void firstFiles(const TempDir& dir) {
    for (int i = 0; i < 70; ++i) dir.write("src/tree/0/f" + std::to_string(i), "first " + std::to_string(i));
}

}  // namespace

// Several folders of many small files, a few larger ones, a nested folder
// and an empty file: every key carries the digest of its own contents.
TEST(EasyMoveWalk, EveryFileOfALargeTreeCarriesTheDigestOfItsOwnContents) {
    auto seen = onTmpfs([](const TempDir& dir) -> std::string {
        std::map<std::string, std::string> files;
        auto add = [&](const std::string& key, std::string content) {
            dir.write("src/tree/" + key, content);
            files[key] = std::move(content);
        };
        for (int folder = 0; folder < 3; ++folder) {
            for (int i = 0; i < 70; ++i) {
                add("f" + std::to_string(folder) + "/n" + std::to_string(i), std::string(100 + i * folder, char('a' + i % 26)));
            }
        }
        for (int i = 0; i < 3; ++i) {
            std::string big(1536 * 1024 + i, '\0');
            for (size_t j = 0; j < big.size(); j += 4096) big[j] = char(i + j / 4096);
            add("large/b" + std::to_string(i), std::move(big));
        }
        add("f1/deep/inner/x", "inner");
        add("empty", "");
        ChangingWhileRead layer;
        auto store = quietStore(dir, layer);
        const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
        std::string out;
        if (layer.readElsewhere != severalProcessors()) out += " threads not as expected";
        int64_t bytes = 0;
        for (const auto& [key, content] : files) {
            auto entry = plan.manifest.find(key);
            if (entry == plan.manifest.end()) {
                out += " missing " + key;
            } else if (entry->second.digest != sha256(content) ||
                       entry->second.identity.size != int64_t(content.size())) {
                out += " wrong " + key;
            }
            bytes += int64_t(content.size());
        }
        const size_t folders = 1 + 3 + 1 + 2;  // the top, f0-f2, large, deep and inner
        if (plan.manifest.size() != files.size() + folders) out += " " + std::to_string(plan.manifest.size()) + " keys";
        if (plan.bytes != bytes) out += " bytes " + std::to_string(plan.bytes);
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "");
}

// Whatever the threads finish first, the walk fails with the problem that
// comes first in the order of the walk.
TEST(EasyMoveWalk, TheProblemFirstInWalkOrderIsTheOneReported) {
    const std::string changed = " changed after review. Nothing will be overwritten; review it again.";
    const std::string link = "Cannot move this item: symbolic links and special files must be moved separately in "
                             "the file manager: @/src/tree/";
    struct Case {
        const char* what;
        const char* link;                   // a symbolic link's name in the tree, or none
        std::vector<std::string> changing;  // files changed while they are read
        std::string expected;
    } cases[] = {
        {"a file changed while read, a link after it", "z-link", {"a.txt"}, "@/src/tree/a.txt" + changed},
        {"a file at the top changed while the walk is below it", nullptr, {"b.txt"}, "@/src/tree/b.txt" + changed},
        {"two files changed", nullptr, {"m/n7", "b.txt"}, "@/src/tree/b.txt" + changed},
        {"a file in a folder changed, a link after the folder", "z-link", {"m/n3"}, "@/src/tree/m/n3" + changed},
        {"a link before a changed file", "A-link", {"a.txt"}, link + "A-link"},
    };
    for (const Case& c : cases) {
        auto seen = onTmpfs([&](const TempDir& dir) -> std::string {
            firstFiles(dir);
            dir.write("src/tree/a.txt", "alpha");
            dir.write("src/tree/b.txt", "beta");
            for (int i = 0; i < 150; ++i) dir.write("src/tree/m/n" + std::to_string(i), std::string(2000, 'm'));
            if (c.link) dir.symlink("a.txt", std::string("src/tree/") + c.link);
            ChangingWhileRead layer;
            layer.folder = dir.path("src/tree");
            for (const std::string& path : c.changing) {
                layer.victims[path.substr(path.rfind('/') + 1)] = path;
            }
            auto store = quietStore(dir, layer);
            std::string message = errorMessage([&] { store.prepare(request(dir, "src/tree")); });
            for (size_t at; (at = message.find(dir.root())) != std::string::npos;) {
                message.replace(at, dir.root().size(), "@");
            }
            return message + (layer.readElsewhere != severalProcessors() ? " (threads not as expected)" : "");
        });
        if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
        EXPECT_EQ(*seen, c.expected) << c.what;
    }
}

// A walk cancelled while its threads hold files stops with the
// cancellation.
TEST(EasyMoveWalk, ACancelledWalkStops) {
    auto seen = onTmpfs([](const TempDir& dir) -> std::string {
        firstFiles(dir);
        for (int i = 0; i < 300; ++i) dir.write("src/tree/m" + std::to_string(i % 3) + "/n" + std::to_string(i), "x");
        CancellationToken token;
        ChangingWhileRead layer;
        layer.cancel = token;
        layer.cancelAt = 150;  // each small file is read twice: the 75th file, one for the threads
        auto store = quietStore(dir, layer);
        std::string out;
        try {
            store.prepare(request(dir, "src/tree"), token);
            out = "finished";
        } catch (const CancelledError&) {
            out = "cancelled";
        }
        return out + (layer.readElsewhere != severalProcessors() ? " (threads not as expected)" : "");
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "cancelled");
}

// On a rotational disk the threads read at once only what the page cache
// holds; a file that must come from the disk (here: all of it but its first
// 4 KiB) is read by one thread at a time, from where the cached part ended.
// So too when a move across volumes digests its copy while it checks the
// original again, both at once.
TEST(EasyMoveWalk, OnARotationalDiskWhatMustComeFromTheDiskIsReadByOneThreadAtATime) {
    // Every device is rotational; the files named c* are cached for their
    // first 4 KiB only, and a read of the rest takes a moment.
    struct ColdFiles : ForwardingFileLayer {
        std::mutex lock;
        std::map<int, std::string> opened;
        std::set<int> started;
        std::atomic<int> inside = 0;
        std::atomic<int> most = 0;
        std::atomic<int> fromCache = 0;

        bool cold(int fd) {
            std::lock_guard guard(lock);
            const auto name = opened.find(fd);
            return name != opened.end() && name->second.rfind('c', 0) == 0;
        }
        int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
            const int fd = ForwardingFileLayer::openAt(dirFd, name, flags, mode);
            std::lock_guard guard(lock);
            if (fd >= 0) {
                opened[fd] = name;
                started.erase(fd);
            }
            return fd;
        }
        bool rotational(uint64_t) override { return true; }
        ssize_t readCached(int fd, void* buffer, size_t size) override {
            ++fromCache;
            if (!cold(fd)) return FileLayer::readCached(fd, buffer, size);
            {
                std::lock_guard guard(lock);
                if (!started.insert(fd).second) {
                    errno = EAGAIN;
                    return -1;
                }
            }
            return ForwardingFileLayer::read(fd, buffer, std::min<size_t>(size, 4096));
        }
        ssize_t read(int fd, void* buffer, size_t size) override {
            if (!cold(fd)) return ForwardingFileLayer::read(fd, buffer, size);
            const int now = ++inside;
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const ssize_t n = ForwardingFileLayer::read(fd, buffer, size);
            --inside;
            return n;
        }
    };
    auto seen = onTmpfs([](const TempDir& dir) -> std::string {
        firstFiles(dir);
        std::map<std::string, std::string> files;
        for (int i = 0; i < 6; ++i) {
            std::string content((1 << 20) + 100000, '\0');
            for (size_t j = 0; j < content.size(); j += 512) content[j] = char(i * 31 + j / 512);
            files["c/c" + std::to_string(i)] = content;
        }
        for (int i = 0; i < 50; ++i) files["w/w" + std::to_string(i)] = "warm " + std::to_string(i);
        for (const auto& [key, content] : files) dir.write("src/tree/" + key, content);
        ColdFiles layer;
        auto store = quietStore(dir, layer);
        const EasyMovePlan plan = store.prepare(request(dir, "src/tree"));
        std::string out;
        for (const auto& [key, content] : files) {
            if (plan.manifest.at(key).digest != sha256(content)) out += " wrong " + key;
        }
        if (layer.most > 1) out += " " + std::to_string(layer.most.load()) + " threads read from the disk at once";
        if ((layer.fromCache > 0) != severalProcessors()) out += " the page cache was not read as expected";
        mountTmpfs(dir.path("dst"));
        DetachedOnExit detached(dir.path("dst"));
        const EasyMoveRecord moved = store.execute(store.prepare(request(dir, "src/tree")));
        if (!moved.plan.copyRequired) out += " not moved across volumes";
        if (treeDifference(dir.path("dst/tree"), files) != "") out += " not moved whole";
        if (layer.most > 1) out += " moving: " + std::to_string(layer.most.load()) + " threads read at once";
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "");
}

// A process the system lets start only a few threads, or none: the walk
// digests on the threads that started, or alone, and the move completes
// with every digest its file's own.
TEST(EasyMoveWalk, AWalkGoesOnWithTheDigestThreadsTheSystemGives) {
    for (int extra : {0, 1, 3}) {
        TempDir dir;
        std::map<std::string, std::string> files;
        for (int i = 0; i < 210; ++i) {
            const std::string key = "f" + std::to_string(i % 3) + "/n" + std::to_string(i);
            files[key] = std::string(100 + i, char('a' + i % 26));
            dir.write("src/tree/" + key, files[key]);
        }
        dir.mkdir("dst");
        lendToThreadLimitedUser(dir.root());
        auto answer = withThreadLimit(
            extra,
            [&] {
                auto store = quietStore(dir);
                const EasyMoveRecord record = store.execute(store.prepare(request(dir, "src/tree")));
                std::string out = std::string(EasyMoveRecord::phaseName(record.phase));
                for (const auto& [key, content] : files) {
                    const auto entry = record.plan.manifest.find(key);
                    if (entry == record.plan.manifest.end() || entry->second.digest != sha256(content)) {
                        out += " wrong " + key;
                    }
                }
                return out + ", " + std::to_string(record.plan.manifest.size()) + " keys" +
                       treeDifference(dir.path("dst/tree"), files);
            },
            60);
        if (!answer) GTEST_SKIP() << "limiting threads needs root";
        EXPECT_EQ(*answer, "completed, " + std::to_string(files.size() + 4) + " keys") << extra << " threads";
    }
}

// Trees deeper than any stack or descriptor table would hold one level each,
// walked with the usual 1,024 open files and a small stack, as on a pool
// worker: a chain nested past the engine's depth is refused when planning,
// and a restore staging copy that deep is kept, never walked into; a chain
// just within it moves to another volume and back.
TEST(EasyMoveWalk, DeepTreesAreRefusedOrMovedWithFewDescriptorsAndASmallStack) {
    constexpr int kOpenFiles = 1024;  // the usual limit
    constexpr size_t kStack = 256 * 1024;
    const std::string tooDeep =
        "Cannot move this item: folders nested 128 levels deep or more; choose a smaller folder";
    struct Case {
        const char* what;
        int depth;  // of the chain in the moved tree
        bool deepStage;  // a chain of 20,000 stands at the restore's staging name
        std::string expected;
    } cases[] = {
        {"20,000 deep", 20000, false, tooDeep + "|nothing moved"},
        {"10,000 deep", 10000, false, tooDeep + "|nothing moved"},
        {"127 deep", 127, false, tooDeep + "|nothing moved"},
        {"126 deep", 126, false, "completed|restored|"},
        {"a staging copy 20,000 deep", 1, true,
         "completed|Easy Move stopped: a restore staging copy that this restore did not make stands at "
         "@/src/.Zizarer-restore-ID; move it out of the way and restore again. Open move history to recover or "
         "restore.|"},
    };
    for (const Case& c : cases) {
        auto seen = onTmpfs([&](const TempDir& dir) -> std::string {
            mountTmpfs(dir.path("dst"));
            DetachedOnExit detached(dir.path("dst"));
            const auto files = makeTree(dir, "src/tree", true);
            DeepChain chain(dir.path("src/tree"), "chain", c.depth);
            std::string out = withFewResources(
                [&]() -> std::string {
                    auto store = quietStore(dir);
                    std::string text;
                    std::string id;
                    std::optional<DeepChain> stage;
                    try {
                        const EasyMoveRecord moved = store.execute(store.prepare(request(dir, "src/tree")));
                        id = moved.id().text();
                        text = std::string(EasyMoveRecord::phaseName(moved.phase)) + "|";
                        if (c.deepStage) stage.emplace(dir.path("src"), ".Zizarer-restore-" + id, 20000);
                        text += std::string(EasyMoveRecord::phaseName(store.rollback(moved.id()).phase)) + "|";
                    } catch (const EngineError& error) {
                        text += error.message() + "|" + (store.history().empty() ? "nothing moved" : "");
                    }
                    for (size_t at; !id.empty() && (at = text.find(id)) != std::string::npos;) {
                        text.replace(at, id.size(), "ID");
                    }
                    return text;
                },
                kOpenFiles, kStack);
            for (size_t at; (at = out.find(dir.root())) != std::string::npos;) out.replace(at, dir.root().size(), "@");
            return out + treeDifference(dir.path("src/tree"), files);
        });
        if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
        EXPECT_EQ(*seen, c.expected) << c.what;
    }
}
