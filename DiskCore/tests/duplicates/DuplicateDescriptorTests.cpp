// SPDX-License-Identifier: MIT
// The search reads each file through one descriptor checked with fstat: what
// the per-path status calls used to catch (a file swapped, touched, grown or
// replaced by a link between the scan, the selection and the reads) is still
// caught, and the groups are those of plain content equality.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/duplicates/DuplicateFinder.h"
#include "support/DuplicateSearchFixture.h"
#include "support/FaultyFileLayer.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::TempDir;

namespace {

// Counts the path status calls, and the opens and reads of each file; runs
// `beforeOpen` (with the path and how often it was opened before) ahead of
// each open.
class CallLog : public test::ForwardingFileLayer {
public:
    std::function<void(const std::string& path, int earlierOpens)> beforeOpen;

    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        int earlier = 0;
        {
            std::lock_guard lock(m_mutex);
            earlier = m_opens[name]++;
        }
        if (beforeOpen) {
            beforeOpen(name, earlier);
        }
        const int fd = ForwardingFileLayer::openAt(dirFd, name, flags, mode);
        std::lock_guard lock(m_mutex);
        if (fd >= 0) {
            m_names[fd] = name;
            ++m_opened[name];
        }
        return fd;
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        const ssize_t got = ForwardingFileLayer::read(fd, buffer, size);
        std::lock_guard lock(m_mutex);
        ++m_reads[m_names[fd]];
        return got;
    }
    int statAt(int dirFd, const std::string& name, struct stat& status) override {
        std::lock_guard lock(m_mutex);
        ++m_pathStats;
        return ForwardingFileLayer::statAt(dirFd, name, status);
    }

    int pathStats() const {
        std::lock_guard lock(m_mutex);
        return m_pathStats;
    }
    int opened(const std::string& path) const { return count(m_opened, path); }
    int reads(const std::string& path) const { return count(m_reads, path); }

private:
    int count(const std::map<std::string, int>& counts, const std::string& path) const {
        std::lock_guard lock(m_mutex);
        const auto it = counts.find(path);
        return it == counts.end() ? 0 : it->second;
    }

    mutable std::mutex m_mutex;
    std::map<std::string, int> m_opens;
    std::map<std::string, int> m_opened;
    std::map<std::string, int> m_reads;
    std::map<int, std::string> m_names;
    int m_pathStats = 0;
};

// Refuses to open the paths in `denied`, as the system does a file the user
// may not read.
class DenyingLayer : public test::ForwardingFileLayer {
public:
    explicit DenyingLayer(std::set<std::string> denied) : m_denied(std::move(denied)) {}
    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        if (m_denied.contains(name)) {
            errno = EACCES;
            return -1;
        }
        return ForwardingFileLayer::openAt(dirFd, name, flags, mode);
    }

private:
    std::set<std::string> m_denied;
};

std::vector<DuplicateGroup> search(const ScanResult& scan, FileLayer& layer, int64_t readers = 2,
                                   DuplicateSearchStatistics* statistics = nullptr) {
    return test::searchDuplicates(scan, readers, layer, CancellationToken(), statistics);
}

using Names = std::set<std::vector<std::string>>;
using test::groupNames;

// The groups by plain content equality: regular files only, one name per
// (device, inode) (the first in scan order), sensitive names and empty
// files left out, two or more members.
Names groupsByContent(const ScanResult& scan) {
    std::map<std::string, std::set<std::string>> byContent;
    std::set<std::pair<uint64_t, uint64_t>> seen;
    for (const DiskNode& node : scan.nodes) {
        const std::string path = scan.path(node.id);
        struct stat status {};
        if (node.isDirectory || DuplicateFinder::isSensitive(path) || ::lstat(path.c_str(), &status) != 0 ||
            !S_ISREG(status.st_mode) || status.st_size == 0 || !seen.insert({status.st_dev, status.st_ino}).second) {
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        byContent[content].insert(path.substr(scan.rootPath.size() + 1));
    }
    Names groups;
    for (const auto& [content, members] : byContent) {
        if (members.size() >= 2) {
            groups.insert(std::vector<std::string>(members.begin(), members.end()));
        }
    }
    return groups;
}

std::string pattern(size_t size, char seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + static_cast<char>((i * 7 + i / 4096) % 61));
    }
    return bytes;
}

}  // namespace

