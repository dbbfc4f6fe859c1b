// SPDX-License-Identifier: MIT
// The request loop: loads, searches, the wire's refusals and its replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "filename-search/service/Snapshot.h"
#include "support/ServiceHarness.h"

namespace quarry {
namespace {

using test::loadLine;
using test::runLoop;
using test::sampleNodes;
using test::searchLine;
using test::WireNode;

constexpr const char* kOk = R"({"ok":true})";

// Builds the full reply for an error text. The text is inserted without escaping, so it must not
// hold quotes, backslashes or control characters.
std::string err(std::string_view text) {
    return R"({"error":")" + std::string(text) + R"(","ok":false})";
}

// The ids of a search reply, in order.
std::vector<uint32_t> idsOf(const std::string& reply) {
    std::vector<uint32_t> ids;
    size_t at = 0;
    while ((at = reply.find(R"("id":)", at)) != std::string::npos) {
        // Steps over the five bytes of `"id":` to the number, which also keeps the next find from
        // matching the same place. stoul stops at the comma after the digits. A reply without
        // hits, such as an error, gives an empty list.
        at += 5;
        ids.push_back(static_cast<uint32_t>(std::stoul(reply.substr(at))));
    }
    return ids;
}

// Checks each refusal of a load and, where a request has two faults, which one is reported. Root
// errors come before tree errors, and tree errors before kind and parent errors, even when the
// tree fault is in a later node: a bad kind in node 3 gives way to a bad id in node 5. Kinds 4 and
// 6 are accepted, while 3, 5, 9 and 255 are refused.
TEST(ServiceLoad, RefusalsInTheirOrder) {
    using Nodes = std::vector<WireNode>;
    const Nodes good = sampleNodes();
    // Returns a changed copy of the sample nodes. `good` itself stays as it was, so a row holds
    // just the faults its own lambda makes.
    auto with = [&](auto change) {
        Nodes nodes = good;
        change(nodes);
        return nodes;
    };
    struct Case {
        const char* what;
        std::string root;
        Nodes nodes;
        std::string reply;
    } cases[] = {
        {"valid", "/Users/me/work", good, kOk},
        {"trailing slash", "/Users/me/work//", good, kOk},
        {"relative root", "Users/me/work", good, err("Invalid scan root")},
        {"empty root", "", good, err("Invalid scan root")},
        {"no nodes", "/r", {}, err("Invalid scan root")},
        {"root with parent", "/r", with([](Nodes& n) { n[0].parent = 0; }), err("Invalid scan root")},
        {"root is a link", "/r", with([](Nodes& n) { n[0].kind = 2; }), err("Invalid scan root")},
        {"root id", "/r", with([](Nodes& n) { n[0].id = 1; }), err("Invalid scan root")},
        {"id not position", "/r", with([](Nodes& n) { n[3].id = 7; }), err("Invalid scan tree")},
        {"parent after", "/r", with([](Nodes& n) { n[1].parent = 4; }), err("Invalid scan tree")},
        {"parent self", "/r", with([](Nodes& n) { n[1].parent = 1; }), err("Invalid scan tree")},
        {"no parent", "/r", with([](Nodes& n) { n[2].parent.reset(); }), err("Invalid scan tree")},
        {"empty name", "/r", with([](Nodes& n) { n[2].name = ""; }), err("Invalid scan tree")},
        {"slash in name", "/r", with([](Nodes& n) { n[2].name = "a/b"; }), err("Invalid scan tree")},
        {"nul in name", "/r", with([](Nodes& n) { n[2].name = std::string("a\0b", 3); }), err("Invalid scan tree")},
        {"parent is a file", "/r", with([](Nodes& n) { n[4].parent = 2; }), err("Parent is not a directory")},
        // A kind the searcher would count as a folder or as no kind at all.
        {"kind 9", "/r", with([](Nodes& n) { n[3].kind = 9; }), err("unknown kind 9")},
        {"kind 3", "/r", with([](Nodes& n) { n[3].kind = 3; }), err("unknown kind 3")},
        {"kind 5", "/r", with([](Nodes& n) { n[3].kind = 5; }), err("unknown kind 5")},
        {"kind 255", "/r", with([](Nodes& n) { n[2].kind = 255; }), err("unknown kind 255")},
        {"a marked file and link", "/r", with([](Nodes& n) { n[3].kind = 4; n[5].kind = 6; }), kOk},
        {"tree error wins over kind error", "/r", with([](Nodes& n) { n[3].kind = 9; n[5].id = 9; }),
         err("Invalid scan tree")},
        {"tree error wins over parent error", "/r",
         with([](Nodes& n) { n[3].parent = 2; n[5].id = 9; }), err("Invalid scan tree")},
        {"root error wins", "r", with([](Nodes& n) { n[3].id = 9; }), err("Invalid scan root")},
        {"name of 65535 bytes", "/r", with([](Nodes& n) { n[3].name = std::string(65535, 'n'); }), kOk},
        {"name of 65536 bytes", "/r", with([](Nodes& n) { n[3].name = std::string(65536, 'n'); }),
         err("Filename too long")},
        {"root component too long", "/" + std::string(65536, 'r'), good, err("Filename too long")},
        {"root of dots", "/a/../work", good, err("Root not indexed")},
        {"root is /", "/", {{0, std::nullopt, "/", 1, 0, 0}}, kOk},
    };
    for (const Case& c : cases) {
        // Each row gets a loop of its own, and a search follows the load. If the load was refused,
        // that search must find no scan, which shows that a refused load leaves nothing half built
        // behind.
        const auto lines = runLoop(loadLine(c.root, c.nodes) + searchLine("")).lines();
        ASSERT_EQ(lines.size(), 2u) << c.what;
        EXPECT_EQ(lines[0], c.reply) << c.what;
        // Compares text, not pointers, because c.reply is a std::string.
        if (c.reply != kOk) {
            EXPECT_EQ(lines[1], err("Load a scan first")) << c.what;
        }
    }
}

// Tries the limits at their edges. A total equal to the limit is accepted and one past it is
// refused: 9 entries pass with a limit of 9 and fail with 8. The folders above the scan root count
// as entries too.
TEST(ServiceLoad, TotalsBeyondTheLimitsAreRefusedNotWrapped) {
    const std::string line = loadLine("/Users/me/work", sampleNodes());
    service::ServiceOptions options;
    // "/", Users, me, then six nodes: 3 + 6 = 9 entries.
    options.limits.maxEntries = 9;
    EXPECT_EQ(runLoop(line, options).lines()[0], kOk);
    options.limits.maxEntries = 8;
    EXPECT_EQ(runLoop(line, options).lines()[0], err("Scan too large"));
    // Back to the defaults, so that the entry limit of 8 can't be what refuses the next load.
    options = {};
    // Users + me + work + the five other names.
    const uint64_t names = 5 + 2 + 4 + 4 + 10 + 9 + 14 + 4;
    options.limits.maxNameBytes = names;
    EXPECT_EQ(runLoop(line, options).lines()[0], kOk);
    options.limits.maxNameBytes = names - 1;
    EXPECT_EQ(runLoop(line, options).lines()[0], err("Scan too large"));
    options = {};
    // docs and report.pdf alone come to 4 + 10 = 14 bytes, past the limit of 10.
    options.limits.maxFolderNameBytes = 10;  // work holds docs, report.pdf, ...
    EXPECT_EQ(runLoop(line, options).lines()[0], err("Scan too large"));
}

// Runs searches against the sample scan, with the scope given by id, by `in:` or by both. With
// both, a hit needs the `in:` folder to lie within the scope: `in:/Users/me/work/docs` with scope
// 1 finds node 4, while `in:/Users/me/work`, which is above that scope, finds nothing. Id 5 is a
// link and id 2 a file, so neither can be a scope. The row of single letters has nine terms, one
// over the limit.
TEST(ServiceSearch, ScopesAndRefusals) {
    const std::string load = loadLine("/Users/me/work", sampleNodes());
    struct Case {
        std::string request;
        std::string expect;  // a full reply, or "ids:" and the ids
    } cases[] = {
        {searchLine("report"), "ids:2,4"},
        {searchLine("report", 1), "ids:4"},
        {searchLine("report", 2), err("Search scope must be a folder")},
        {searchLine("report", 9), err("Folder not in this scan")},
        {searchLine("report", 5), err("Search scope must be a folder")},
        {searchLine("report in:/tmp"), R"({"hits":[],"ok":true,"took_us":0})"},
        {searchLine("report in:/Users/me/work/docs"), "ids:4"},
        {searchLine("report in:/Users/me/work/docs", 1), "ids:4"},
        {searchLine("report in:/Users/me/work", 1), R"({"hits":[],"ok":true,"took_us":0})"},
        {searchLine("grep:note"), err("Use filename filters; content search is not supported")},
        {searchLine("kind:x"), err("unknown kind x")},
        {searchLine("kind:l"), "ids:5"},
        {searchLine("size:>500"), "ids:2"},
        {searchLine("size:>99999999999999999999T"), err("bad range >99999999999999999999T")},
        {searchLine("r e p o r t p d f"), err("Too many search terms: at most 8")},
        {R"({"op":"search"})" "\n", "ids:"},
        {R"({"op":"Search"})" "\n", err("Unknown operation")},
    };
    for (const Case& c : cases) {
        const auto lines = runLoop(load + c.request).lines();
        ASSERT_EQ(lines.size(), 2u) << c.request;
        ASSERT_EQ(lines[0], kOk);
        if (c.expect.rfind("ids:", 0) == 0) {
            // Joins the ids with commas in reply order, so a row checks the ranking as well as the
            // set of hits.
            std::string ids;
            for (uint32_t id : idsOf(lines[1])) {
                ids += (ids.empty() ? "" : ",") + std::to_string(id);
            }
            // Picks out the row whose request has no "q". Its order is not fixed by the table, so
            // the number of hits is checked instead: six nodes less the root make 5.
            if (c.request.find("\"q\"") == std::string::npos) {
                EXPECT_EQ(idsOf(lines[1]).size(), 5u) << c.request;  // every node but the root
            } else {
                EXPECT_EQ("ids:" + ids, c.expect) << c.request;
            }
        } else {
            // Compares the whole reply, so the rows with an empty hit list also require a time of
            // exactly 0.
            EXPECT_EQ(lines[1], c.expect) << c.request;
        }
    }
}

// With "/" as the scan root, a folder path has no root prefix before it, and `in:/tmp` must still
// lead to node 1. The root's name may be empty here, although an empty name further down makes the
// tree invalid.
TEST(ServiceSearch, RootSlashKeepsAnyInFolder) {
    std::vector<WireNode> nodes{{0, std::nullopt, "", 1, 0, 0},
                                {1, 0u, "tmp", 1, 0, 0},
                                {2, 1u, "report.txt", 0, 0, 0}};
    const auto lines = runLoop(loadLine("/", nodes) + searchLine("report in:/tmp")).lines();
    EXPECT_EQ(lines[0], kOk);
    EXPECT_EQ(idsOf(lines[1]), std::vector<uint32_t>{2});
}

// The query asks for 10 hits and 250 files match, yet the reply holds 201. The service does not
// apply `limit:` to what it sends; a client that wants 10 has to cut the list itself.
TEST(ServiceSearch, RepliesHoldUpTo201HitsWhateverTheLimitFilter) {
    std::vector<WireNode> nodes{{0, std::nullopt, "work", 1, 0, 0}};
    for (uint32_t i = 1; i <= 250; ++i) {
        nodes.push_back({i, 0u, "file" + std::to_string(i) + ".txt", 0, 0, 0});
    }
    const auto lines = runLoop(loadLine("/w", nodes) + searchLine("file limit:10")).lines();
    EXPECT_EQ(idsOf(lines[1]).size(), 201u);
}

// Two folders with the same path, each holding a file of the same name. Both entries remain
// searchable, but a path stands for the last node that has it, so a search can give the same id
// twice.
TEST(ServiceSearch, DuplicateNamesReportTheLaterNode) {
    std::vector<WireNode> nodes{{0, std::nullopt, "work", 1, 0, 0},
                                {1, 0u, "dup", 1, 0, 0},
                                {2, 0u, "dup", 1, 0, 0},
                                {3, 1u, "inner.txt", 0, 0, 0},
                                {4, 2u, "inner.txt", 0, 0, 0}};
    const auto lines = runLoop(loadLine("/w", nodes) + searchLine("dup") + searchLine("", 1) +
                               searchLine("inner", 2) + searchLine("inner"))
                           .lines();
    ASSERT_EQ(lines.size(), 5u);
    // Both folders match, and both are reported as node 2.
    EXPECT_EQ(idsOf(lines[1]), (std::vector<uint32_t>{2, 2}));
    // Node 1 lost its path to node 2, so its id is refused as a scope although the load contained
    // it.
    EXPECT_EQ(lines[2], err("Folder not in this scan"));
    // The later "dup" holds one of the two inner.txt entries.
    EXPECT_EQ(idsOf(lines[3]), (std::vector<uint32_t>{4}));
    EXPECT_EQ(idsOf(lines[4]), (std::vector<uint32_t>{4, 4}));
}

TEST(ServiceReplies, FormsAndEscaping) {
    EXPECT_EQ(service::loadedReply(), R"({"ok":true})");
    service::SearchReply reply;
    // The second hit has the largest 32-bit id and the largest signed 32-bit score, and the time
    // is the largest 64-bit value. They must come out as full integers, not wrapped or rounded.
    reply.hits = {{7, -12}, {4294967295u, 2147483647}};
    reply.tookUs = 18446744073709551615ull;
    EXPECT_EQ(service::searchReply(reply),
              R"({"hits":[{"id":7,"score":-12},{"id":4294967295,"score":2147483647}],"ok":true,"took_us":18446744073709551615})");
    // The 16 bytes cover the quote, the backslash, control characters with and without a short
    // escape, a slash and a two-byte é. The last two pass through unchanged.
    EXPECT_EQ(service::errorReply(std::string("a\"b\\c/d\x01\x1f\b\t\n\f\r\xc3\xa9", 16)),
              R"({"error":"a\"b\\c/d\u0001\u001f\b\t\n\f\r)" "\xc3\xa9" R"(","ok":false})");
    // Bytes that are not UTF-8 are repaired, so every reply stays valid.
    EXPECT_EQ(service::errorReply("unknown type \xff"),
              R"({"error":"unknown type )" "\xef\xbf\xbd" R"(","ok":false})");
}

// Sets up a weak match, the last letter of a long name under nested node_modules folders, so that
// its score falls below zero. Just the sign is checked, which leaves the weights free to change.
TEST(ServiceSearch, NegativeScoresKeepTheirSign) {
    std::string deep = "/x";
    for (int i = 0; i < 5; ++i) {
        deep += "/node_modules";
    }
    std::vector<WireNode> nodes{{0, std::nullopt, "node_modules", 1, 0, 0}, {1, 0u, "xxxxxxxxxxxxxxxxxxa", 0, 0, 0}};
    // The last part of `deep` is the scan root itself, so node 0 has the same name.
    const auto lines = runLoop(loadLine(deep, nodes) + searchLine("a")).lines();
    EXPECT_NE(lines[1].find(R"("score":-)"), std::string::npos) << lines[1];
}

// File names are bytes and need not be UTF-8. Such names must load, match a query with the same
// bytes, and work as a scope or as a folder on the way to a hit.
TEST(ServiceSearch, NamesThatAreNotUtf8AreSearchable) {
    std::vector<WireNode> nodes{{0, std::nullopt, "work", 1, 0, 0},
                                {1, 0u, "caf\xe9-menu.txt", 0, 0, 0},
                                {2, 0u, "\xff\xfe", 1, 0, 0},
                                {3, 2u, "inside.txt", 0, 0, 0}};
    const auto lines = runLoop(loadLine("/w", nodes) + searchLine("menu") + searchLine("caf\xe9") +
                               searchLine("inside", 2) + searchLine("type:\xff") +
                               searchLine("path:inside"))
                           .lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], kOk);
    EXPECT_EQ(idsOf(lines[1]), std::vector<uint32_t>{1});
    EXPECT_EQ(idsOf(lines[2]), std::vector<uint32_t>{1});
    EXPECT_EQ(idsOf(lines[3]), std::vector<uint32_t>{3});
    // The query's stray byte comes back as EF BF BD, the UTF-8 form of the replacement character
    // U+FFFD, so the error reply is valid UTF-8.
    EXPECT_EQ(lines[4], err("unknown type \xef\xbf\xbd"));
    EXPECT_EQ(idsOf(lines[5]), std::vector<uint32_t>{3});
}

