// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>

#include "filename-search/index/CompactSize.h"
#include "filename-search/index/Fx.h"
#include "filename-search/index/Index.h"
#include "filename-search/index/NameMask.h"
#include "index/Mapping.h"
#include "support/TreeBuilder.h"

namespace quarry {
namespace {

using test::TreeBuilder;

// A failed lookup is recorded with its path and the test goes on with entry 0, the root, so an
// empty optional is never read.
uint32_t entryOf(const Index& index, std::string_view path) {
    auto e = index.lookup(path);
    EXPECT_TRUE(e.has_value()) << path;
    return e.value_or(0);
}

// Priors are indexed by directory number, not entry number, hence the step through directoryOf.
// The path must name a folder that has a listing.
int priorOf(const Index& index, std::string_view path) {
    auto dir = index.directoryOf(entryOf(index, path));
    EXPECT_TRUE(dir.has_value()) << path;
    return index.dirPriors()[dir.value_or(0)];
}

TEST(IndexBuild, RootAloneIsOneEmptyFolder) {
    // A single listing without entries is the smallest input: the root. The 7 and 9 come back
    // unchanged as stamp and tag.
    std::vector<walk::Listing> listings(1);
    Index index = Index::build(std::move(listings), 7, 9, "");
    EXPECT_EQ(index.entryCount(), 1u);
    EXPECT_EQ(index.dirCount(), 1u);
    EXPECT_EQ(index.nameCount(), 1u);
    EXPECT_EQ(index.nameByteCount(), 0u);
    // Empty path components are skipped, so a path made of slashes alone means the root, as the
    // empty path does.
    EXPECT_EQ(index.lookup(""), 0u);
    EXPECT_EQ(index.lookup("///"), 0u);
    EXPECT_EQ(index.path(0), "/");
    EXPECT_EQ(index.name(0), "");
    EXPECT_EQ(index.entryKinds()[0], 1);
    // First child and subtree end are both 1, which makes the root's half-open range of
    // descendants empty.
    EXPECT_EQ(index.dirFirstChild()[0], 1u);
    EXPECT_EQ(index.dirSubtreeEnds()[0], 1u);
    EXPECT_EQ(index.stamp(), 7u);
    EXPECT_EQ(index.tag(), 9u);
}

// Pins the binary layout: code that reads an image depends on these positions, so a change here is
// a change of format.
TEST(IndexBuild, HeaderAndSectionsAreLaidOutAsDescribed) {
    Index index = TreeBuilder().add("/a/b.txt", 5).add("/a/c/").build();
    const std::byte* base = index.base();
    EXPECT_EQ(std::memcmp(base, "QSIDX007", 8), 0);
    // Seven words are 56 bytes, which is why the check for zero padding below starts at byte 56.
    // Word 0 holds the mark compared above, and words 1 to 4 hold the counts.
    uint64_t words[7];
    std::memcpy(words, base, sizeof words);
    EXPECT_EQ(words[1], index.entryCount());
    EXPECT_EQ(words[2], index.dirCount());
    EXPECT_EQ(words[3], index.nameCount());
    EXPECT_EQ(words[4], index.nameByteCount());
    for (size_t b = 56; b < Index::kHeaderBytes; ++b) {
        ASSERT_EQ(base[b], std::byte{0}) << b;
    }
    EXPECT_EQ(index.sectionOffset(Index::NameMasks), Index::kHeaderBytes);
    for (size_t s = 0; s < Index::kSectionCount; ++s) {
        EXPECT_EQ(index.sectionOffset(static_cast<Index::Section>(s)) % 64, 0u) << s;
    }
    EXPECT_EQ(index.mappedBytes() % 64, 0u);
    // The offset tables have one closing element more than there are names. It equals the total,
    // so the end of name n can be read at n + 1 even for the last name.
    EXPECT_EQ(index.nameOffsets().back(), index.nameByteCount());
    EXPECT_EQ(index.nameEntryOffsets().back(), index.entryCount());
}

TEST(IndexBuild, ReadLayoutRefusesShortOrForeignImages) {
    Index index = TreeBuilder().add("/x").build();
    EXPECT_TRUE(Index::readLayout(index.base(), index.mappedBytes()).has_value());
    // 55 is one byte less than the seven header words take, so not even the header can be read.
    EXPECT_FALSE(Index::readLayout(index.base(), 55).has_value());
    // Here the header is whole, but the image is 64 bytes shorter than the header says.
    EXPECT_FALSE(Index::readLayout(index.base(), index.mappedBytes() - 64).has_value());
    std::vector<std::byte> foreign(index.mappedBytes());
    std::memcpy(foreign.data(), index.base(), foreign.size());
    // Just the first byte of an otherwise exact copy changes, so the refusal must come from the
    // mark.
    foreign[0] = std::byte{'X'};
    EXPECT_FALSE(Index::readLayout(foreign.data(), foreign.size()).has_value());
}

TEST(IndexBuild, MappingFailureIsReportedNotIgnored) {
    // 2^62 bytes are more than a 64-bit process can address, so the mapping fails whatever memory
    // the machine has.
    EXPECT_THROW(Mapping(size_t{1} << 62), MappingError);
    try {
        Mapping huge(size_t{1} << 62);
    } catch (const MappingError& e) {
        // rfind with position 0 tests for a prefix. What follows the prefix is left open, as it
        // may differ between systems.
        EXPECT_EQ(std::string(e.what()).rfind("anon map: ", 0), 0u);
    }
}

// Sizes below 2^31 are kept exactly. From there on the top bit is set and the low 31 bits count
// units of 2^21 bytes, rounded down: 3000000000 / 2097152 is 1430.5, stored as 1430 and read back
// as 2998927360. Sizes beyond the largest count are held at 0xFFFFFFFF.
TEST(IndexBuild, CompactSizes) {
    struct Case {
        uint64_t size;
        uint32_t compact;
        uint64_t read;
    } cases[] = {
        {0, 0, 0},
        {2147483647ull, 2147483647u, 2147483647ull},
        {2147483648ull, 0x80000000u | 1024u, 2147483648ull},
        {3000000000ull, 0x80000000u | 1430u, 2998927360ull},
        {(1ull << 52) - (1ull << 21), 0xFFFFFFFFu, ((1ull << 31) - 1) << 21},
        {~0ull, 0xFFFFFFFFu, ((1ull << 31) - 1) << 21},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compactSize(c.size), c.compact) << c.size;
        EXPECT_EQ(expandedSize(compactSize(c.size)), c.read) << c.size;
    }
    // The two files lie on either side of the 2^31 boundary, which shows that the index stores the
    // compact form.
    Index index = TreeBuilder().add("/a", 2147483647ull).add("/b", 2147483648ull).build();
    EXPECT_EQ(index.entrySizes()[entryOf(index, "/a")], 2147483647u);
    EXPECT_EQ(index.entrySizes()[entryOf(index, "/b")], 0x80000000u | 1024u);
}

// A mask has class bits in its low part, with a to z at bits 0 to 25, and word start bits from bit
// 41. Taking the byte modulo 23 makes the start bits fit in bits 41 to 63, so different characters
// can share one.
TEST(IndexBuild, NameMasks) {
    auto bit = [](int b) { return uint64_t{1} << b; };
    EXPECT_EQ(nameMask(""), 0u);
    // .bashrc: the word start is b, not the dot.
    const uint64_t bashrc = nameMask(".bashrc");
    EXPECT_TRUE(bashrc & wordStartBit('b'));
    // This check is meaningful because the two do not collide: b is 98, and 98 mod 23 is 6, giving
    // bit 47, while the dot gives bit 41.
    EXPECT_FALSE(bashrc & wordStartBit('.'));
    EXPECT_TRUE(bashrc & bit(36));
    // A single dot starts its own word: bit 41 + (46 mod 23) = 41.
    EXPECT_EQ(nameMask("."), bit(36) | bit(41));
    // My Photos: word starts of m and p (capitals lowered).
    const uint64_t photos = nameMask("My Photos");
    EXPECT_TRUE(photos & wordStartBit('m'));
    EXPECT_TRUE(photos & wordStartBit('p'));
    EXPECT_EQ(wordStartBit('M'), wordStartBit('m'));
    EXPECT_TRUE(photos & kSpaceBit);
    // Classes: digits, dash/underscore, high bytes, other ASCII.
    EXPECT_EQ(nameMask("a") & kClassBits, bit(0));
    EXPECT_EQ(nameMask("Z9") & kClassBits, bit(25) | bit(35));
    EXPECT_EQ(nameMask("-_") & kClassBits, bit(37));
    // These are the two UTF-8 bytes of one accented letter. Both are high bytes, so they set the
    // same bit.
    EXPECT_EQ(nameMask("\xc3\xa9") & kClassBits, bit(39));
    EXPECT_EQ(nameMask("#") & kClassBits, bit(40));
}

// The state starts as the length times kK. For each chunk of eight bytes it is rotated left by 5,
// combined with the chunk by XOR and multiplied by kK. Empty input has length 0 and no chunks, so
// it hashes to 0.
TEST(IndexBuild, FxHashesBytesInLittleEndianChunks) {
    const Fx fx;
    EXPECT_EQ(fx(std::string_view()), 0u);
    const uint64_t k = Fx::kK;
    const uint64_t one = (uint64_t{'a'} ^ std::rotl(1 * k, 5)) * k;
    EXPECT_EQ(fx(std::string_view("a")), one);
    // Nine bytes: one full chunk and one padded chunk.
    uint64_t h = 9 * k;
    // The constant is the text "12345678" read as a little-endian number: '1' is 0x31 and lands in
    // the lowest byte.
    h = (0x3837363534333231ull ^ std::rotl(h, 5)) * k;
    h = (uint64_t{'9'} ^ std::rotl(h, 5)) * k;
    EXPECT_EQ(fx(std::string_view("123456789")), h);
    // A 64-bit number hashes like the eight bytes that it is made of, length included.
    EXPECT_EQ(fx(uint64_t{0x3837363534333231ull}), fx(std::string_view("12345678")));
}

TEST(IndexBuild, ChildrenAreNumberedByNameAndSubtreesAreRanges) {
    // Zeta sorts before alpha (capitals first); all of Zeta's descendants
    // come before any child of alpha.
    Index index = TreeBuilder()
                      .add("/alpha/one")
                      .add("/alpha/two/")
                      .add("/Zeta/deep/x")
                      .add("/Zeta/file")
                      .build();
    // Numbering the tree by hand: root 0, Zeta 1, alpha 2, deep 3, file 4, x 5, one 6, two 7.
    // Zeta's descendants are thus the range from 3 up to but not including 6.
    const uint32_t zeta = entryOf(index, "/Zeta");
    const uint32_t alpha = entryOf(index, "/alpha");
    EXPECT_LT(zeta, alpha);
    // Siblings are numbered in a row before any of their children, so nothing comes between the
    // two.
    EXPECT_EQ(alpha, zeta + 1);
    const uint32_t deepX = entryOf(index, "/Zeta/deep/x");
    EXPECT_LT(deepX, entryOf(index, "/alpha/one"));
    // The per-directory arrays take a directory number, so the entry number has to be translated
    // first.
    const uint32_t zetaDir = *index.directoryOf(zeta);
    const uint32_t first = index.dirFirstChild()[zetaDir];
    const uint32_t end = index.dirSubtreeEnds()[zetaDir];
    for (auto path : {"/Zeta/deep", "/Zeta/file", "/Zeta/deep/x"}) {
        const uint32_t e = entryOf(index, path);
        EXPECT_TRUE(e >= first && e < end) << path;
    }
    for (auto path : {"/alpha/one", "/alpha/two"}) {
        const uint32_t e = entryOf(index, path);
        EXPECT_FALSE(e >= first && e < end) << path;
    }
    // A folder without a listing is an entry but not a directory.
    EXPECT_EQ(index.entryCount(), 8u);
    EXPECT_EQ(index.path(deepX), "/Zeta/deep/x");
    EXPECT_EQ(index.dirParents()[*index.directoryOf(entryOf(index, "/Zeta/deep"))], zetaDir);
    // Directory numbers rise with entry numbers, so dirEntries is sorted.
    EXPECT_TRUE(std::is_sorted(index.dirEntries().begin(), index.dirEntries().end()));
}

TEST(IndexBuild, NamesAreStoredOnceAndGroupEntries) {
    Index index = TreeBuilder().add("/a/readme").add("/b/readme").add("/c/other").build();
    const auto names = index.entryNames();
    const uint32_t r1 = entryOf(index, "/a/readme");
    const uint32_t r2 = entryOf(index, "/b/readme");
    ASSERT_EQ(names[r1], names[r2]);
    // Equal names share one number, and a name number leads back to its entries: nameEntries from
    // starts[n] up to starts[n + 1] lists them in ascending order.
    const uint32_t n = names[r1];
    const auto starts = index.nameEntryOffsets();
    ASSERT_EQ(starts[n + 1] - starts[n], 2u);
    EXPECT_EQ(index.nameEntries()[starts[n]], std::min(r1, r2));
    EXPECT_EQ(index.nameEntries()[starts[n] + 1], std::max(r1, r2));
    EXPECT_EQ(index.nameBytesOf(n), "readme");
    // Name 0 is the empty name of the root.
    EXPECT_EQ(index.nameBytesOf(0), "");
    // Distinct names: "", a, b, c, readme, other.
    EXPECT_EQ(index.nameCount(), 6u);
}

TEST(IndexLookup, ExactSpellingFirstThenAsciiCaseFolded) {
    // With one candidate, the spelling may differ in ASCII case, and repeated or trailing slashes
    // make no difference.
    Index index = TreeBuilder().add("/Users/alice/x").build();
    EXPECT_EQ(index.lookup("/users/ALICE"), index.lookup("/Users/alice"));
    EXPECT_EQ(index.lookup("//Users///alice/"), index.lookup("/Users/alice"));
    EXPECT_FALSE(index.lookup("/Users/alice/x/y").has_value());  // through a file
    EXPECT_FALSE(index.lookup("/Users/bob").has_value());

    // Capitals sort first, so Alice has the lower number. An exact spelling still finds alice,
    // while a spelling that matches neither falls back to the first folded match.
    Index both = TreeBuilder().add("/Users/Alice/").add("/Users/alice/").build();
    const uint32_t exact = entryOf(both, "/Users/alice");
    EXPECT_EQ(both.name(exact), "alice");
    EXPECT_EQ(both.name(entryOf(both, "/Users/Alice")), "Alice");
    EXPECT_EQ(both.name(entryOf(both, "/USERS/ALICE")), "Alice");  // first in order
}

TEST(IndexBuild, UnreachableListingsAreLeftOut) {
    // No entry refers to listing 99 as its child, so a walk down from the root cannot reach it. It
    // must add neither entries nor names.
    auto listings = TreeBuilder().add("/a/b").listings();
    walk::Listing orphan;
    orphan.dir = 99;
    orphan.names = "lost";
    orphan.ents.push_back({1, 0, 0, walk::kNoChild, 4, 0});
    listings.push_back(orphan);
    Index index = Index::build(std::move(listings), 0, 0, "");
    EXPECT_EQ(index.entryCount(), 3u);  // "/", a, b
    EXPECT_FALSE(index.lookup("/lost").has_value());
}

TEST(IndexBuild, SourcesFollowTheirEntries) {
    auto listings = TreeBuilder().add("/b").add("/a").add("/c").listings();
    // Sources run parallel to a listing's entries before sorting. The build sorts the names to a,
    // b, c and has to move the sources along, or a would receive b's 20.
    listings[0].sources = {20, 10, 30};  // b, a, c in insertion order
    BigVector<uint32_t> sources;
    Index index = Index::build(std::move(listings), 0, 0, "", &sources);
    ASSERT_EQ(sources.size(), index.entryCount());
    // The root belongs to no listing's entries, so it has no source and holds kNone.
    EXPECT_EQ(sources[0], Index::kNone);
    EXPECT_EQ(sources[entryOf(index, "/a")], 10u);
    EXPECT_EQ(sources[entryOf(index, "/b")], 20u);
    EXPECT_EQ(sources[entryOf(index, "/c")], 30u);
}

TEST(IndexPath, KeepsTheLast256Components) {
    TreeBuilder tree;
    std::string path;
    // Of 300 components the last 256 are kept, so the written path starts at number 300 - 256 =
    // 44. The lookup follows the full path; the cut applies to the path that is written out.
    for (int i = 0; i < 300; ++i) {
        path += "/d" + std::to_string(i);
    }
    tree.add(path);
    Index index = tree.build();
    const uint32_t leaf = entryOf(index, path);
    const std::string written = index.path(leaf);
    std::string expected;
    for (int i = 44; i < 300; ++i) {
        expected += "/d" + std::to_string(i);
    }
    EXPECT_EQ(written, expected);
}

TEST(DirectoryPriors, MacOsTable) {
    // The trailing slash makes each path a folder with a listing, which priorOf needs. The
    // argument of build is the home folder.
    Index index = TreeBuilder()
                      .add("/Users/alice/Applications/")
                      .add("/Users/alice/node_modules/")
                      .add("/Users/alice/Library/Caches/")
                      .add("/Applications/Foo.app/")
                      .add("/usr/")
                      .add("/Volumes/X/")
                      .add("/opt/")
                      .add("/Library/")
                      .add("/System/")
                      .add("/Users/alice/p/.bundle/")
                      .add("/Users/alice/p/A.BUNDLE/")
                      .add("/Users/alice/p/Foo.APP/")
                      .add("/Users/alice/p/.app/")
                      .add("/Users/alice/p/x.dSYM/")
                      .add("/Users/alice/p/Application Support/")
                      .add("/Users/alice/p/build/")
                      .add("/Users/alice/p/Containers/")
                      .add("/Users/alice/p/DerivedData/")
                      .build("/Users/alice");
    // A folder's value builds on those above it: home has 15, and node_modules inside it is 30
    // lower, at -15. The spelling cases matter too: .bundle and .app are valued as dot folders at
    // -10, A.BUNDLE gets -5, and Foo.APP keeps home's 15, although Foo.app is 25 below
    // /Applications.
    struct Case {
        const char* path;
        int prior;
    } cases[] = {
        {"/", 0},
        {"/Users", 0},
        {"/Users/alice", 15},
        {"/Users/alice/Applications", 45},
        {"/Users/alice/node_modules", -15},
        {"/Users/alice/Library/Caches", -25},
        {"/Applications", 10},
        {"/Applications/Foo.app", -15},
        {"/usr", -35},
        {"/Volumes", -10},
        {"/opt", -25},
        {"/Library", -25},
        {"/System", -40},
        {"/Users/alice/p/.bundle", -10},
        {"/Users/alice/p/A.BUNDLE", -5},
        {"/Users/alice/p/Foo.APP", 15},
        {"/Users/alice/p/.app", -10},
        {"/Users/alice/p/x.dSYM", -5},
        {"/Users/alice/p/Application Support", 10},
        {"/Users/alice/p/build", 3},
        {"/Users/alice/p/Containers", 5},
        {"/Users/alice/p/DerivedData", -5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(priorOf(index, c.path), c.prior) << c.path;
    }
}

TEST(DirectoryPriors, LinuxEquivalents) {
    Index index = TreeBuilder()
                      .add("/home/alice/.local/share/applications/")
                      .add("/home/alice/Applications/")
                      .add("/home/alice/.cache/")
                      .add("/home/bob/.local/share/applications/")
                      .add("/media/usb/")
                      .add("/mnt/")
                      .add("/usr/share/applications/")
                      .build("/home/alice");
    // The desktop launcher folder .local/share/applications gets the 45 of a personal Applications
    // folder, but just below the given home. For bob the same path stays at the -25 of his dot
    // folder, and /usr/share/applications stays at the -35 of /usr.
    struct Case {
        const char* path;
        int prior;
    } cases[] = {
        {"/home", 0},
        {"/home/alice", 15},
        {"/home/alice/.local", -10},
        {"/home/alice/.local/share", -10},
        {"/home/alice/.local/share/applications", 45},
        {"/home/alice/Applications", 45},
        {"/home/alice/.cache", -10},
        {"/home/bob", 0},
        {"/home/bob/.local/share/applications", -25},
        {"/media", -10},
        {"/mnt", -10},
        {"/usr/share/applications", -35},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(priorOf(index, c.path), c.prior) << c.path;
    }
}

TEST(DirectoryPriors, ClampAndHomeEdgeCases) {
    // Five levels at 30 less each would come to -150, so the lower limit of -100 has to take
    // effect.
    std::string deep = "/x";
    for (int i = 0; i < 5; ++i) {
        deep += "/node_modules";
    }
    Index index = TreeBuilder().add(deep + "/").add("/Users/alice/Applications/").build("/");
    EXPECT_EQ(priorOf(index, deep), -100);
    // A home of "/" has no components: no folder gets the home bonus.
    EXPECT_EQ(priorOf(index, "/Users/alice"), 0);
    Index noHome = TreeBuilder().add("/Users/alice/").build("");
    EXPECT_EQ(priorOf(noHome, "/Users/alice"), 0);
    // The top is clamped at 60.
    Index high = TreeBuilder().add("/a/Applications/Applications/Applications/").build("");
    // 55 is still below the limit, so this value is not cut; the deeper tree that follows reaches
    // 60.
    EXPECT_EQ(priorOf(high, "/a/Applications/Applications/Applications"), 55);
    Index higher =
        TreeBuilder().add("/Applications/Applications/Applications/Applications/").build("");
    EXPECT_EQ(priorOf(higher, "/Applications/Applications/Applications/Applications"), 60);
}

// The limit is tested from both sides: 4096 folders below /big fit one range, and 4097 do not.
TEST(MemoPlan, RangesOfAtMost4096Directories) {
    auto buildWith = [](int folders) {
        TreeBuilder tree;
        for (int i = 0; i < folders; ++i) {
            tree.add("/big/f" + std::to_string(i) + "/");
        }
        tree.add("/small/one/");
        return tree.build();
    };
    {
        Index index = buildWith(4096);
        const MemoPlan& plan = index.memoPlan();
        const uint32_t big = *index.directoryOf(entryOf(index, "/big"));
        const uint32_t small = *index.directoryOf(entryOf(index, "/small"));
        ASSERT_EQ(plan.plan.size(), 2u);
        EXPECT_EQ(plan.plan[0].dir, big);
        // The range counts the directories below /big and leaves out /big itself, otherwise it
        // would hold 4097.
        EXPECT_EQ(plan.plan[0].end - plan.plan[0].begin, 4096u);
        EXPECT_EQ(plan.plan[1].dir, small);
        EXPECT_EQ(plan.order, (std::vector<uint32_t>{big, small}));
        // The same address on a second call shows that the plan is kept and not built anew, so
        // references to it stay usable while the index lives.
        EXPECT_EQ(&index.memoPlan(), &plan);
    }
    {
        Index index = buildWith(4097);
        const MemoPlan& plan = index.memoPlan();
        ASSERT_EQ(plan.plan.size(), 1u);  // only /small; big's children have no descendants
        // /big is over the limit and gets no range, so its 4097 children are listed one by one,
        // along with /big and /small.
        EXPECT_EQ(plan.order.size(), 2u + 4097u);
        EXPECT_TRUE(std::is_sorted(plan.plan.begin(), plan.plan.end(),
                                   [](auto& a, auto& b) { return a.begin < b.begin; }));
    }
}

}  // namespace
}  // namespace quarry