TEST(DuplicateDescriptor, GroupsEqualPlainContentEqualityOnATableOfTrees) {
    struct Tree {
        const char* name;
        std::function<void(const TempDir&)> build;
    };
    const Tree trees[] = {
        {"small copies, decoys of the same size",
         [](const TempDir& dir) {
             for (int i = 0; i < 5; ++i) {
                 dir.write("s/copy" + std::to_string(i), pattern(900, 'a'));
                 dir.write("s/decoy" + std::to_string(i), pattern(900, static_cast<char>('b' + i)));
             }
         }},
        {"two contents of one size sharing the first 4 KiB, and one exactly 4 KiB long",
         [](const TempDir& dir) {
             const std::string head = pattern(4096, 'h');
             for (int i = 0; i < 3; ++i) {
                 dir.write("t/x" + std::to_string(i), head + pattern(5000, 'x'));
                 dir.write("t/y" + std::to_string(i), head + pattern(5000, 'y'));
                 dir.write("t/exact" + std::to_string(i), head);
             }
             dir.write("t/lone", head + pattern(5000, 'z'));
         }},
        {"lone pairs sharing the first 4 KiB, one equal and one differing in the last byte",
         [](const TempDir& dir) {
             dir.write("p/equal-a", pattern(9000, 'e'));
             dir.write("p/equal-b", pattern(9000, 'e'));
             std::string tail = pattern(9001, 'e');
             dir.write("p/other-a", tail);
             tail.back() = '!';
             dir.write("p/other-b", tail);
         }},
        {"files of several megabytes differing in the last byte",
         [](const TempDir& dir) {
             std::string body = pattern(2 * 1048576 + 3, 'm');
             dir.write("m/a", body);
             dir.write("m/b", body);
             body.back() = '!';
             dir.write("m/c", body);
             dir.write("m/d", body);
         }},
        {"pairs and sets differing on either side of where one read of a file ends",
         [](const TempDir& dir) {
             const size_t chunk = DuplicateContentReader::kChunk;
             const std::string body = pattern(3 * chunk + 5, 'c');
             const size_t places[] = {chunk - 1, chunk, chunk + 1, 2 * chunk, body.size() - 1};
             for (size_t i = 0; i < std::size(places); ++i) {
                 // Each place its own size: a pair of copies beside a file
                 // differing at that place only (three same-prefix files, so
                 // full digests), and a lone pair that does differ there.
                 std::string same = body.substr(0, body.size() - i);
                 std::string other = same;
                 other[std::min(places[i], other.size() - 1)] ^= 0x20;
                 const std::string folder = "r" + std::to_string(i) + "/";
                 dir.write(folder + "copy-a", same);
                 dir.write(folder + "copy-b", same);
                 dir.write(folder + "differs", other);
                 const std::string pairSize = same + std::string(10, 'p');
                 std::string pairOther = pairSize;
                 pairOther[std::min(places[i], pairOther.size() - 1)] ^= 0x20;
                 dir.write(folder + "pair-a", pairSize);
                 dir.write(folder + "pair-b", pairOther);
             }
         }},
        {"more sizes than the threads may choose ahead at once, with hard links across groups",
         [](const TempDir& dir) {
             dir.mkdir("links");
             for (int i = 0; i < 700; ++i) {
                 const std::string folder = "n" + std::to_string(i % 37) + "/";
                 const std::string body = pattern(200 + static_cast<size_t>(i), static_cast<char>('a' + i % 20));
                 dir.write(folder + "a" + std::to_string(i), body);
                 dir.write("copies/b" + std::to_string(i), body);
                 if (i % 7 == 0) {
                     dir.hardlink(folder + "a" + std::to_string(i), "links/a" + std::to_string(i));
                 }
             }
         }},
        {"hard links, links, empty files and a sensitive name",
         [](const TempDir& dir) {
             dir.write("h/original", pattern(3000, 'o'));
             dir.hardlink("h/original", "h/second-link");
             dir.write("h/copy", pattern(3000, 'o'));
             dir.symlink("original", "h/pointer");
             dir.symlink("copy", "h/pointer2");
             dir.write("h/empty1", "");
             dir.write("h/empty2", "");
             dir.write("h/id_rsa", pattern(3000, 'o'));
         }},
    };
    for (const Tree& tree : trees) {
        SCOPED_TRACE(tree.name);
        TempDir dir;
        tree.build(dir);
        const ScanResult scan = test::scanFolder(dir.root());
        const Names expected = groupsByContent(scan);
        ASSERT_FALSE(expected.empty());
        test::ForwardingFileLayer layer;
        for (int64_t readers : {1, 4}) {
            EXPECT_EQ(groupNames(scan, search(scan, layer, readers)), expected) << readers << " readers";
        }
    }
}