// Two files with the same name at the same depth, one under alice and one under bob, so the home
// folder is what sets them apart in the ranking.
TEST(ServiceLoad, HomeFolderShapesThePriors) {
    std::vector<WireNode> nodes{{0, std::nullopt, "home", 1, 0, 0},
                                {1, 0u, "alice", 1, 0, 0},
                                {2, 1u, "notes.txt", 0, 0, 0},
                                {3, 0u, "bob", 1, 0, 0},
                                {4, 3u, "notes.txt", 0, 0, 0}};
    const char* saved = std::getenv("HOME");
    // Copies the value before setenv, which may invalidate the pointer getenv returned. After
    // that, `saved` serves just to tell whether HOME was set.
    const std::string keep = saved ? saved : "";
    // Has to come before runLoop, since the home folder affects how the scan is ranked.
    setenv("HOME", "/home/alice", 1);
    const auto lines = runLoop(loadLine("/home", nodes) + searchLine("notes")).lines();
    // An unset HOME is removed again rather than left as an empty string, and this is done before
    // the checks so later tests see the old environment.
    if (saved) {
        setenv("HOME", keep.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    // /home/alice is the home folder (+15): its file ranks first.
    EXPECT_EQ(idsOf(lines[1]), (std::vector<uint32_t>{2, 4}));
    EXPECT_NE(lines[1].find(R"({"id":2,"score":)"), std::string::npos);
}

// A second load drops the first scan completely: "one" no longer matches. Both scans use id 1, so
// the hit for "two" shows that ids now refer to the new nodes.
TEST(ServiceLoad, ANewLoadReplacesTheScan) {
    std::vector<WireNode> first{{0, std::nullopt, "a", 1, 0, 0}, {1, 0u, "one.txt", 0, 0, 0}};
    std::vector<WireNode> second{{0, std::nullopt, "b", 1, 0, 0}, {1, 0u, "two.txt", 0, 0, 0}};
    const auto lines = runLoop(loadLine("/a", first) + searchLine("one") + loadLine("/b", second) +
                               searchLine("one") + searchLine("two") + "not json\n" + searchLine("two"))
                           .lines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(idsOf(lines[1]), std::vector<uint32_t>{1});
    EXPECT_TRUE(idsOf(lines[3]).empty());
    EXPECT_EQ(idsOf(lines[4]), std::vector<uint32_t>{1});
    EXPECT_EQ(lines[5].substr(0, 9), R"({"error":)");
    EXPECT_EQ(idsOf(lines[6]), std::vector<uint32_t>{1});  // a bad line keeps the scan
}

// Sets HOME for the life of the object, then puts the old value back.
class HomeOverride {
public:
    explicit HomeOverride(const std::string& home) {
        const char* saved = std::getenv("HOME");
        // Makes a copy before setenv can invalidate the pointer. An empty optional means HOME was
        // not set, which differs from HOME being set to "".
        m_saved = saved ? std::optional<std::string>(saved) : std::nullopt;
        setenv("HOME", home.c_str(), 1);
    }
    // Also runs when a failed ASSERT leaves the test early, so the changed HOME does not reach the
    // tests that follow.
    ~HomeOverride() {
        if (m_saved) {
            setenv("HOME", m_saved->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
    }

private:
    std::optional<std::string> m_saved;
};

// Loads a scan through a symbolic link and looks it up by three spellings of the same folder:
// through the link, by its real path and by `~`. All three must lead to the same nodes. A folder
// above the scan root, as in the last row, gives no hits.
TEST(ServiceSearch, InFolderMatchesARootLoadedThroughALink) {
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "quarry-link-XXXXXX").string();
    // mkdtemp replaces the X characters within `pattern` itself, so `base` has to be built from it
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const fs::path base = pattern;
    fs::create_directories(base / "real/me/proj/sub");
    // `home` points to real/me, so base/home/proj and base/real/me/proj are one folder.
    fs::create_directory_symlink(base / "real/me", base / "home");
    const std::string loaded = (base / "home/proj").string();
    const std::string real = (base / "real/me/proj").string();
    std::vector<WireNode> nodes{{0, std::nullopt, "proj", 1, 0, 0},
                                {1, 0u, "sub", 1, 0, 0},
                                {2, 1u, "report.txt", 0, 0, 0},
                                {3, 0u, "report.md", 0, 0, 0}};
    // HOME is the link, so `~/proj` spells the root just as it was loaded.
    const HomeOverride home((base / "home").string());
    struct Case {
        std::string query;
        uint32_t scope;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"report in:" + loaded + "/sub", 0, {2}},
        {"report in:" + real + "/sub", 0, {2}},
        {"report in:~/proj/sub", 0, {2}},
        {"report in:~/proj/sub", 1, {2}},
        {"report in:~/proj", 0, {2, 3}},
        {"report in:~/proj", 1, {}},
        {"report in:" + (base / "real").string(), 0, {}},
    };
    for (const Case& c : cases) {
        const auto lines = runLoop(loadLine(loaded, nodes) + searchLine(c.query, c.scope)).lines();
        ASSERT_EQ(lines[0], kOk);
        auto ids = idsOf(lines[1]);
        // The order of hits is not the point here, so the ids are sorted to match the table.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids) << c.query << " scope " << c.scope;
    }
    fs::remove_all(base);
}

// Scopes and `in:` must work 300 folders below the root, where `deepest` is a path of 1397 bytes.
TEST(ServiceSearch, ScopesDeeperThanAnyPathLimit) {
    constexpr uint32_t kDepth = 300;
    std::vector<WireNode> nodes{{0, std::nullopt, "work", 1, 0, 0}};
    std::string deepest = "/work";
    for (uint32_t id = 1; id <= kDepth; ++id) {
        // Each folder lies in the one before it, so the id equals the depth: d1 is node 1 in the
        // root and d300 is node 300.
        nodes.push_back({id, id - 1, "d" + std::to_string(id), 1, 0, 0});
        deepest += "/d" + std::to_string(id);
    }
    // Node 301 sits at the very bottom and node 302 directly in the root. A search that lost its
    // scope would return 302 as well.
    nodes.push_back({kDepth + 1, kDepth, "report.txt", 0, 0, 0});
    nodes.push_back({kDepth + 2, 0u, "report.md", 0, 0, 0});
    struct Case {
        std::string query;
        uint32_t scope;
        std::vector<uint32_t> ids;
    } cases[] = {
        {"report", kDepth, {kDepth + 1}},
        {"report", kDepth - 1, {kDepth + 1}},
        {"report", 1, {kDepth + 1}},
        {"report in:" + deepest, 0, {kDepth + 1}},
        {"report in:" + deepest, 260, {kDepth + 1}},
        {"report in:" + deepest, kDepth, {kDepth + 1}},
        {"report in:/work", kDepth, {}},
    };
    for (const Case& c : cases) {
        const auto lines = runLoop(loadLine("/work", nodes) + searchLine(c.query, c.scope)).lines();
        ASSERT_EQ(lines[0], kOk);
        // Cuts the query to 40 bytes in the failure message, as it may contain the whole deep
        // path.
        EXPECT_EQ(idsOf(lines[1]), c.ids) << c.query.substr(0, 40) << " scope " << c.scope;
    }
}

// The limit is measured on the query as sent, trailing spaces included, although they don't change
// what it finds.
TEST(ServiceSearch, QueriesBeyond64KiBAreRefused) {
    const std::string load = loadLine("/Users/me/work", sampleNodes());
    std::string longest = "report ext:pdf";
    // Pads the 14 bytes of the query with 65522 spaces to reach exactly 65536, the longest
    // accepted. The second search adds one more space and is refused.
    longest += std::string(65536 - longest.size(), ' ');
    auto lines = runLoop(load + searchLine(longest) + searchLine(longest + " ")).lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(idsOf(lines[1]), (std::vector<uint32_t>{2, 4}));
    EXPECT_EQ(lines[2], err("Query too long: at most 65536 bytes"));
}

}  // namespace
}  // namespace quarry
