// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <vector>

#include "diskcore/foundation/Error.h"
#include "diskcore/scan/DirectoryReadPool.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/SkipReasons.h"
#include "scan/Scanner.h"
#include "support/FakeDirectoryReader.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

constexpr ScanBackend kBackends[] = {ScanBackend::Bulk, ScanBackend::Foundation, ScanBackend::Parallel};

// Runs one scan with a token that is never cancelled and leaves the parallelism at its default.
// Without a fake the options keep their own reader factory, so the real file system is read.
ScanResult scanWith(const std::string& root, ScanBackend backend = ScanBackend::Bulk,
                    std::shared_ptr<test::FakeDirectories> fake = nullptr, std::vector<std::string> excluded = {},
                    const ScanProgressCallback& progress = {}) {
    ScanOptions options;
    options.root = root;
    options.backend = backend;
    options.excludedFolders = std::move(excluded);
    if (fake) options.readerFactory = fake->factory();
    return DiskScanner::scan(options, CancellationToken(), progress);
}

std::vector<std::string> childNames(const ScanResult& scan, int64_t id) {
    std::vector<std::string> out;
    for (int64_t child : scan.children(id)) out.emplace_back(scan.nodes[static_cast<size_t>(child)].name);
    return out;
}

// Compares the full path of each node in turn and gives -1 when none matches. Callers that index
// nodes with the result need the path to be in the scan.
int64_t idOf(const ScanResult& scan, const std::string& path) {
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        if (scan.path(static_cast<int64_t>(i)) == path) return static_cast<int64_t>(i);
    }
    return -1;
}

// Uses lstat, so a symlink reports the device it lies on and not its target's. The struct starts
// zeroed, so a failed call yields device 0.
uint64_t deviceOf(const std::string& path) {
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_dev;
}

// A small tree with nested folders, links and odd names.
void buildTree(const test::TempDir& dir) {
    dir.write("b.txt", "bb");
    dir.write("a/one", std::string(5000, 'x'));
    dir.write("a/deep/two", "2");
    dir.write("a/deep/deeper/three", "333");
    dir.write("C/x", "x");
    dir.write("C/\xC3\xA9t\xC3\xA9", "utf8");
    // The byte 0xFF cannot occur in valid UTF-8, so this name shows whether a backend passes names
    // through unconverted.
    dir.write("C/raw\xFF", "raw");
    dir.mkdir("empty");
    dir.symlink("a", "link-to-a");
    // The same inode appears under both a and C, so the backends must also agree on which of the
    // two names carries the bytes.
    dir.hardlink("a/one", "C/one-again");
    // The sizes run from 0 to 39 bytes, so the folder includes an empty file, and a record
    // attached to the wrong name shows up as a wrong size.
    for (int i = 0; i < 40; ++i) dir.write("many/f" + std::to_string(i), std::string(static_cast<size_t>(i), 'y'));
}

}  // namespace

