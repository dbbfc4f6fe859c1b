// SPDX-License-Identifier: MIT
// How the duplicate search hands full digests to its readers: one queue per
// size, results kept in the queue's order, and a failure or a cancellation
// that stops the readers taking more files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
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

using namespace std::chrono_literals;

// Sees which file each reader thread reads; the searching thread's own reads
// (candidates, first 4 KiB, comparisons) pass untouched. `onRead` runs on the
// reader after each read with the file's path and the read's result; it may
// hold the reader, and a true answer fails that read with EIO.
class ReaderWatch : public test::ForwardingFileLayer {
public:
    std::function<bool(const std::string& path, ssize_t got)> onRead;

    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        const int fd = ForwardingFileLayer::openAt(dirFd, name, flags, mode);
        if (fd >= 0 && std::this_thread::get_id() != m_searching) {
            std::lock_guard lock(m_mutex);
            m_names[fd] = name;
            ++m_readerOpens;
        }
        return fd;
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        const ssize_t got = ForwardingFileLayer::read(fd, buffer, size);
        if (std::this_thread::get_id() == m_searching || !onRead) {
            return got;
        }
        std::string name;
        {
            std::lock_guard lock(m_mutex);
            name = m_names[fd];
        }
        if (onRead(name, got)) {
            errno = EIO;
            return -1;
        }
        return got;
    }
    int readerOpens() const {
        std::lock_guard lock(m_mutex);
        return m_readerOpens;
    }

private:
    const std::thread::id m_searching = std::this_thread::get_id();
    mutable std::mutex m_mutex;
    std::map<int, std::string> m_names;
    int m_readerOpens = 0;
};

std::vector<DuplicateGroup> search(const ScanResult& scan, int64_t readers, FileLayer& layer,
                                   const CancellationToken& cancel = CancellationToken()) {
    return test::searchDuplicates(scan, readers, layer, cancel);
}

using test::groupNames;

}  // namespace

TEST(DuplicateScheduling, AReaderHeldInOneFileLeavesTheRestOfTheSizeToTheOthers) {
    TempDir dir;
    // One size, two contents with different first bytes: two sets of
    // candidates after the first 4 KiB, read by two readers.
    const std::string a(6000, 'a');
    const std::string b(6000, 'b');
    for (const char* name : {"a1", "a2"}) {
        dir.write(name, a);
    }
    for (const char* name : {"b1", "b2"}) {
        dir.write(name, b);
    }
    const ScanResult scan = test::scanFolder(dir.root());
    ReaderWatch layer;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> seen;
    bool held = false;
    bool released = false;
    layer.onRead = [&](const std::string& path, ssize_t) {
        std::unique_lock lock(mutex);
        seen.insert(path);
        changed.notify_all();
        if (!held) {
            // The first file a reader meets holds it until every file of the
            // size has been reached.
            held = true;
            released = changed.wait_for(lock, 10s, [&] { return seen.size() == 4; });
        }
        return false;
    };
    const auto groups = search(scan, 2, layer);
    EXPECT_TRUE(released) << "the other reader went on to the second content while the first reader was held";
    EXPECT_EQ(groupNames(scan, groups), (std::set<std::vector<std::string>>{{"a1", "a2"}, {"b1", "b2"}}));
}