TEST(DuplicateDescriptor, ASearchTakesNoPathStatusOfAFileItReads) {
    TempDir dir;
    dir.write("a", pattern(6000, 'a'));
    dir.write("b", pattern(6000, 'a'));
    dir.write("unique-head", pattern(6000, 'u'));
    dir.write("small1", pattern(100, 's'));
    dir.write("small2", pattern(100, 's'));
    const ScanResult scan = test::scanFolder(dir.root());
    CallLog layer;
    const auto groups = search(scan, layer);
    EXPECT_EQ(groupNames(scan, groups), (Names{{"a", "b"}, {"small1", "small2"}}));
    EXPECT_EQ(layer.pathStats(), 0) << "every check went through the descriptor";
    // A file whose first 4 KiB are its own is opened and read once; a pair
    // of larger files, twice: the first 4 KiB, then the comparison.
    EXPECT_EQ(layer.opened(dir.path("unique-head")), 1);
    EXPECT_EQ(layer.reads(dir.path("unique-head")), 1);
    EXPECT_EQ(layer.opened(dir.path("b")), 2);
    // A small file: its selection (which digests it whole) and one
    // comparison.
    EXPECT_EQ(layer.opened(dir.path("small2")), 2);
    EXPECT_EQ(layer.reads(dir.path("small2")), 2);
}