TEST(DiskScanner, BackendsAgreeAndTheTreeIsConsistent) {
    test::TempDir dir;
    buildTree(dir);
    ScanResult reference = scanWith(dir.root(), ScanBackend::Bulk);
    for (ScanBackend backend : kBackends) {
        // The second round catches results that change from run to run. The Bulk backend is in the
        // list too, so it is also compared with its own earlier scan.
        for (int round = 0; round < 2; ++round) {
            ScanResult scan = scanWith(dir.root(), backend);
            // This has to stop the test on a mismatch, because the loop below indexes both node
            // lists with the same position.
            ASSERT_EQ(scan.nodes.size(), reference.nodes.size()) << toString(backend);
            for (size_t i = 0; i < scan.nodes.size(); ++i) {
                EXPECT_EQ(scan.record(static_cast<int64_t>(i)), reference.record(static_cast<int64_t>(i)))
                    << toString(backend) << " node " << i;
            }
            EXPECT_EQ(scan.fileAllocationDetails, reference.fileAllocationDetails) << toString(backend);
        }
    }
    const ScanResult& scan = reference;
    EXPECT_EQ(scan.rootPath, dir.root());
    // Upper case sorts before lower case here, so C comes before a. The link is listed as an entry
    // of its own.
    EXPECT_EQ(childNames(scan, 0), (std::vector<std::string>{"C", "a", "b.txt", "empty", "link-to-a", "many"}));
    // Invariants: ids are positions, parents come first, sums hold.
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        const DiskNode& n = scan.nodes[i];
        EXPECT_EQ(n.id, static_cast<int64_t>(i));
        // The root is left out because it has no earlier node to be its parent. For the others a
        // smaller parent id means that one pass from the last node to the first meets children
        // before their parents.
        if (i > 0) {
            EXPECT_LT(n.parentId, n.id);
        }
        if (n.isDirectory) {
            int64_t sum = 0;
            // Only direct children are added. Since the same check runs for each folder, the sums
            // hold for whole subtrees, and a folder adds no bytes for its own storage.
            for (int64_t c : scan.children(n)) sum += scan.nodes[static_cast<size_t>(c)].allocatedBytes;
            EXPECT_EQ(n.allocatedBytes, sum);
            EXPECT_EQ(n.isContentsUnreadable, OptionalFlag::False);
        } else {
            EXPECT_EQ(n.childCount, 0u);
            EXPECT_EQ(n.isScanIncomplete, OptionalFlag::Absent);
        }
    }
    int64_t link = idOf(scan, dir.path("link-to-a"));
    EXPECT_TRUE(scan.nodes[static_cast<size_t>(link)].isSymlink);
    EXPECT_EQ(scan.nodes[static_cast<size_t>(link)].childCount, 0u) << "links are never followed";
    EXPECT_GE(idOf(scan, dir.path("C/raw\xFF")), 0) << "raw names stay raw in memory";
    EXPECT_EQ(scan.skipped, 0);
    // A completed scan fills in all three optional fields, even when there is nothing to report.
    // The last one stays absent when the root itself is skipped, as SkippedRootsReturnAtOnce
    // checks.
    ASSERT_TRUE(scan.incompleteEvidence && scan.incompleteEvidenceTruncated && scan.fileAllocationDetails);
    EXPECT_FALSE(*scan.incompleteEvidenceTruncated);
}

// Storage shared by two names may count only once in the totals, or the root would show 2 MiB for
// 1 MiB on disk. The name with the lower id takes the charge, and the later one keeps its logical
// size but gets 0 allocated bytes.
TEST(DiskScanner, HardLinksAreChargedOnceToTheFirstSighting) {
    test::TempDir dir;
    dir.writeSized("first/big", 1 << 20);
    dir.mkdir("second");
    dir.hardlink("first/big", "second/big");
    for (ScanBackend backend : kBackends) {
        ScanResult scan = scanWith(dir.root(), backend);
        const DiskNode& one = scan.nodes[static_cast<size_t>(idOf(scan, dir.path("first/big")))];
        const DiskNode& two = scan.nodes[static_cast<size_t>(idOf(scan, dir.path("second/big")))];
        EXPECT_LT(one.id, two.id);
        // The file system may allocate more than the file's length, so only a lower bound is
        // certain.
        EXPECT_GE(one.allocatedBytes, 1 << 20) << toString(backend);
        EXPECT_EQ(two.allocatedBytes, 0) << toString(backend);
        EXPECT_EQ(one.logicalBytes, 1 << 20);
        EXPECT_EQ(two.logicalBytes, 1 << 20);
        // The root's total equals the first file alone, which proves that neither the second link
        // nor the folders add anything.
        EXPECT_EQ(scan.nodes[0].allocatedBytes, one.allocatedBytes);
        ASSERT_EQ(scan.allocationDetails().size(), 2u);
        for (const auto& d : scan.allocationDetails()) {
            // The detail record keeps the size the file system reported, even for the second link,
            // whose node was charged 0. That way the shared size can still be read from either
            // name.
            EXPECT_EQ(d.reportedBytes, one.allocatedBytes);
            EXPECT_TRUE(d.sharesStorage);
            EXPECT_EQ(d.linkCount, 2u);
        }
        EXPECT_LT(scan.allocationDetails()[0].nodeID, scan.allocationDetails()[1].nodeID);
    }
}

