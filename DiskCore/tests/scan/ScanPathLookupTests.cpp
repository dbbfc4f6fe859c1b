// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "diskcore/scan/NameOrder.h"
#include "diskcore/scan/ScanBuilder.h"
#include "diskcore/scan/ScanPathLookup.h"

using namespace diskcore;

namespace {

// What the lookup must agree with: the first node whose path is `wanted`.
std::optional<int64_t> everyNode(const ScanResult& scan, const std::string& wanted) {
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        // Paths are compared byte for byte, so a trailing slash or another normalisation of the
        // same letters makes a different path, and one that matches nothing ends in nullopt.
        if (scan.path(static_cast<int64_t>(i)) == wanted) {
            return static_cast<int64_t>(i);
        }
    }
    return std::nullopt;
}

// /data: a wide folder, names that differ only by normalisation, a deep file,
// all in name order as a scan records them, and one folder whose children
// were recorded out of order.
ScanResult sampleTree() {
    ScanBuilder b("/data");
    const int64_t accents = b.addDirectory(ScanBuilder::kRoot, "accents");
    const int64_t d1 = b.addDirectory(ScanBuilder::kRoot, "d1");
    const int64_t shuffled = b.addDirectory(ScanBuilder::kRoot, "shuffled");
    const int64_t wide = b.addDirectory(ScanBuilder::kRoot, "wide");
    // Plain byte order would put the decomposed spelling first, since e sorts before z, so these
    // three follow the scan's name order rather than a byte comparison.
    b.addFile(accents, "cafz", 1, 1);
    b.addFile(accents, "caf\xC3\xA9", 1, 1);   // precomposed é
    b.addFile(accents, "cafe\xCC\x81", 1, 1);  // e and a combining acute
    const int64_t d2 = b.addDirectory(d1, "d2");
    for (const char* name : {"zeta", "alpha", "mu", "beta"}) {
        b.addFile(shuffled, name, 1, 1);
    }
    std::vector<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        names.push_back("f" + std::to_string(i) + ".bin");
    }
    // The loop makes the names in numeric order; sorting them with the library's own order gives
    // the folder the order a scan would record, whatever that order does with digits.
    nameorder::sortTexts(names);
    for (const std::string& name : names) {
        b.addFile(wide, name, 1, 1);
    }
    const int64_t d3 = b.addDirectory(d2, "d3");
    b.addFile(d3, "leaf.txt", 1, 1);
    return b.finish();
}

TEST(ScanPathLookup, WalksToTheSameNodeAsAPassOverEveryNode) {
    const ScanResult scan = sampleTree();
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        const std::string path = scan.path(static_cast<int64_t>(i));
        // Each path must lead back to the id it was built from, which works because no two nodes
        // in the sample share a path.
        EXPECT_EQ(nodeAtPath(scan, path), std::optional<int64_t>(static_cast<int64_t>(i))) << path;
    }

    struct Case {
        const char* name;
        std::string path;
        bool found;
    };
    const Case cases[] = {
        {"the root", "/data", true},
        {"a file among a thousand", "/data/wide/f737.bin", true},
        {"out of order", "/data/shuffled/beta", true},
        {"precomposed", "/data/accents/caf\xC3\xA9", true},
        {"decomposed", "/data/accents/cafe\xCC\x81", true},
        {"deep", "/data/d1/d2/d3/leaf.txt", true},
        {"not in the scan", "/data/wide/f1000.bin", false},
        {"not in an unordered folder", "/data/shuffled/gamma", false},
        {"a folder with a trailing slash", "/data/wide/", false},
        {"the root with a trailing slash", "/data/", false},
        {"a doubled slash", "/data//wide", false},
        {"a dot", "/data/./wide", false},
        {"a dot-dot", "/data/wide/../shuffled", false},
        {"below a file", "/data/d1/d2/d3/leaf.txt/x", false},
        {"outside the root", "/etc/passwd", false},
        {"a sibling sharing the root's prefix", "/data2/wide", false},
        {"the root's name glued on", "/datawide", false},
        {"relative", "data/wide", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto expected = everyNode(scan, c.path);
        // The flag written by hand pins the slow pass itself, so the two searches cannot pass by
        // being wrong in the same way. For example, f1000.bin must be absent because the names end
        // at f999.bin.
        EXPECT_EQ(expected.has_value(), c.found);
        EXPECT_EQ(nodeAtPath(scan, c.path), expected);
    }
}

TEST(ScanPathLookup, RootsSpelledWithASlashAndBrokenTrees) {
    ScanBuilder system("/");
    const int64_t etc = system.addDirectory(ScanBuilder::kRoot, "etc");
    system.addFile(etc, "hosts", 1, 1);
    const ScanResult slash = system.finish();
    // With the root "/" the separator is already part of the root path, so a child is "/etc" and
    // not "//etc".
    EXPECT_EQ(nodeAtPath(slash, "/"), std::optional<int64_t>(0));
    EXPECT_EQ(nodeAtPath(slash, "/etc/hosts"), everyNode(slash, "/etc/hosts"));
    EXPECT_FALSE(nodeAtPath(slash, "//etc"));
    EXPECT_FALSE(nodeAtPath(slash, "etc"));

    ScanResult empty;
    empty.rootPath = "/data";
    // The root path matches, but there are no nodes, so id 0 must not be returned.
    EXPECT_FALSE(nodeAtPath(empty, "/data"));

    // A child listed under the root whose parent link points elsewhere has
    // another path, and a child id beyond the list is passed over.
    ScanBuilder b("/x");
    const int64_t a = b.addDirectory(ScanBuilder::kRoot, "a");
    const int64_t file = b.addFile(a, "f", 1, 1);
    ScanResult broken = b.finish();
    // The ids are 0 for the root, 1 for a and 2 for f, so 99 lies beyond the three nodes. The
    // file's parent link still names a, which makes its path "/x/a/f" although the root lists it
    // too.
    broken.setChildren(0, {a, file, 99});
    EXPECT_EQ(nodeAtPath(broken, "/x/f"), everyNode(broken, "/x/f"));
    EXPECT_FALSE(nodeAtPath(broken, "/x/f"));
    EXPECT_FALSE(nodeAtPath(broken, "/x/missing"));
    // The damaged root list must not hide the file from its proper path through a.
    EXPECT_EQ(nodeAtPath(broken, "/x/a/f"), std::optional<int64_t>(file));
}

}  // namespace