TEST(DuplicateDescriptor, AFileChangedBetweenItsSelectionAndALaterReadIsLeftOutOfItsGroup) {
    // Three large copies (each opened for its selection, its full digest on
    // a reader, then its comparison) and a small pair (its selection, then
    // its comparison). Each change happens just before the victim's open
    // number `atOpen`: the file leaves its group, and a pair left with one
    // member is no group.
    struct Change {
        const char* name;
        std::function<void(const TempDir&, const std::string& path)> apply;
    };
    const auto replaceWith = [](const TempDir& dir, const std::string& path, const std::string& bytes) {
        const std::string fresh = dir.path("fresh");
        std::ofstream(fresh, std::ios::binary) << bytes;
        ASSERT_EQ(::rename(fresh.c_str(), path.c_str()), 0);
    };
    const Change changes[] = {
        {"swapped for a file of the same content (another inode)",
         [&](const TempDir& dir, const std::string& path) {
             std::ifstream in(path, std::ios::binary);
             replaceWith(dir, path, std::string((std::istreambuf_iterator<char>(in)), {}));
         }},
        {"touched",
         [](const TempDir&, const std::string& path) {
             struct timespec times[2] = {{1000, 0}, {1000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         }},
        {"grown", [](const TempDir&, const std::string& path) { std::ofstream(path, std::ios::app) << "more"; }},
        {"replaced by a link to an identical copy",
         [](const TempDir& dir, const std::string& path) {
             ASSERT_EQ(::unlink(path.c_str()), 0);
             ASSERT_EQ(::symlink(dir.path("small/other").c_str(), path.c_str()), 0);
         }},
        {"removed", [](const TempDir&, const std::string& path) { ASSERT_EQ(::unlink(path.c_str()), 0); }},
    };
    struct Victim {
        const char* path;
        int atOpen;
        Names groups;
    };
    const Victim victims[] = {
        {"big/b", 2, {{"big/a", "big/c"}, {"small/a", "small/b"}}},      // its full digest
        {"big/a", 3, {{"big/b", "big/c"}, {"small/a", "small/b"}}},      // the first of its set, compared
        {"big/c", 3, {{"big/a", "big/b"}, {"small/a", "small/b"}}},      // compared with the first
        {"small/a", 2, {{"big/a", "big/b", "big/c"}}},                   // the first of the pair
        {"small/b", 2, {{"big/a", "big/b", "big/c"}}},
    };
    for (const Change& change : changes) {
        for (const Victim& victim : victims) {
            SCOPED_TRACE(std::string(change.name) + ", " + victim.path);
            TempDir dir;
            for (const char* name : {"big/a", "big/b", "big/c"}) {
                dir.write(name, pattern(300000, 'g'));
            }
            dir.write("small/a", pattern(700, 'l'));
            dir.write("small/b", pattern(700, 'l'));
            dir.write("small/other", pattern(701, 'l'));
            const ScanResult scan = test::scanFolder(dir.root());
            const std::string path = dir.path(victim.path);
            CallLog layer;
            layer.beforeOpen = [&](const std::string& name, int earlierOpens) {
                if (name == path && earlierOpens == victim.atOpen - 1) {
                    change.apply(dir, path);
                }
            };
            DuplicateSearchStatistics statistics;
            EXPECT_EQ(groupNames(scan, search(scan, layer, 2, &statistics)), victim.groups);
            EXPECT_EQ(statistics.changedFiles, 1);
        }
    }
}

TEST(DuplicateDescriptor, ALinkPlantedWhereACandidateWasIsNeverFollowed) {
    TempDir dir;
    for (const char* name : {"a", "b", "c"}) {
        dir.write(name, pattern(5000, 'p'));
    }
    const ScanResult scan = test::scanFolder(dir.root());
    ASSERT_EQ(::unlink(dir.path("c").c_str()), 0);
    dir.symlink(dir.path("a"), "c");
    CallLog layer;
    // The link is skipped as the path-status road skipped it; the others
    // still group.
    EXPECT_EQ(groupNames(scan, search(scan, layer)), (Names{{"a", "b"}}));
    EXPECT_EQ(layer.opened(dir.path("c")), 0) << "no descriptor was ever opened through the link";
}

TEST(DuplicateSelectionAhead, TheFirstFailingSizeInRankingOrderIsReportedWhoeverChoseIt) {
    // The pair of large files ranks first and is chosen by the searching
    // thread; the small sizes after it are chosen ahead by the others. A
    // file that cannot be opened fails its size; a file changed or gone
    // since the scan fails nothing, wherever it is chosen.
    const auto build = [](const TempDir& dir) {
        dir.write("big/a", pattern(300000, 'g'));
        dir.write("big/b", pattern(300000, 'g'));
        for (int i = 0; i < 20; ++i) {
            const std::string folder = "s" + std::to_string(i) + "/";
            dir.write(folder + "a", pattern(100 + static_cast<size_t>(i), 's'));
            dir.write(folder + "b", pattern(100 + static_cast<size_t>(i), 's'));
        }
    };
    struct Case {
        const char* name;
        std::set<std::string> unreadable;
        const char* failing;  // nullptr: the search returns
    };
    const Case cases[] = {
        {"both sizes fail", {"big/b", "s17/a"}, "big/b"},
        {"only a later size fails", {"s17/a"}, "s17/a"},
        {"changed files fail nothing", {}, nullptr},
    };
    for (const Case& c : cases) {
        for (int64_t readers : {1, 2, 4, 8}) {
            SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(readers) + " readers");
            TempDir dir;
            build(dir);
            const ScanResult scan = test::scanFolder(dir.root());
            struct timespec times[2] = {{1000, 0}, {1000, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, dir.path("s5/a").c_str(), times, 0), 0);
            ASSERT_EQ(::unlink(dir.path("s11/b").c_str()), 0);
            std::set<std::string> denied;
            for (const std::string& name : c.unreadable) {
                denied.insert(dir.path(name));
            }
            DenyingLayer denying(denied);
            DuplicateSearchStatistics statistics;
            try {
                const auto groups = search(scan, denying, readers, &statistics);
                EXPECT_EQ(c.failing, nullptr) << "the search returned";
                EXPECT_EQ(groups.size(), 19U) << "the large pair and every small one that kept both files";
                EXPECT_EQ(statistics.changedFiles, 2);
            } catch (const DiskAnalysisError& error) {
                ASSERT_NE(c.failing, nullptr) << error.message();
                EXPECT_EQ(error.kind(), DiskAnalysisError::Case::readFailed);
                EXPECT_EQ(error.path(), dir.path(c.failing));
            }
        }
    }
}