TEST(DiskScanner, AllocationDetailsAndCloneCharges) {
    auto fake = std::make_shared<test::FakeDirectories>();
    test::TempDir dir;
    uint64_t dev = deviceOf(dir.root());
    // Entries carry the root's own device, so none of them is taken for a mount boundary. The
    // files exist only in the scripted listing, which allows clone ids and private sizes that a
    // test machine's file system may not offer.
    auto entry = [&](const char* name, int64_t allocated, std::optional<int64_t> priv, uint64_t clone,
                     uint64_t inode) {
        EntryMetadata e = test::FakeDirectories::file(name, allocated, dev, inode);
        e.privateBytes = priv;
        e.fullCloneID = clone;
        return e;
    };
    // Each entry varies one property. The first has private bytes equal to its allocation, the
    // next two have an unknown and a too large private size, and three share clone id 42, of which
    // only e and f also agree in size.
    fake->entries(dir.root(), {
                                  entry("a-owns-all", 4096, 4096, 0, 11),
                                  entry("b-no-private-size", 4096, std::nullopt, 0, 12),
                                  entry("c-private-above", 4096, 9000, 0, 13),
                                  entry("d-empty", 0, 0, 0, 14),
                                  entry("e-clone", 8192, 8192, 42, 15),
                                  entry("f-clone", 8192, 8192, 42, 16),
                                  entry("g-clone-other-size", 4096, 4096, 42, 17),
                                  entry("h-inode-zero", 4096, 4096, 0, 0),
                              });
    for (ScanBackend backend : {ScanBackend::Bulk, ScanBackend::Parallel}) {
        ScanResult scan = scanWith(dir.root(), backend, fake);
        auto bytes = [&](const char* n) { return scan.nodes[static_cast<size_t>(idOf(scan, dir.path(n)))].allocatedBytes; };
        // The first clone met keeps its full 8192 bytes and f, with the same id and sizes, gets 0.
        // The clone id alone is not enough to match, so g keeps its 4096.
        EXPECT_EQ(bytes("e-clone"), 8192);
        EXPECT_EQ(bytes("f-clone"), 0) << "a second full clone shares the first one's storage";
        EXPECT_EQ(bytes("g-clone-other-size"), 4096) << "a clone with other sizes is distinct storage";
        EXPECT_EQ(bytes("h-inode-zero"), 0);
        EXPECT_EQ(bytes("d-empty"), 0);
        std::vector<std::string> detailed;
        for (const auto& d : scan.allocationDetails()) detailed.emplace_back(scan.nodes[static_cast<size_t>(d.nodeID)].name);
        // Details are kept only where they add something to the node: a private size that is
        // unknown or differs from the reported allocation. Files whose private bytes equal their
        // allocation, such as a-owns-all, get no record.
        EXPECT_EQ(detailed, (std::vector<std::string>{"b-no-private-size", "c-private-above"}));
        EXPECT_FALSE(scan.allocationDetails()[0].privateBytes);
        // The entry claims 9000 private bytes against 4096 allocated, and the scan cuts that down
        // to 4096.
        EXPECT_EQ(scan.allocationDetails()[1].privateBytes, 4096) << "private bytes never exceed the allocation";
    }
}

TEST(DiskScanner, RootForms) {
    test::TempDir dir;
    dir.write("real/file", "12345");
    dir.symlink("real", "link");
    dir.symlink(dir.path(""), "self");

    // A root need not be a folder: a file gives a result of one node, which is both the root and
    // the only file counted.
    ScanResult fileRoot = scanWith(dir.path("real/file"));
    ASSERT_EQ(fileRoot.nodes.size(), 1u);
    EXPECT_EQ(fileRoot.nodes[0].logicalBytes, 5);
    EXPECT_EQ(fileRoot.fileCount(), 1);

    // When the last part of the root path is a link, the link itself is scanned and not followed,
    // so the result is one node that takes no space.
    ScanResult linkRoot = scanWith(dir.path("link"));
    ASSERT_EQ(linkRoot.nodes.size(), 1u);
    EXPECT_TRUE(linkRoot.nodes[0].isSymlink);
    EXPECT_EQ(linkRoot.nodes[0].allocatedBytes, 0);

    ScanResult throughLink = scanWith(dir.path("link/file"));
    EXPECT_EQ(throughLink.rootPath, dir.path("real/file")) << "links above the root are resolved";

    ScanResult trailing = scanWith(dir.path("real/"));
    EXPECT_EQ(trailing.rootPath, dir.path("real"));
    EXPECT_EQ(trailing.nodes[0].name, "real");

    // A missing root is an error for the caller and not a skipped entry. FAIL ends the test if
    // nothing is thrown; otherwise the POSIX code and the message with the path in front are
    // checked.
    try {
        scanWith(dir.path("missing"));
        FAIL();
    } catch (const EngineError& e) {
        EXPECT_TRUE(e.isPosix());
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_EQ(e.message(), dir.path("missing") + ": No such file or directory");
    }

    // "/" is scanned unchanged and named "/" (its listing is faked empty).
    auto fake = std::make_shared<test::FakeDirectories>();
    fake->entries("/", {});
    ScanResult slash = scanWith("/", ScanBackend::Bulk, fake);
    EXPECT_EQ(slash.rootPath, "/");
    EXPECT_EQ(slash.nodes[0].name, "/");
}

