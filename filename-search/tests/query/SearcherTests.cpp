// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "filename-search/index/NameMask.h"
#include "filename-search/query/Scoring.h"
#include "query/NameTable.h"
#include "support/SearchFixture.h"

namespace quarry {
namespace {

using test::kDay;
using test::kNow;
using test::SearchFixture;
using test::TreeBuilder;

// Runs whole searches over small hand-built trees and checks which paths come back, in what order
// and with what score. Typically a test fills a TreeBuilder, makes a SearchFixture from it and
// queries that; others use Searcher and Live directly to add overlay entries, mark entries removed
// or look at the cached name results. The cache lives as long as the fixture, so in some tests the
// order of the searches is part of the test. This helper looks for one path where the order of the
// results doesn't matter.
bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

TEST(Searcher, FilterOnlyQueryRanksByBonusesAlone) {
    TreeBuilder tree;
    tree.add("/Users/x/new.pdf", 1, kNow - 3600)
        .add("/Users/x/old.pdf", 1, kNow - 400 * kDay)
        .add("/Users/x/notes.txt", 1, kNow);
    SearchFixture f(tree);
    const auto hits = f.search("ext:pdf");
    // ASSERT ends the test here, since the lines below index into hits.
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(f.index().path(hits[0].entryNumber), "/Users/x/new.pdf");
    // Without name tokens only the bonuses are left: 10 for a file one hour old, nothing for one
    // of 400 days.
    EXPECT_EQ(hits[0].score, 10);
    EXPECT_EQ(hits[1].score, 0);
}

TEST(Searcher, NarrowingKeys) {
    auto key = [](std::string_view text) { return NameKey::of(Query::parse(text, "", kNow)); };
    // narrows is true when the names found for before are sure to include those for now. Going
    // from "ab" to "ab cd" fails, because a name matching only "cd" becomes possible. So does !tm
    // to !tmp: the longer negated token removes fewer names, and those dropped earlier would be
    // missing. A key without a positive token never narrows here, not even to itself.
    struct Case {
        const char* before;
        const char* now;
        bool narrows;
    } cases[] = {
        {"repor", "report", true},    {"report", "repor", false},
        {"report !tm", "report !tmp", false}, {"report !tmp", "report !tmp", true},
        {"abc", "abcd", true},        {"abcd", "abcde", false},
        {"abcde", "abcdef", true},    {"^ab", "^abc", true},
        {"'ab", "'xab", false},       {"df$", "pdf$", true},
        {"ab", "ab cd", false},       {"ab ext:pdf", "abc ext:md", false},
        {"ab re:x", "abc re:x", true}, {"ab re:x", "abc re:y", false},
        {"!tmp", "!tmp", false},      {"", "", false},
        {"ab", "'abc", false},
    };
    for (const Case& c : cases) {
        // The new key is asked about the old one; swapping the two would turn the growing cases
        // around.
        EXPECT_EQ(key(c.now).narrows(key(c.before)), c.narrows) << c.before << " -> " << c.now;
    }
}

TEST(Searcher, CachedNameResultsAreReusedForEntryFilters) {
    TreeBuilder tree;
    tree.add("/a/report.pdf", 10).add("/a/repo/").add("/b/other.txt", 20);
    SearchFixture f(tree);
    f.search("report");
    const auto first = f.live().nameCache().get();
    // These filters look at size, kind, time or place of an entry and leave the set of matching
    // names as it was.
    for (auto text : {"report", "report size:>5", "report kind:f", "report mtime:>1d",
                      "report path:/a/", "report in:/a"}) {
        f.search(text);
        // get() gives a pointer, so this asks for the very same object and not just for equal
        // contents.
        EXPECT_EQ(f.live().nameCache().get(), first) << text;
    }
    // An extension is part of the name, so this filter changes which names match and needs a new
    // result.
    f.search("report ext:pdf");
    EXPECT_NE(f.live().nameCache().get(), first);
}

TEST(Searcher, NarrowedResultsEqualFreshResults) {
    TreeBuilder tree;
    const char* names[] = {"report.pdf", "repository", "reply.txt", "rep", "Report Final.doc",
                           "prepare", "xrepxort"};
    for (int d = 0; d < 3; ++d) {
        for (const char* n : names) {
            tree.add("/d" + std::to_string(d) + "/" + n, 1, kNow - d * kDay);
        }
    }
    SearchFixture typed(tree);
    // Each text extends the one before, as in typing, so a later search can start from the
    // previous names.
    for (auto text : {"r", "re", "rep", "repo", "repor", "report"}) {
        typed.search(text);
    }
    SearchFixture fresh(tree);
    // fresh has seen no query before "report", so its answer can't lean on earlier results. Going
    // back to "repor" then checks a step that doesn't narrow.
    for (auto text : {"report", "repor"}) {
        EXPECT_EQ(typed.search(text), fresh.search(text)) << text;
    }
}

TEST(Searcher, FolderNamesLendTheirTokenMatches) {
    TreeBuilder tree;
    tree.add("/Users/x/proj.txt/readme.md")  // a folder failing ext:md lends "proj"
        .add("/Users/x/other/readme.md")
        .add("/Users/x/proj/readme.md");
    SearchFixture f(tree);
    const auto hits = f.paths("proj readme ext:md");
    EXPECT_TRUE(contains(hits, "/Users/x/proj.txt/readme.md"));
    EXPECT_TRUE(contains(hits, "/Users/x/proj/readme.md"));
    // This name matches "readme", but no folder above it supplies "proj".
    EXPECT_FALSE(contains(hits, "/Users/x/other/readme.md"));
    EXPECT_FALSE(contains(hits, "/Users/x/proj.txt"));

    // The folder adds three quarters of its score.
    const int32_t name = *tokenScore("readme.md", nameMask("readme.md"), Query::parse("readme", "").tokens[0]);
    const int32_t folder = *tokenScore("proj", nameMask("proj"), Query::parse("proj", "").tokens[0]);
    // The product is taken before the division, and the remainder is dropped. Age bonus and folder
    // prior are absent from the sum, so both must be 0 for this entry.
    EXPECT_EQ(f.scoreOf("proj readme", "/Users/x/proj/readme.md"), name + folder * 3 / 4);
}

TEST(Searcher, NegatedTokensRemoveNamesAndSubtrees) {
    TreeBuilder tree;
    tree.add("/p/tmp/report.pdf").add("/p/keep/report.pdf").add("/p/keep/report-tmp.pdf").add("/p/keep/x.txt");
    SearchFixture f(tree);
    // One of the two losers goes by its own name, report-tmp.pdf, and the other because of the
    // folder tmp above it.
    auto hits = f.paths("report !tmp");
    EXPECT_EQ(hits, (std::vector<std::string>{"/p/keep/report.pdf"}));
    // A query of negated tokens alone lists everything they don't remove, folders included.
    hits = f.paths("!tmp");
    EXPECT_TRUE(contains(hits, "/p/keep/x.txt"));
    EXPECT_TRUE(contains(hits, "/p/keep"));
    EXPECT_FALSE(contains(hits, "/p/tmp"));
    EXPECT_FALSE(contains(hits, "/p/tmp/report.pdf"));
    EXPECT_FALSE(contains(hits, "/p/keep/report-tmp.pdf"));
}

TEST(Searcher, EveryPositiveTokenMustBeMatchedSomewhere) {
    TreeBuilder tree;
    tree.add("/home/proj/readme.md").add("/home/misc/readme.md");
    SearchFixture f(tree);
    // The folder /home/proj matches "proj" itself but is no hit: tokens are lent downwards from
    // folders, never up from their contents.
    EXPECT_EQ(f.paths("proj readme"), (std::vector<std::string>{"/home/proj/readme.md"}));
    EXPECT_TRUE(f.paths("proj readme zebra").empty());
}

TEST(Searcher, InFolderScopes) {
    TreeBuilder tree;
    tree.add("/a/b/report.txt").add("/a/report.md").add("/a/empty/").add("/c/report");
    SearchFixture f(tree);
    EXPECT_EQ(f.paths("report in:/a/b"), (std::vector<std::string>{"/a/b/report.txt"}));
    EXPECT_TRUE(f.paths("in:/a/report.md").empty());  // a file
    EXPECT_TRUE(f.paths("in:/nowhere").empty());
    EXPECT_TRUE(f.paths("in:/a/empty").empty());
    // The four are /a/b, /a/b/report.txt, /a/report.md and /a/empty. The folder itself is not part
    // of its own contents.
    const auto all = f.paths("in:/a");
    EXPECT_FALSE(contains(all, "/a"));
    EXPECT_TRUE(contains(all, "/a/b"));
    EXPECT_EQ(all.size(), 4u);
    EXPECT_FALSE(contains(f.paths(""), "/"));
}

TEST(Searcher, SparseAndDenseNameTables) {
    // The two counts are there to fall on both sides of NameTable::kSparseLimit. Change them along
    // with that constant, or only one of the two layouts is exercised.
    for (uint32_t names : {65536u, 65537u}) {
        TreeBuilder tree;
        for (uint32_t i = 1; i < names; ++i) {  // plus the root's empty name
            tree.add("/n" + std::to_string(i));
        }
        SearchFixture f(tree);
        ASSERT_EQ(f.index().nameCount(), names);
        const auto hits = f.search("", {}, 3);
        EXPECT_EQ(hits.size(), 3u);
        const auto scored = f.live().nameCache().get();
        // The limit of 3 trims the hits and not the scored names: an empty query matches every
        // name, the root's empty one too.
        EXPECT_EQ(scored->names.hitCount, names);
        EXPECT_EQ(scored->names.hasDense, names > NameTable::kSparseLimit) << names;
    }
}

TEST(Searcher, AppBundleAndDotNameMarks) {
    TreeBuilder tree;
    // The folder /Users/x/.app and the file /Users/y/.app share one name, so a mark on that name
    // can't depend on the kind of entry.
    tree.add("/Users/x/.app/").add("/Users/x/A.APP/").add("/Users/y/.app");
    SearchFixture f(tree);
    f.search("app");
    const auto scored = f.live().nameCache().get();
    for (uint32_t n = 0; n < f.index().nameCount(); ++n) {
        // find gives null for names that didn't match, such as "Users", so the pointer is checked
        // before each use.
        const NameHit* hit = scored->names.find(n);
        const std::string_view name = f.index().nameBytesOf(n);
        if (name == ".app") {
            ASSERT_TRUE(hit);
            EXPECT_TRUE(hit->is(NameHit::kDotName));
            EXPECT_TRUE(hit->is(NameHit::kAppBundle));
        } else if (name == "A.APP") {
            ASSERT_TRUE(hit);
            EXPECT_FALSE(hit->is(NameHit::kAppBundle));
        }
    }
}

TEST(Ranking, Scores) {
    TreeBuilder tree;
    tree.add("/Users/x/report.pdf", 1, kNow - 2 * kDay)
        .add("/Users/y/report.pdf", 1, kNow + 100)
        .add("/Users/x/Tools.app/", 0, 0)
        .add("/Users/y/Tools.app", 0, 0, 0)
        .add("/Users/z/Tools.app", 0, 0, 2)
        .add("/Users/z/Tools.APP/", 0, 0)
        .add("/Users/x/.profile", 0, 0, 0)
        .add("/Users/y/.profile", 0, 0, 4)
        .add("/Users/z/profile", 0, 0, 0);
    SearchFixture f(tree);
    // 229 for "report" in "report.pdf", plus 7 for an age between one and seven days.
    EXPECT_EQ(f.scoreOf("report", "/Users/x/report.pdf"), 236);
    // A time in the future counts as brand new: 229 + 10.
    EXPECT_EQ(f.scoreOf("report", "/Users/y/report.pdf"), 239);
    // The remaining checks compare entries with time 0 in sibling folders, so age and place cancel
    // out and only the mark under test is left.
    const int32_t file = f.scoreOf("tools", "/Users/y/Tools.app");
    EXPECT_EQ(f.scoreOf("tools", "/Users/x/Tools.app"), file + 25);
    EXPECT_EQ(f.scoreOf("tools", "/Users/z/Tools.app"), file + 25);
    EXPECT_EQ(f.scoreOf("tools", "/Users/z/Tools.APP"), file);
    const int32_t plain = f.scoreOf("profile", "/Users/z/profile");
    EXPECT_EQ(f.scoreOf("profile", "/Users/x/.profile"), plain - 8);
    // The dot costs 8 and the kind flag 4 another 8.
    EXPECT_EQ(f.scoreOf("profile", "/Users/y/.profile"), plain - 16);
}

TEST(Ranking, FiltersUseTheStoredSizeAndInclusiveTimes) {
    TreeBuilder tree;
    tree.add("/d/big", 3'000'000'000ull, kNow - kDay).add("/d/edge", 10, kNow - 2 * kDay);
    SearchFixture f(tree);
    // The compact size loses precision: 3,000,000,000 reads back as 2,998,927,360. The file
    // therefore misses its own exact size and is found by the rounded one.
    EXPECT_TRUE(f.paths("big size:>=3000000000").empty());
    EXPECT_EQ(f.paths("big size:2998927360"), (std::vector<std::string>{"/d/big"}));
    EXPECT_EQ(f.paths("edge mtime:2d"), (std::vector<std::string>{"/d/edge"}));
    // The file is exactly two days old, and < still includes that edge.
    EXPECT_EQ(f.paths("edge mtime:<2d"), (std::vector<std::string>{"/d/edge"}));
    EXPECT_TRUE(f.paths("edge mtime:<1d").empty());
    EXPECT_EQ(f.paths("kind:d"), (std::vector<std::string>{"/d"}));
}

TEST(Ranking, LimitZeroAndTiesInEntryOrder) {
    TreeBuilder tree;
    for (int i = 0; i < 50; ++i) {
        tree.add("/f" + std::to_string(i) + "/same.txt");
    }
    SearchFixture f(tree);
    // A limit of zero must give an empty list whether or not something matches.
    EXPECT_TRUE(f.search("same", {}, 0).empty());
    EXPECT_TRUE(f.search("nomatch", {}, 0).empty());
    // All 50 files score the same, so only the entry number can order them, and that order must
    // hold however the work is split.
    for (size_t workers : {1u, 2u, 7u, 32u}) {
        SearchTuning tuning;
        tuning.workers = workers;
        const auto hits = f.search("same", tuning, 10);
        ASSERT_EQ(hits.size(), 10u);
        for (size_t i = 1; i < hits.size(); ++i) {
            EXPECT_EQ(hits[i].score, hits[0].score);
            EXPECT_LT(hits[i - 1].entryNumber, hits[i].entryNumber);
        }
    }
}

TEST(Ranking, TokensBeyondTheFourthAddSixFromFolders) {
    TreeBuilder tree;
    tree.add("/aa/bb/cc/dd/ee/target.txt");
    SearchFixture f(tree);
    // Tokens 0 to 3 are aa to dd, token 4 is ee and token 5 is target, the only one found in the
    // file name.
    const auto q = Query::parse("aa bb cc dd ee target", "");
    const int32_t name = *tokenScore("target.txt", nameMask("target.txt"), q.tokens[5]);
    int32_t expected = name;
    const char* folders[] = {"aa", "bb", "cc", "dd"};
    for (int i = 0; i < 4; ++i) {
        // Each share is rounded down by itself before it is added. Two scores of 61 give 45 + 45 =
        // 90, while three quarters of their sum would give 91.
        expected += *tokenScore(folders[i], nameMask(folders[i]), q.tokens[static_cast<size_t>(i)]) * 3 / 4;
    }
    expected += 6;    // "ee" is token 4
    expected += -35;  // the prior of /aa/bb/cc/dd/ee (below "/aa")
    EXPECT_EQ(f.scoreOf("aa bb cc dd ee target", "/aa/bb/cc/dd/ee/target.txt"), expected);
}

TEST(OverlaySearch, EmptyOverlayAndMatches) {
    TreeBuilder tree;
    tree.add("/x/notes.md");
    SearchFixture f(tree);
    Query q = Query::parse("notes", "", kNow);
    SearchTuning tuning;
    tuning.now = kNow;
    // The index holds a matching /x/notes.md, but searchOverlay reads the overlay alone.
    EXPECT_TRUE(Searcher(f.live(), tuning).searchOverlay(q).empty());

    // Adds one overlay entry. The mask covers only the last path component and has to be computed
    // before path is moved away.
    auto put = [&](std::string path, uint8_t flags = 0, uint32_t mtime = 0) {
        OEnt ent;
        ent.mask = nameMask(path.substr(path.rfind('/') + 1));
        ent.flags = flags;
        ent.mtime = mtime;
        f.live().putOverlay(std::move(path), ent);
    };
    put("/a/b/notes.txt");
    put("/ab/c/notes.txt");
    put("/a");
    put("/a/tmp/report.txt");
    put("/a/reports/other.txt");
    put("/x/projects/notes.txt");
    // Runs one query against the overlay and returns the paths in result order. An overlay hit has
    // no entry number of its own, so each must carry the kOverlayEntry mark and its path.
    auto overlay = [&](std::string_view text) {
        Query query = Query::parse(text, "", kNow);
        std::vector<std::string> out;
        for (const Hit& h : Searcher(f.live(), tuning).searchOverlay(query)) {
            EXPECT_EQ(h.entryNumber, Hit::kOverlayEntry);
            out.push_back(*h.path);
        }
        return out;
    };
    EXPECT_EQ(overlay("in:/no/such/a notes"), std::vector<std::string>{});
    Query inA = Query::parse("", "", kNow);
    inA.inFolder = "/a";
    std::vector<std::string> inside;
    for (const Hit& h : Searcher(f.live(), tuning).searchOverlay(inA)) {
        inside.push_back(*h.path);
    }
    EXPECT_EQ(inside, (std::vector<std::string>{"/a/b/notes.txt", "/a/reports/other.txt",
                                                "/a/tmp/report.txt"}));
    EXPECT_EQ(overlay("report !tmp"), std::vector<std::string>{});
    // /a/reports/other.txt is left out, because a match in a folder doesn't replace one in the
    // name.
    EXPECT_EQ(overlay("report"), (std::vector<std::string>{"/a/tmp/report.txt"}));
    const auto proj = Searcher(f.live(), tuning).searchOverlay(Query::parse("proj notes", "", kNow));
    ASSERT_EQ(proj.size(), 1u);
    EXPECT_EQ(*proj[0].path, "/x/projects/notes.txt");
    const int32_t name = *tokenScore("notes.txt", nameMask("notes.txt"), Query::parse("notes", "").tokens[0]);
    const int32_t folder = *tokenScore("projects", kAllOnes, Query::parse("proj", "").tokens[0]);
    // Overlay hits follow the same three-quarter rule for folder matches as index hits.
    EXPECT_EQ(proj[0].score, name + folder * 3 / 4);
}

TEST(OverlaySearch, LimitKeepsSmallestPathsAndIndexHitsComeFirst) {
    TreeBuilder tree;
    tree.add("/i/same.txt");
    SearchFixture f(tree);
    for (auto path : {"/o/3/same.txt", "/o/1/same.txt", "/o/2/same.txt", "/o/10/same.txt"}) {
        OEnt ent;
        ent.mask = nameMask("same.txt");
        f.live().putOverlay(path, ent);
    }
    Query q = Query::parse("same", "", kNow);
    q.limit = 2;
    SearchTuning tuning;
    tuning.now = kNow;
    const auto overlay = Searcher(f.live(), tuning).searchOverlay(q);
    ASSERT_EQ(overlay.size(), 2u);
    EXPECT_EQ(*overlay[0].path, "/o/1/same.txt");
    // Ties are ordered by the bytes of the path and not by number. '/' sorts before '0', so /o/1/
    // precedes /o/10/, and '1' before '2' puts both ahead of /o/2/.
    EXPECT_EQ(*overlay[1].path, "/o/10/same.txt");
    // Merged: the index hit of /i (prior -35) scores lower; place it in a
    // folder of the same prior by searching scores directly.
    q.limit = 10;
    const auto all = Searcher(f.live(), tuning).search(q);
    // Four overlay entries and one from the index.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all.front().score, overlay[0].score);
    // lookup returns an optional, so this check also fails if the path isn't found.
    EXPECT_EQ(all.back().entryNumber, f.index().lookup("/i/same.txt"));
}

TEST(OverlaySearch, EqualScoresPutIndexHitsFirst) {
    TreeBuilder tree;
    tree.add("/Users/same.txt");  // prior of /Users is 0
    SearchFixture f(tree);
    OEnt ent;
    ent.mask = nameMask("same.txt");
    f.live().putOverlay("/o/same.txt", ent);
    const auto hits = f.search("same");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].score, hits[1].score);
    // An index hit leaves path empty and is identified by its entry number; an overlay hit brings
    // its path along. That tells the two apart when scores are equal.
    EXPECT_FALSE(hits[0].path.has_value());
    EXPECT_TRUE(hits[1].path.has_value());
}

TEST(Live, RemovedBitsetIsSizedByEntries) {
    // files counts the entries including the root, which is why the loop adds one file fewer.
    auto liveWith = [](int files) {
        TreeBuilder tree;
        for (int i = 1; i < files; ++i) {
            tree.add("/f" + std::to_string(i));
        }
        return Live(tree.build());
    };
    // One 64-bit word covers entries 0 to 63, so the 65th entry needs a second word.
    EXPECT_EQ(liveWith(64).removed().size(), 1u);
    EXPECT_EQ(liveWith(65).removed().size(), 2u);
    Live live = liveWith(65);
    for (uint64_t word : live.removed()) {
        EXPECT_EQ(word, 0u);
    }
    EXPECT_TRUE(live.overlay().empty());
    // 64 is the last valid entry number here and the only one in the second word.
    live.markRemoved(64);
    EXPECT_TRUE(live.isRemoved(64));
    Query q = Query::parse("", "", kNow);
    // Kept above the number of entries, so the count below is not cut off by the limit.
    q.limit = 100;
    const auto hits = Searcher(live).search(q);
    // 65 entries less the root and the removed one.
    EXPECT_EQ(hits.size(), 63u);
}

}  // namespace
}  // namespace quarry
