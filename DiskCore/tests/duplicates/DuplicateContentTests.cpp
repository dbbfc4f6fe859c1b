// SPDX-License-Identifier: MIT
// File states, digests, byte comparison and the digest cache, on real files.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>

#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/duplicates/DuplicateFinder.h"
#include "support/ErrorMessage.h"
#include "support/FaultyFileLayer.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::TempDir;

namespace {

// Checks duplicate detection on real files in temporary folders: recorded file states, digests,
// byte comparison, the digest cache, wasted space and batches. candidateAt records a file's state
// when it is called and the reader later compares the disk with it, so tests change the file
// between the two steps, or during a read through the hooks of CountingLayer. That layer also
// counts opens and reads, which shows whether a refusal or a cache hit touched any content.
// Expected digests are computed here with OpenSSL's SHA-256.
Digest sha256(const std::string& bytes) {
    Digest digest{};
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

// Uses a reader of its own on the default file layer, so taking a candidate does not add to the
// counts of a test's CountingLayer or run its hooks. The allocation is simply set to the file's
// size.
DuplicateCandidate candidateAt(const std::string& path) {
    DuplicateContentReader reader;
    DuplicateCandidate candidate;
    candidate.path = path;
    candidate.state = reader.fileState(path);
    candidate.node.logicalBytes = candidate.state.size;
    candidate.node.allocatedBytes = candidate.state.size;
    return candidate;
}

// Sets access and modification time to whole seconds after the epoch. The small values used by the
// tests lie far in the past, so they differ from the time of a file just written.
void touch(const std::string& path, long seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

void append(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are in the file before
    // this returns.
    std::ofstream(path, std::ios::app | std::ios::binary) << bytes;
}

// Counts opens and content reads, and runs a hook on chosen calls.
class CountingLayer : public diskcore::test::ForwardingFileLayer {
public:
    // Atomic because the batch tests share one layer among several reader threads.
    std::atomic<int> opens{0};
    std::atomic<int> reads{0};
    std::function<void(const std::string&)> beforeOpen;
    // readNumber counts reads over all files and threads since reads was last set to 0, so a test
    // resets the counter before it relies on a certain number.
    std::function<void(int fd, int readNumber)> afterRead;
    std::function<ssize_t(int fd)> failRead;  // returns -1 (errno set) to fail, 0 to pass

    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        // The hook runs after the reader's status check and just before the real open, which lets
        // a test swap the file in between.
        if (beforeOpen) {
            beforeOpen(name);
        }
        ++opens;
        return ForwardingFileLayer::openAt(dirFd, name, flags, mode);
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        // A read made to fail is not counted and does not reach afterRead.
        if (failRead && failRead(fd) < 0) {
            return -1;
        }
        const ssize_t got = ForwardingFileLayer::read(fd, buffer, size);
        // The number is taken from the increment itself, so two threads reading at once get
        // different numbers.
        const int number = ++reads;
        if (afterRead) {
            afterRead(fd, number);
        }
        return got;
    }
};

// Finds the path behind an open descriptor through Linux's /proc, because read receives only the
// descriptor. readlink adds no terminator, so the string is built from the returned length; a
// failure gives an empty string.
std::string fdPath(int fd) {
    char target[4096] = {};
    const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

}  // namespace

TEST(DuplicateFileState, AFreshScanMatchesTheDiskAndEachChangeDoesNot) {
    TempDir dir;
    dir.write("a.bin", "abc");
    dir.mkdir("sub");
    const ScanResult scan = diskcore::test::scanFolder(dir.root());
    const DiskNode& node = scan.nodes[static_cast<size_t>(diskcore::test::nodeAt(scan, dir.path("a.bin")))];
    DuplicateContentReader reader;
    const FileState state = reader.fileState(dir.path("a.bin"));
    // The scan's own conversions: an unchanged file always matches.
    EXPECT_TRUE(DuplicateFinder::matchesScan(node, state));
    EXPECT_TRUE(state.isRegular);
    EXPECT_FALSE(reader.fileState(dir.path("sub")).isRegular);

    struct Case {
        const char* name;
        std::function<void(DiskNode&, FileState&)> change;
        bool matches;
    };
    // Each row changes one thing. A device or inode of 0 in the scanned node means not recorded
    // and is skipped, as is the special date in the row without a date. A shift of 1e-6 seconds in
    // the modification time is enough for a mismatch, while the change time plays no part in this
    // comparison.
    const Case cases[] = {
        {"size", [](DiskNode&, FileState& s) { s.size += 1; }, false},
        {"directory flag", [](DiskNode&, FileState& s) { s.isDirectory = true; }, false},
        {"link flag", [](DiskNode&, FileState& s) { s.isSymlink = true; }, false},
        {"device", [](DiskNode&, FileState& s) { s.device += 1; }, false},
        {"device not recorded", [](DiskNode& n, FileState& s) { n.device = 0; s.device += 1; }, true},
        {"inode", [](DiskNode&, FileState& s) { s.inode += 1; }, false},
        {"inode not recorded", [](DiskNode& n, FileState& s) { n.inode = 0; s.inode += 1; }, true},
        {"modified by a nanosecond", [](DiskNode&, FileState& s) { s.modified = s.modified.addingSeconds(1e-6); }, false},
        {"no date recorded", [](DiskNode& n, FileState& s) { n.modified = Date{-63114076800.0}; s.modified = Date{5}; }, true},
        {"change time only", [](DiskNode&, FileState& s) { s.changedSeconds += 10; }, true},
    };
    for (const Case& c : cases) {
        // Copies, so one row's change does not carry over into the next.
        DiskNode n = node;
        FileState s = state;
        c.change(n, s);
        EXPECT_EQ(DuplicateFinder::matchesScan(n, s), c.matches) << c.name;
    }
    // A missing file is an error, not a state with empty fields.
    EXPECT_THROW(reader.fileState(dir.path("missing")), DiskAnalysisError);
}

TEST(DuplicateDigest, PartialAndFullDigestsOfShortExactAndLongFiles) {
    TempDir dir;
    const std::string exact(4096, 'x');
    std::string longer = exact + "tail";
    dir.write("empty", "");
    dir.write("exact", exact);
    dir.write("longer", longer);
    DuplicateContentReader reader;
    CancellationToken cancel;
    // With a limit of 4096, the file of exactly 4096 bytes has the same partial and full digest.
    // The longer one has 4100 bytes, and its partial digest leaves out the tail.
    const auto partial = [&](const char* name) { return reader.hash(candidateAt(dir.path(name)), 4096, cancel); };
    const auto full = [&](const char* name) { return reader.hash(candidateAt(dir.path(name)), std::nullopt, cancel); };
    EXPECT_EQ(partial("empty"), sha256(""));
    EXPECT_EQ(full("empty"), sha256(""));
    EXPECT_EQ(partial("exact"), full("exact"));
    EXPECT_EQ(partial("longer"), sha256(exact));
    EXPECT_EQ(full("longer"), sha256(longer));
    EXPECT_TRUE(reader.equalBytes(candidateAt(dir.path("empty")), candidateAt(dir.path("empty")), cancel));
}

TEST(DuplicateDigest, RefusesBeforeOpeningAndWhenTheFileChanged) {
    TempDir dir;
    dir.write("plain.bin", "content");
    dir.write("keys/server.pem", "secret");
    dir.write("home/.ssh/config", "host");
    dir.symlink("plain.bin", "link");
    CountingLayer layer;
    DuplicateContentReader reader(layer);
    CancellationToken cancel;

    // The recorded state describes the link itself, not plain.bin behind it; otherwise the
    // candidate would count as a regular file.
    DuplicateCandidate link = candidateAt(dir.path("link"));
    EXPECT_EQ(test::errorMessage([&] { reader.hash(link, 4096, cancel); }),
              "Could not read " + dir.path("link") + ": not a regular file");
    // One path is refused for its file and the other for lying in .ssh, whose config file has an
    // ordinary name.
    for (const char* name : {"keys/server.pem", "home/.ssh/config"}) {
        EXPECT_EQ(test::errorMessage([&] { reader.hash(candidateAt(dir.path(name)), 4096, cancel); }),
                  "Could not read " + dir.path(name) + ": sensitive path");
    }
    EXPECT_EQ(layer.opens, 0) << "refusals need no open";

    // Touched between selection and reading.
    DuplicateCandidate touched = candidateAt(dir.path("plain.bin"));
    // The content stays the same; a new modification time alone makes the recorded state stale.
    touch(dir.path("plain.bin"), 1'000'000);
    EXPECT_EQ(test::errorMessage([&] { reader.hash(touched, std::nullopt, cancel); }),
              "File changed while it was being inspected: " + dir.path("plain.bin"));
    // The stale state was noticed from the file's status alone, before any open.
    EXPECT_EQ(layer.opens, 0);

    // Deleted since selection.
    DuplicateCandidate deleted = candidateAt(dir.path("plain.bin"));
    ::unlink(dir.path("plain.bin").c_str());
    try {
        reader.hash(deleted, 4096, cancel);
        FAIL();
    } catch (const DiskAnalysisError& error) {
        // A vanished file fails at the status step, so the kind is metadataFailed and not
        // readFailed.
        EXPECT_EQ(error.kind(), DiskAnalysisError::Case::metadataFailed);
    }
}

TEST(DuplicateDigest, ALinkSwappedInBetweenStatusAndOpenIsNotFollowed) {
    TempDir dir;
    dir.write("a.bin", "aaaa");
    dir.write("elsewhere.bin", "bbbb");
    CountingLayer layer;
    DuplicateContentReader reader(layer);
    DuplicateCandidate candidate = candidateAt(dir.path("a.bin"));
    // Replaces the file by a link after the status check has passed. The hook can use name as a
    // path because the reader hands the layer the whole path.
    layer.beforeOpen = [&](const std::string& name) {
        ::unlink(name.c_str());
        ASSERT_EQ(::symlink(dir.path("elsewhere.bin").c_str(), name.c_str()), 0);
    };
    try {
        reader.hash(candidate, std::nullopt, CancellationToken());
        FAIL();
    } catch (const DiskAnalysisError& error) {
        EXPECT_EQ(error.kind(), DiskAnalysisError::Case::readFailed);
        // ELOOP is what the system reports when an open that must not follow links meets one. Had
        // the link been followed, the digest of elsewhere.bin would have been returned for a.bin.
        EXPECT_EQ(error.reason(), errnoDescription(ELOOP));
    }
}

TEST(DuplicateDigest, AppendedWhileReadIsRefusedAndNotCached) {
    TempDir dir;
    dir.write("grow.bin", std::string(3 * 1048576, 'g'));
    CountingLayer layer;
    DuplicateContentReader reader(layer);
    DigestCache cache;
    DuplicateCandidate candidate = candidateAt(dir.path("grow.bin"));
    layer.afterRead = [&](int, int number) {
        // Only the first read appends, so the file grows once, by 4 bytes over the recorded
        // 3145728, while the digest is still being computed.
        if (number == 1) {
            append(dir.path("grow.bin"), "more");
        }
    };
    EXPECT_EQ(test::errorMessage([&] { reader.fullHash(candidate, &cache, CancellationToken()); }),
              "File changed while it was being inspected: " + dir.path("grow.bin"));
    // A digest of content that changed under the reader must not be stored, or later searches
    // would trust it.
    EXPECT_EQ(cache.size(), 0U);
}

TEST(DuplicateCompare, ComparesExactlyAndNamesTheFileThatFailed) {
    TempDir dir;
    // 2097162 bytes: two full megabytes and a remainder of 10, so the comparison also has to
    // handle a short last piece.
    const std::string base(2 * 1048576 + 10, 'c');
    std::string changedEarly = base;
    // The length stays the same, so only the bytes can tell the files apart, and they already do
    // so at index 5.
    changedEarly[5] = 'd';
    dir.write("a", base);
    dir.write("b", base);
    dir.write("c", changedEarly);
    dir.write("short", "c");
    CountingLayer layer;
    DuplicateContentReader reader(layer);
    CancellationToken cancel;
    EXPECT_TRUE(reader.equalBytes(candidateAt(dir.path("a")), candidateAt(dir.path("b")), cancel));

    // Different first megabyte: false, and both are still re-checked (a
    // change of the second after the difference is noticed).
    DuplicateCandidate first = candidateAt(dir.path("a"));
    DuplicateCandidate second = candidateAt(dir.path("c"));
    EXPECT_FALSE(reader.equalBytes(first, second, cancel));
    layer.afterRead = [&](int, int number) {
        if (number == 2) {
            touch(dir.path("c"), 2'000'000);
        }
    };
    // Makes read 2 mean the second read of the comparison below; reads made earlier in this test
    // would otherwise have used up that number. The recorded state in second is older than the
    // touch, which is why the change is noticed.
    layer.reads = 0;
    EXPECT_EQ(test::errorMessage([&] { reader.equalBytes(first, second, cancel); }),
              "File changed while it was being inspected: " + dir.path("c"));
    // Without this the hook would stay active for the comparisons that follow.
    layer.afterRead = nullptr;

    // Different recorded sizes: no open at all.
    layer.opens = 0;
    // 2097162 bytes against 1: the recorded sizes already settle the answer.
    EXPECT_FALSE(reader.equalBytes(candidateAt(dir.path("a")), candidateAt(dir.path("short")), cancel));
    EXPECT_EQ(layer.opens, 0);

    // A read error of the second file names the second file.
    layer.failRead = [&](int fd) -> ssize_t {
        if (fdPath(fd) == dir.path("b")) {
            // The reader takes its reason from errno, so the hook must set it before it returns
            // -1.
            errno = EIO;
            return -1;
        }
        return 0;
    };
    EXPECT_EQ(test::errorMessage([&] {
                  reader.equalBytes(candidateAt(dir.path("a")), candidateAt(dir.path("b")), cancel);
              }),
              "Could not read " + dir.path("b") + ": " + errnoDescription(EIO));
}

TEST(DigestCacheTest, HoldsAtMost8192EntriesThenStartsAgain) {
    DigestCache cache;
    // Path and inode both differ for each number, so no two of these keys are equal.
    const auto key = [](int i) {
        FileState state;
        state.inode = static_cast<uint64_t>(i);
        return DigestCacheKey{"/f" + std::to_string(i), state};
    };
    // Numbers 0 to 8190 make 8191 entries, one below the limit; the next put fills the cache to
    // exactly 8192.
    for (int i = 0; i < 8191; ++i) {
        cache.put(key(i), Digest{});
    }
    EXPECT_EQ(cache.size(), 8191U);
    cache.put(key(8191), Digest{});
    EXPECT_EQ(cache.size(), 8192U);
    Digest last{};
    // Makes this digest differ from the empty ones stored before, so the lookup below proves that
    // the right value came back.
    last[0] = 7;
    // A new key in a full cache drops everything first, which leaves this one entry. Key 1 is gone
    // as well.
    cache.put(key(9000), last);
    EXPECT_EQ(cache.size(), 1U);
    EXPECT_EQ(cache.lookup(key(9000)), last);
    EXPECT_FALSE(cache.lookup(key(1)));
}

TEST(DigestCacheTest, AHitReadsNoContentAndAnyIdentityChangeMisses) {
    TempDir dir;
    dir.write("a.bin", std::string(10000, 'a'));
    CountingLayer layer;
    DuplicateContentReader reader(layer);
    DigestCache cache;
    CancellationToken cancel;
    const Digest digest = reader.fullHash(candidateAt(dir.path("a.bin")), &cache, cancel);
    EXPECT_EQ(cache.size(), 1U);
    // Forget the reads of the first digest, so the count belongs to the second call alone.
    layer.reads = 0;
    EXPECT_EQ(reader.fullHash(candidateAt(dir.path("a.bin")), &cache, cancel), digest);
    EXPECT_EQ(layer.reads, 0) << "a hit is answered without reading";

    // A hit still re-checks the disk: touched since the candidate was taken.
    DuplicateCandidate stale = candidateAt(dir.path("a.bin"));
    touch(dir.path("a.bin"), 3'000'000);
    // The cache still holds a digest for exactly this recorded state, but the file on disk no
    // longer has it, so the call throws instead of answering.
    EXPECT_THROW(reader.fullHash(stale, &cache, cancel), DiskAnalysisError);

    // The touched file is another key: read again.
    layer.reads = 0;
    // The content did not change, so the digest is equal even though it had to be computed again.
    EXPECT_EQ(reader.fullHash(candidateAt(dir.path("a.bin")), &cache, cancel), digest);
    EXPECT_GT(layer.reads, 0);
    // So is the same file at another path.
    ASSERT_EQ(::rename(dir.path("a.bin").c_str(), dir.path("b.bin").c_str()), 0);
    layer.reads = 0;
    reader.fullHash(candidateAt(dir.path("b.bin")), &cache, cancel);
    EXPECT_GT(layer.reads, 0);
    // The three keys are a.bin as written, a.bin after the touch, and b.bin. The refused call with
    // the stale candidate added none.
    EXPECT_EQ(cache.size(), 3U);
}

TEST(DuplicateWaste, SumsAllButTheFirstAndRefusesImpossibleSizes) {
    // Builds members named /m0, /m1 and so on with nothing but an allocation, since no file is
    // read here.
    const auto group = [](std::vector<int64_t> allocations) {
        std::vector<DuplicateCandidate> members;
        for (size_t i = 0; i < allocations.size(); ++i) {
            DuplicateCandidate c;
            c.path = "/m" + std::to_string(i);
            c.node.allocatedBytes = allocations[i];
            members.push_back(c);
        }
        return members;
    };
    EXPECT_EQ(DuplicateFinder::wastedAllocation(group({})), 0);
    // A single member wastes nothing, so even its negative allocation raises no error.
    EXPECT_EQ(DuplicateFinder::wastedAllocation(group({-5})), 0);
    // The first member counts as the copy that is kept: 8192 is left out and 4096 + 0 remain.
    EXPECT_EQ(DuplicateFinder::wastedAllocation(group({8192, 4096, 0})), 4096);
    EXPECT_EQ(test::errorMessage([&] { DuplicateFinder::wastedAllocation(group({1, 2, -1})); }),
              "Could not read /m2: negative allocation");
    const int64_t max = std::numeric_limits<int64_t>::max();
    // The first 0 is skipped, the sum reaches the largest 64-bit value, and adding 1 must be
    // refused instead of wrapping to a negative total.
    EXPECT_EQ(test::errorMessage([&] { DuplicateFinder::wastedAllocation(group({0, max, 1})); }),
              "Could not read <duplicate group>: allocation overflow");
}

TEST(DuplicateBatch, TheFirstFailureOrACancellationEndsTheWholeBatch) {
    TempDir dir;
    std::vector<DuplicateCandidate> candidates;
    for (int i = 0; i < 4; ++i) {
        dir.write("f" + std::to_string(i), std::string(4 * 1048576, 'z'));
        candidates.push_back(candidateAt(dir.path("f" + std::to_string(i))));
    }
    // The batch points into candidates, so it is built only after the last push_back; a growing
    // vector would move its elements and leave the pointers dangling.
    std::vector<const DuplicateCandidate*> batch;
    for (const auto& c : candidates) {
        batch.push_back(&c);
    }
    {
        DuplicateDigestReaders readers(4, FileLayer::system());
        auto results = DuplicateFinder::fullHashBatch(batch, readers, nullptr, CancellationToken());
        EXPECT_EQ(results.size(), 4U);
    }
    {
        // One file changed: its error is the batch's, once all stopped.
        CountingLayer layer;
        DuplicateDigestReaders readers(4, layer);
        // The candidates were recorded before this, so f2 no longer matches its state while the
        // other three still do.
        touch(dir.path("f2"), 4'000'000);
        EXPECT_EQ(test::errorMessage([&] { DuplicateFinder::fullHashBatch(batch, readers, nullptr, CancellationToken()); }),
                  "File changed while it was being inspected: " + dir.path("f2"));
        // With a list for them, the changed file and a deleted one are set
        // aside and the others still digested.
        std::vector<const DuplicateCandidate*> changed;
        const std::string body(4 * 1048576, 'z');
        dir.write("gone", body);
        const DuplicateCandidate gone = candidateAt(dir.path("gone"));
        ::unlink(dir.path("gone").c_str());
        std::vector<const DuplicateCandidate*> withGone = batch;
        // The deleted file goes to the front, so an early failure must not end the batch when a
        // list for changed files is given.
        withGone.insert(withGone.begin(), &gone);
        const auto results = DuplicateFinder::fullHashBatch(withGone, readers, nullptr, CancellationToken(), &changed);
        // The files set aside are listed in batch order: the deleted one first, then f2.
        EXPECT_EQ(changed, (std::vector<const DuplicateCandidate*>{&gone, batch[2]}));
        // Five candidates less the two set aside leave f0, f1 and f3, still in batch order, so the
        // last result belongs to batch[3].
        ASSERT_EQ(results.size(), 3U);
        EXPECT_EQ(results[0].first, batch[0]);
        EXPECT_EQ(results[2].first, batch[3]);
        // Different files with the same 4 MB of content, so their digests are equal.
        EXPECT_EQ(results[1].second, results[0].second);
        // Records f2 again in place, which keeps the pointer in batch valid. Otherwise the next
        // block could fail because of the changed file instead of the cancellation.
        candidates[2] = candidateAt(dir.path("f2"));
    }
    {
        // The search is cancelled while the readers read.
        CountingLayer layer;
        CancellationToken cancel;
        layer.afterRead = [&](int, int number) {
            if (number == 2) {
                cancel.cancel();
            }
            // Slows each read down, so the readers are still busy when the second read cancels the
            // search.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
        DuplicateDigestReaders readers(4, layer);
        EXPECT_THROW(DuplicateFinder::fullHashBatch(batch, readers, nullptr, cancel), CancelledError);
        // The bound is 20 reads, five for each of the four files.
        EXPECT_LT(layer.reads, 4 * 5) << "the readers stopped early";
    }
}