TEST(DiskScanner, SkippedRootsReturnAtOnce) {
    test::TempDir dir;
    dir.write("x/file", "1");
    dir.write(".ssh/inner/file", "1");
    // The cases also fix the order of the checks. A root below a folder that is on both lists
    // counts as excluded, a root inside .ssh is sensitive although its own name is harmless, and
    // an excluded path that does not exist gives a skip instead of ENOENT, so the rules run before
    // the root is examined.
    struct Case {
        std::string root;
        std::vector<std::string> excluded, prompts;
        std::string_view reason;
    } cases[] = {
        {dir.path("x"), {dir.path("x")}, {}, skipreason::kExcluded},
        {dir.path("x/file"), {dir.path("x")}, {dir.path("x")}, skipreason::kExcluded},
        {dir.path("x"), {}, {dir.path("")}, skipreason::kPrivacyPrompt},
        {dir.path(".ssh/inner"), {}, {}, skipreason::kSensitive},
        {dir.path("missing-but-excluded"), {dir.path("")}, {}, skipreason::kExcluded},
    };
    for (const auto& c : cases) {
        ScanOptions options;
        options.root = c.root;
        options.excludedFolders = c.excluded;
        options.promptAvoidanceFolders = c.prompts;
        int reports = 0;
        ScanResult scan = DiskScanner::scan(options, CancellationToken(), [&](const ScanProgress&) { ++reports; });
        EXPECT_TRUE(scan.nodes.empty()) << c.root;
        EXPECT_EQ(scan.skipped, 1);
        ASSERT_EQ(scan.evidence().size(), 1u);
        // The evidence names the requested root, even where the rule matched a folder above it.
        EXPECT_EQ(scan.evidence()[0], (ScanIncompleteEvidence{c.root, std::string(c.reason)}));
        EXPECT_TRUE(scan.errors.empty());
        // No file was looked at, so the details are absent rather than empty, while the truncation
        // flag is present and false.
        EXPECT_FALSE(scan.fileAllocationDetails);
        EXPECT_EQ(scan.incompleteEvidenceTruncated, false);
        EXPECT_EQ(reports, 0) << "a skipped root sends no report";
    }
}