TEST(DuplicateScheduling, MembersFinishingInReverseOrderKeepTheirPlaces) {
    TempDir dir;
    const std::string body(200000, 'r');
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        dir.write("copy" + std::to_string(i), body);
        paths.push_back(dir.path("copy" + std::to_string(i)));
    }
    const ScanResult scan = test::scanFolder(dir.root());
    // Each reader reaching the end of its file waits until every file taken
    // after its own has been read to the end, so the files finish in the
    // reverse of the order they were taken.
    const auto reverseFinish = [](ReaderWatch& layer) {
        auto order = std::make_shared<std::vector<std::string>>();
        auto ended = std::make_shared<std::set<std::string>>();
        auto mutex = std::make_shared<std::mutex>();
        auto changed = std::make_shared<std::condition_variable>();
        layer.onRead = [=](const std::string& path, ssize_t got) {
            std::unique_lock lock(*mutex);
            if (std::find(order->begin(), order->end(), path) == order->end()) {
                order->push_back(path);
            }
            if (got == 0) {
                changed->wait_for(lock, 10s, [&] {
                    if (order->size() < 4) {
                        return false;
                    }
                    const auto self = std::find(order->begin(), order->end(), path);
                    return std::all_of(self + 1, order->end(),
                                       [&](const std::string& p) { return ended->contains(p); });
                });
                ended->insert(path);
                changed->notify_all();
            }
            return false;
        };
    };

    // The batch answers in its own order.
    std::vector<DuplicateCandidate> candidates;
    DuplicateContentReader stat;
    for (const std::string& path : paths) {
        DuplicateCandidate candidate;
        candidate.path = path;
        candidate.state = stat.fileState(path);
        candidate.node.logicalBytes = candidate.state.size;
        candidates.push_back(candidate);
    }
    std::vector<const DuplicateCandidate*> batch;
    for (const auto& candidate : candidates) {
        batch.push_back(&candidate);
    }
    {
        ReaderWatch layer;
        reverseFinish(layer);
        DuplicateDigestReaders readers(4, layer);
        const auto results = DuplicateFinder::fullHashBatch(batch, readers, nullptr, CancellationToken());
        ASSERT_EQ(results.size(), 4U);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(results[i].first, batch[i]) << i;
            EXPECT_EQ(results[i].second, results[0].second) << i;
        }
    }

    // The search lists the group as one reader does.
    ReaderWatch reversed;
    reverseFinish(reversed);
    test::ForwardingFileLayer plain;
    const auto groups = search(scan, 4, reversed);
    ASSERT_EQ(groups.size(), 1U);
    EXPECT_EQ(groups, search(scan, 1, plain));
    EXPECT_TRUE(std::is_sorted(groups[0].nodeIDs().begin(), groups[0].nodeIDs().end()));
}

TEST(DuplicateScheduling, AFailureOrACancellationMidwayReportsNoGroupAndStopsTheQueue) {
    TempDir dir;
    // The pair ranks first, so its group is complete before the 30 files of
    // the second size are read: a partial answer would have it to show.
    dir.write("pair/a", std::string(300000, 'p'));
    dir.write("pair/b", std::string(300000, 'p'));
    for (int i = 0; i < 30; ++i) {
        dir.write("many/" + std::to_string(i), std::string(8000, 'm'));
    }
    const ScanResult scan = test::scanFolder(dir.root());

    for (const bool cancelled : {true, false}) {
        SCOPED_TRACE(cancelled ? "cancelled" : "failed");
        ReaderWatch layer;
        CancellationToken cancel;
        std::mutex mutex;
        int reads = 0;
        std::string failed;
        layer.onRead = [&](const std::string& path, ssize_t) {
            if (path.find("/many/") == std::string::npos) {
                return false;
            }
            std::unique_lock lock(mutex);
            if (++reads != 3) {
                // Slow enough that the failure or the cancellation reaches
                // the readers long before they could finish the size.
                lock.unlock();
                std::this_thread::sleep_for(5ms);
                return false;
            }
            if (cancelled) {
                cancel.cancel();
                return false;
            }
            failed = path;
            return true;
        };
        try {
            search(scan, 2, layer, cancel);
            ADD_FAILURE() << "the search returned";
        } catch (const CancelledError&) {
            EXPECT_TRUE(cancelled);
        } catch (const DiskAnalysisError& error) {
            EXPECT_FALSE(cancelled);
            EXPECT_EQ(error.kind(), DiskAnalysisError::Case::readFailed);
            EXPECT_EQ(error.path(), failed);
        }
        EXPECT_LT(layer.readerOpens(), 2 + 20) << "the readers took no more files of the 30";
    }
}