TEST(DiskScanner, SkipRulesForEntries) {
    test::TempDir dir;
    // The first three names must be skipped and the last three kept. The match ignores case but
    // covers the whole name, so "my-credentials", "secretary" and "env" only resemble a sensitive
    // name and stay in the tree.
    for (const char* name : {"credentials.json", "Credentials.JSON", ".envrc", "my-credentials", "secretary", "env"}) {
        dir.write(std::string("top/") + name, "x");
    }
    dir.write("top/.ssh/id", "x");
    dir.write("excluded/file", "x");
    dir.write("kept/file", "x");
    ScanResult scan = scanWith(dir.root(), ScanBackend::Parallel, nullptr, {dir.path("excluded")});
    EXPECT_EQ(childNames(scan, idOf(scan, dir.path("top"))),
              (std::vector<std::string>{"env", "my-credentials", "secretary"}));
    // Four entries under top and the excluded folder make five. A skipped folder counts once,
    // whatever it holds, so .ssh/id adds nothing.
    EXPECT_EQ(scan.skipped, 5);
    std::vector<ScanIncompleteEvidence> expected = {
        {dir.path("excluded"), std::string(skipreason::kExcluded)},
        {dir.path("top/.envrc"), std::string(skipreason::kSensitive)},
        {dir.path("top/.ssh"), std::string(skipreason::kSensitive)},
        {dir.path("top/Credentials.JSON"), std::string(skipreason::kSensitive)},
        {dir.path("top/credentials.json"), std::string(skipreason::kSensitive)},
    };
    std::vector<ScanIncompleteEvidence> evidence = scan.evidence();
    // Sorting by path keeps the comparison independent of the order in which the skips were
    // recorded.
    std::sort(evidence.begin(), evidence.end(), [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(evidence, expected);
    // A skip marks the folder it happened in and the folders above it, but not a sibling: top and
    // the root are incomplete, while kept stays complete.
    EXPECT_TRUE(scan.nodes[0].scanIncomplete());
    EXPECT_TRUE(scan.nodes[static_cast<size_t>(idOf(scan, dir.path("top")))].scanIncomplete());
    EXPECT_FALSE(scan.nodes[static_cast<size_t>(idOf(scan, dir.path("kept")))].scanIncomplete());
}

TEST(DiskScanner, MountBoundariesAreSkipped) {
    test::TempDir dir;
    uint64_t dev = deviceOf(dir.root());
    auto fake = std::make_shared<test::FakeDirectories>();
    // Either sign is enough for a boundary: a device number other than the root's, or the
    // mount-point flag on the same device. Only the plain file may remain as a child.
    EntryMetadata otherDevice = test::FakeDirectories::folder("image", dev + 1, 50);
    EntryMetadata mountPoint = test::FakeDirectories::folder("bind", dev, 51);
    mountPoint.isMountPoint = true;
    fake->entries(dir.root(), {otherDevice, mountPoint, test::FakeDirectories::file("f", 1, dev, 52)});
    ScanResult scan = scanWith(dir.root(), ScanBackend::Bulk, fake);
    EXPECT_EQ(childNames(scan, 0), (std::vector<std::string>{"f"}));
    EXPECT_EQ(scan.skipped, 2);
    for (const auto& e : scan.evidence()) EXPECT_EQ(e.reason, skipreason::kMountBoundary);
    EXPECT_TRUE(scan.nodes[0].scanIncomplete());
}

// Real mounts, made in a namespace of their own: a tmpfs (another device)
// and a bind mount of a folder on the same device, which only the mount-root
// attribute tells apart. Every backend must stop at both.
TEST(DiskScanner, RealMountsAreBoundariesForEveryBackend) {
    test::TempDir dir;
    dir.write("root/kept", "k");
    // The source holds 10000 bytes so that scanning the bind mount as a root later yields an
    // allocation above zero.
    dir.write("source/inside", std::string(10000, 's'));
    dir.mkdir("root/bound");
    dir.mkdir("root/memory");
    // What each backend saw is gathered into one string and compared after the call returns, so no
    // expectation has to run inside the namespace.
    std::optional<std::string> seen = test::inPrivateMountNamespace([&] {
        test::bindMount(dir.path("source"), dir.path("root/bound"));
        test::mountTmpfs(dir.path("root/memory"));
        std::ofstream(dir.path("root/memory/file")) << "m";
        std::string out;
        for (ScanBackend backend : kBackends) {
            ScanResult scan = scanWith(dir.path("root"), backend);
            out += std::string(toString(backend)) + ":";
            for (const std::string& name : childNames(scan, 0)) out += " " + name;
            std::vector<std::string> evidence;
            // The temporary folder's prefix is cut off, which leaves fixed text such as
            // "/root/bound" that can be written into the expectation.
            for (const auto& e : scan.evidence()) evidence.push_back(e.path.substr(dir.root().size()) + " " + e.reason);
            std::sort(evidence.begin(), evidence.end());
            for (const std::string& e : evidence) out += " [" + e + "]";
            out += " skipped " + std::to_string(scan.skipped) + "\n";
            // The mount itself scans as a root of its own.
            ScanResult inside = scanWith(dir.path("root/bound"), backend);
            out += "  inside: " + std::to_string(inside.nodes[0].allocatedBytes > 0) + " " +
                   std::to_string(inside.skipped) + "\n";
        }
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    std::string expected;
    for (ScanBackend backend : kBackends) {
        // In "inside: 1 0" the 1 says that the bind mount held allocated bytes and the 0 that
        // nothing was skipped, so a mount point is a boundary only when it is met below the root.
        expected += std::string(toString(backend)) + ": kept [/root/bound " + std::string(skipreason::kMountBoundary) +
                    "] [/root/memory " + std::string(skipreason::kMountBoundary) + "] skipped 2\n  inside: 1 0\n";
    }
    EXPECT_EQ(*seen, expected);
}

TEST(DiskScanner, UnreadableDirectoriesAreLeavesWithEvidence) {
    test::TempDir dir;
    dir.write("outer/locked/inside", "x");
    dir.write("outer/fine", "12345678");
    auto fake = std::make_shared<test::FakeDirectories>();
    // Scripting the failure makes the result independent of who runs the test, since root can read
    // a folder whatever its mode bits say. The other folders are still listed from the real tree.
    fake->fail(dir.path("outer/locked"), EACCES);
    for (ScanBackend backend : kBackends) {
        ScanResult scan = scanWith(dir.root(), backend, fake);
        const DiskNode& locked = scan.nodes[static_cast<size_t>(idOf(scan, dir.path("outer/locked")))];
        // The folder that could not be read stays in the tree as a node without children or bytes,
        // unlike an excluded or sensitive one, which gets no node. The folders above it are marked
        // incomplete, but their sums still cover what was read.
        EXPECT_TRUE(locked.contentsUnreadable());
        EXPECT_TRUE(locked.scanIncomplete());
        EXPECT_EQ(locked.childCount, 0u);
        EXPECT_EQ(locked.allocatedBytes, 0);
        const DiskNode& outer = scan.nodes[static_cast<size_t>(idOf(scan, dir.path("outer")))];
        EXPECT_TRUE(outer.scanIncomplete());
        EXPECT_EQ(outer.allocatedBytes, scan.nodes[static_cast<size_t>(idOf(scan, dir.path("outer/fine")))].allocatedBytes);
        EXPECT_TRUE(scan.nodes[0].scanIncomplete());
        EXPECT_EQ(scan.errors, (std::vector<std::string>{dir.path("outer/locked") + ": Permission denied"}));
        EXPECT_EQ(scan.evidence(), (std::vector<ScanIncompleteEvidence>{
                                       {dir.path("outer/locked"), std::string(skipreason::kUnreadable)}}));
    }
}

TEST(DiskScanner, EvidenceAndErrorCaps) {
    test::TempDir dir;
    uint64_t dev = deviceOf(dir.root());
    auto fake = std::make_shared<test::FakeDirectories>();
    std::vector<EntryMetadata> folders;
    for (int i = 0; i < 600; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "d%04d", i);
        // Each folder gets its own inode number, starting at 100, and the root's device, so the
        // failed read is the only reason for a skip.
        folders.push_back(test::FakeDirectories::folder(name, dev, static_cast<uint64_t>(100 + i)));
        fake->fail(dir.path(name), EACCES);
    }
    fake->entries(dir.root(), folders);
    ScanResult scan = scanWith(dir.root(), ScanBackend::Parallel, fake);
    // The counter covers all 600 failures, while the stored lists stop at 512 pieces of evidence
    // and 100 error texts. The truncation flag tells a reader of the result that the evidence list
    // is not the full set.
    EXPECT_EQ(scan.skipped, 600);
    EXPECT_EQ(scan.evidence().size(), 512u);
    EXPECT_TRUE(scan.evidenceTruncated());
    EXPECT_EQ(scan.errors.size(), 100u);
}

TEST(DiskScanner, WorkerCounts) {
    test::TempDir dir;
    dir.mkdir("x");
    uint64_t dev = deviceOf(dir.root());
    // Every kind of root uses the cores, up to 16 (the consumer's limit).
    struct Case {
        std::string root;
        uint64_t device;
        int cores;
        int readers;
    } cases[] = {
        {"/", dev, 10, 10},
        {"/", dev, 40, 16},
        {"/System/Volumes/Data", dev, 10, 10},
        {dir.path("x"), dev, 10, 10},       // an ordinary folder
        {dir.path("x"), dev, 40, 16},
        {dir.path("x"), dev + 1, 10, 10},   // the top of another volume
        {"/nonexistent-parent/x", dev, 10, 10},
        {dir.path("x"), dev, 2, 2},
        {dir.path("x"), dev, 1, 1},
        {dir.path("x"), dev, 0, 1},         // a platform that reports no cores
    };
    for (const Case& c : cases) {
        // Neither the path nor the device changes the answer, only the core count does, held
        // between 1 and 16: 40 cores give 16 readers and 0 cores give 1.
        EXPECT_EQ(DiskScanner::automaticWorkers(c.root, c.device, c.cores), c.readers) << c.root << " " << c.cores;
    }

    // An explicit request is held to 64, not to the automatic limit of 16, so 100 becomes 64 and 3
    // stays 3. A negative request falls back to the automatic count. The scanned folder is empty,
    // so the readers are made without regard to how much there is to read.
    for (auto [asked, made] : {std::pair{100, 64}, std::pair{3, 3},
                               std::pair{-5, std::min(DiskScanner::activeCores(), 16)}}) {
        auto fake = std::make_shared<test::FakeDirectories>();
        ScanOptions options;
        options.root = dir.path("x");
        options.parallelism = asked;
        options.readerFactory = fake->factory();
        DiskScanner::scan(options, CancellationToken());
        EXPECT_EQ(fake->readersMade(), made) << asked;
    }
}

TEST(DiskScanner, CancellationBeforeStartAndAfterTheWalk) {
    test::TempDir dir;
    dir.write("a/b", "x");
    CancellationToken early;
    early.cancel();
    ScanOptions missing;
    missing.root = dir.path("missing");
    // A root that does not exist would otherwise raise EngineError with ENOENT, so getting
    // CancelledError shows that the token is checked first.
    EXPECT_THROW(DiskScanner::scan(missing, early), CancelledError) << "the root is not even examined";

    for (ScanBackend backend : kBackends) {
        // Each backend needs a fresh token, because one that is already cancelled would end the
        // next scan before it began.
        CancellationToken late;
        ScanOptions options;
        options.root = dir.root();
        options.backend = backend;
        int reports = 0;
        // The final report comes after the walk; cancelling there still fails.
        EXPECT_THROW(DiskScanner::scan(options, late,
                                       [&](const ScanProgress& p) {
                                           ++reports;
                                           // The tree has three nodes, the root, a and a/b, so a
                                           // count of 3 marks the report that covers the whole
                                           // tree.
                                           if (p.entries == 3) late.cancel();
                                       }),
                     CancelledError)
            << toString(backend);
        EXPECT_EQ(reports, 2);
    }
}

TEST(DiskScanner, CancellationDuringTheWalk) {
    test::TempDir dir;
    for (int i = 0; i < 50; ++i) dir.write("d" + std::to_string(i) + "/f", "x");
    for (ScanBackend backend : kBackends) {
        CancellationToken cancel;
        auto fake = std::make_shared<test::FakeDirectories>();
        ScanOptions options;
        options.root = dir.root();
        options.backend = backend;
        // Wraps the fake's factory so that the token is cancelled when a reader is made, after the
        // scan has passed its first check but before the 50 folders are read. The reader is still
        // returned, so the scan has to notice the token by itself.
        options.readerFactory = [&, inner = fake->factory()](ScanBackend b, const CancellationToken& c) {
            cancel.cancel();  // cancelled as soon as reading starts
            return inner(b, c);
        };
        EXPECT_THROW(DiskScanner::scan(options, cancel), CancelledError) << toString(backend);
    }
}

TEST(DiskScanner, AHugeFolderReadInPartsMatchesTheSequentialWalk) {
    test::TempDir dir;
    // More than twice the split size plus a remainder, so the folder spans several parts and the
    // last one is not full.
    const size_t count = DirectoryReadPool::kSplitEntries * 2 + 123;
    for (size_t i = 0; i < count; ++i) {
        // Sizes cycle from 0 to 6 bytes, so entries put back in the wrong place are likely to
        // differ in size as well as in name.
        dir.write("huge/f" + std::to_string(i), std::string(i % 7, 'x'));
    }
    dir.write("huge/sub/inner", "1");
    dir.write("small/one", "1");
    ScanResult sequential = scanWith(dir.root(), ScanBackend::Bulk);
    ScanOptions options;
    options.root = dir.root();
    options.parallelism = 4;
    ScanResult parallel = DiskScanner::scan(options, CancellationToken());
    ASSERT_EQ(parallel.nodes.size(), sequential.nodes.size());
    // The six nodes besides the files are the root, huge, huge/sub, its file inner, small and its
    // file one.
    EXPECT_EQ(parallel.nodes.size(), count + 6);
    for (size_t i = 0; i < parallel.nodes.size(); ++i) {
        ASSERT_EQ(parallel.record(static_cast<int64_t>(i)), sequential.record(static_cast<int64_t>(i))) << i;
    }
}

// Hundreds of folders read by many readers finish in an order far from the
// sequential walk's, so putting the nodes back in that order follows long
// cycles.
TEST(DiskScanner, ManyFoldersOnManyReadersKeepTheSequentialOrder) {
    test::TempDir dir;
    // This makes 6 * 8 * 5 = 240 innermost folders with two files each, and a note beside every
    // group of five, so files and folders are mixed at the middle level.
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 8; ++b) {
            for (int c = 0; c < 5; ++c) {
                std::string folder = "t" + std::to_string(a) + "/m" + std::to_string(b) + "/l" + std::to_string(c);
                dir.write(folder + "/f" + std::to_string(a + b + c), std::string(static_cast<size_t>(c), 'z'));
                dir.write(folder + "/g", "g");
            }
            dir.write("t" + std::to_string(a) + "/m" + std::to_string(b) + "/note", "n");
        }
    }
    ScanResult sequential = scanWith(dir.root(), ScanBackend::Bulk);
    // Thread timing differs between runs, so several rounds give more finishing orders a chance to
    // show a mistake.
    for (int round = 0; round < 3; ++round) {
        ScanOptions options;
        options.root = dir.root();
        options.parallelism = 8;
        ScanResult parallel = DiskScanner::scan(options, CancellationToken());
        ASSERT_EQ(parallel.nodes.size(), sequential.nodes.size());
        for (size_t i = 0; i < parallel.nodes.size(); ++i) {
            ASSERT_EQ(parallel.record(static_cast<int64_t>(i)), sequential.record(static_cast<int64_t>(i)))
                << "round " << round << ", node " << i;
        }
    }
}

TEST(WalkedFolders, FindsEachFoldersRunAcrossWordsAndGivesUpRunsBeyondFourBillionNodes) {
    detail::WalkedFolders folders;
    // 300 nodes; every seventh is a folder, so folders fall on either side
    // of the 64-node words.
    std::vector<int64_t> walked;
    for (int64_t id = 0; id < 300; ++id) {
        bool folder = id % 7 == 0;
        // Every id is added in ascending order, folder or not, and runs are set only afterwards
        // and only for folders.
        folders.add(id, folder);
        if (folder) {
            walked.push_back(id);
        }
    }
    for (int64_t id : walked) {
        // The values can be worked out from the id: folder 14 gets the run {140, 4}. Folder 35
        // gets {350, 0}, which checks that a folder without children still keeps its start.
        folders.setRun(id, {id * 10, static_cast<uint32_t>(id % 5)});
    }
    ASSERT_TRUE(folders.keepsRuns());
    for (int64_t id = 0; id < 300; ++id) {
        auto run = folders.run(id);
        bool folder = id % 7 == 0;
        // A node that is not a folder must answer with an empty run at 0 and not with the run of
        // the folder before it.
        EXPECT_EQ(run.first, folder ? id * 10 : 0) << id;
        EXPECT_EQ(run.count, folder ? static_cast<uint32_t>(id % 5) : 0u) << id;
    }
    struct Range {
        size_t first, end;
    };
    // The end is exclusive. The range 60 to 70 crosses the word boundary at 64 and holds only
    // folder 63, 64 to 128 is exactly one word, and 1 to 7, 127 to 130 and 8 to 14 hold no folder
    // at all.
    for (Range range : {Range{0, 300}, Range{60, 70}, Range{64, 128}, Range{1, 7}, Range{127, 130},
                        Range{8, 14}}) {
        std::vector<int64_t> seen;
        folders.forEachWalked(range.first, range.end,
                              [&](size_t id) { seen.push_back(static_cast<int64_t>(id)); });
        std::vector<int64_t> expected;
        std::copy_if(walked.begin(), walked.end(), std::back_inserter(expected), [&](int64_t id) {
            return static_cast<size_t>(id) >= range.first && static_cast<size_t>(id) < range.end;
        });
        EXPECT_EQ(seen, expected) << range.first << ".." << range.end;
    }

    // A run that starts past what the compact record holds: the caller reads
    // the nodes instead.
    folders.setRun(7, {int64_t{1} << 32, 3});
    // The start 4294967296 is one more than 32 unsigned bits can hold. A single such run turns off
    // the record for all folders, and only clear makes it usable again.
    EXPECT_FALSE(folders.keepsRuns());
    folders.clear();
    EXPECT_TRUE(folders.keepsRuns());
}
