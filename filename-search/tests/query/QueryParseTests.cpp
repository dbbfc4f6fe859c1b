// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "diskcore/foundation/Error.h"
#include "filename-search/index/NameMask.h"
#include "filename-search/query/Query.h"
#include "filename-search/query/Units.h"

namespace quarry {
namespace {

// A fixed present time makes the age bounds exact numbers.
constexpr uint32_t kNow = 1'700'000'000;

Query parse(std::string_view text, std::string_view home = "/home/alice") {
    return Query::parse(text, home, kNow);
}

// Gives the message of the refusal, or "<parsed>" when the text was accepted, so that a missing
// error shows up in the comparison.
std::string parseError(std::string_view text) {
    try {
        Query::parse(text, "/home/alice", kNow);
    } catch (const diskcore::EngineError& e) {
        return e.message();
    }
    return "<parsed>";
}

// Holds the parts of a token that the word rules decide. The masks are left out and have their own
// test.
struct TokenView {
    std::string text;
    Mode mode;
    bool negated;
    friend bool operator==(const TokenView&, const TokenView&) = default;
};

std::vector<TokenView> tokens(std::string_view text) {
    std::vector<TokenView> out;
    for (const Token& t : parse(text).tokens) {
        out.push_back({t.text, t.mode, t.negated});
    }
    return out;
}

// Lets GoogleTest print a token readably when a comparison fails. The mode appears as its number.
std::ostream& operator<<(std::ostream& os, const TokenView& t) {
    return os << (t.negated ? "!" : "") << static_cast<int>(t.mode) << ":" << t.text;
}

TEST(QueryParse, EmptyTextKeepsDefaults) {
    // A text of spaces has no words, so it must leave the same defaults as an empty one: full
    // ranges that exclude nothing.
    for (auto text : {"", "     "}) {
        Query q = parse(text);
        EXPECT_TRUE(q.tokens.empty());
        EXPECT_TRUE(q.exts.empty());
        EXPECT_FALSE(q.inFolder);
        EXPECT_FALSE(q.content);
        EXPECT_EQ(q.sizeMin, 0u);
        EXPECT_EQ(q.sizeMax, UINT64_MAX);
        EXPECT_EQ(q.mtimeMin, 0u);
        EXPECT_EQ(q.mtimeMax, UINT32_MAX);
        EXPECT_FALSE(q.nameRe);
        EXPECT_FALSE(q.pathRe);
        EXPECT_EQ(q.limit, 50u);
        EXPECT_FALSE(q.kindFilter);
        EXPECT_EQ(q.contentMode, 0);
    }
}

TEST(QueryParse, WordsTokensAndOperators) {
    using V = std::vector<TokenView>;
    const auto F = Mode::Fuzzy, S = Mode::Substring, P = Mode::Prefix, X = Mode::Suffix;
    // A plain word is fuzzy, ! and ' make a substring, ^ a prefix and $ a suffix. In "^foo$" the ^
    // wins and the $ stays part of the text. Spaces separate words but tabs do not, and quotes
    // keep spaces inside a word. A slash splits a word, and the operator stays with the first
    // part. Filter keys are case-sensitive, so "EXT:pdf" is an ordinary word.
    struct Case {
        const char* text;
        V expected;
    } cases[] = {
        {"a  b", V{{"a", F, false}, {"b", F, false}}},
        {"\"my file\"", V{{"my file", F, false}}},
        {"ab\"c d\"e", V{{"abc de", F, false}}},
        {"\"open", V{{"open", F, false}}},
        {"a\tb", V{{"a\tb", F, false}}},
        {"! ^ ' $ !$ !^", V{}},
        {"!foo", V{{"foo", S, true}}},
        {"'foo", V{{"foo", S, false}}},
        {"^foo", V{{"foo", P, false}}},
        {"foo$", V{{"foo", X, false}}},
        {"^foo$", V{{"foo$", P, false}}},
        {"!^foo", V{{"foo", P, true}}},
        {"!foo$", V{{"foo", X, true}}},
        {"README.md", V{{"readme.md", F, false}}},
        {"src/lib", V{{"src", F, false}, {"lib", F, false}}},
        {"a//b/", V{{"a", F, false}, {"b", F, false}}},
        {"!a/b", V{{"a", S, true}, {"b", F, false}}},
        {"a:b/c", V{{"a:b", F, false}, {"c", F, false}}},
        {"foo:bar", V{{"foo:bar", F, false}}},
        {":x", V{{":x", F, false}}},
        {"EXT:pdf", V{{"ext:pdf", F, false}}},
        {"IN:/tmp", V{{"in:", F, false}, {"tmp", F, false}}},
        {"!ext:pdf", V{{"ext:pdf", S, true}}},
        {"a b c d e f g h !i !j", V{{"a", F, false}, {"b", F, false}, {"c", F, false},
                                    {"d", F, false}, {"e", F, false}, {"f", F, false},
                                    {"g", F, false}, {"h", F, false}, {"i", S, true},
                                    {"j", S, true}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tokens(c.text), c.expected) << c.text;
    }
}

// A ninth positive token is refused rather than left out of the search
// without a word; negated tokens do not count.
TEST(QueryParse, MoreThanEightPositiveTokensAreRefused) {
    // Parts divided by slashes count singly, so "a b c d e f g h/i" has nine terms although it has
    // eight words. A filter at the end does not rescue the query.
    for (auto text : {"a b c d e f g h i", "a b c d e f g h !i j", "a/b/c/d/e/f/g/h/i", "a b c d e f g h/i",
                      "a b c d e f g h i ext:pdf"}) {
        EXPECT_EQ(parseError(text), "Too many search terms: at most 8") << text;
    }
    EXPECT_EQ(parse("a b c d e f g h").tokens.size(), 8u);
    EXPECT_EQ(parse("a b c d e f g h ! ^ $").tokens.size(), 8u) << "dropped pieces are no terms";
}

TEST(QueryParse, TokenMasks) {
    // The four words cover the cases: fuzzy with a space, fuzzy and long, fuzzy with just four
    // bytes, and negated, which makes a substring.
    Query q = parse("\"my file\" Report abcd !longer");
    ASSERT_EQ(q.tokens.size(), 4u);
    EXPECT_TRUE(q.tokens[0].bits & kSpaceBit);
    EXPECT_EQ(q.tokens[0].bits, nameMask("my file") & kClassBits);
    // A fuzzy token of 5 bytes or more gets tail and start bits.
    EXPECT_EQ(q.tokens[1].text, "report");
    EXPECT_EQ(q.tokens[1].startBit, wordStartBit('r'));
    EXPECT_EQ(q.tokens[1].tailBits, q.tokens[1].bits & ~classBit('r'));
    EXPECT_EQ(q.tokens[0].startBit, wordStartBit('m'));
    // Shorter and non-fuzzy tokens do not.
    EXPECT_EQ(q.tokens[2].startBit, 0u);
    EXPECT_EQ(q.tokens[2].tailBits, 0u);
    EXPECT_EQ(q.tokens[3].startBit, 0u);
    // The first byte's class goes even when the byte appears again.
    EXPECT_FALSE(q.tokens[1].tailBits & classBit('r'));
}

TEST(QueryParse, ExtensionsAndTypes) {
    // Leading dots are removed and letters lowered, while an empty item between commas stays as an
    // empty extension. A repeated filter adds to the list instead of replacing it.
    EXPECT_EQ(parse("ext:.PDF,..md").exts, (std::vector<std::string>{"pdf", "md"}));
    EXPECT_EQ(parse("ext:").exts, (std::vector<std::string>{""}));
    EXPECT_EQ(parse("ext:a,,b").exts, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(parse("ext:pdf ext:doc").exts, (std::vector<std::string>{"pdf", "doc"}));
    // Inner dots are kept, although the extension set compares what follows a name's last dot.
    EXPECT_EQ(parse("ext:tar.gz").exts, (std::vector<std::string>{"tar.gz"}));

    // The 22 image extensions and the single one for app make 23, in the order in which the types
    // are written. app also restricts the kind to 1, the number for folders, because such a bundle
    // is a folder.
    Query q = parse("type:image,app");
    EXPECT_EQ(q.exts.size(), 23u);
    EXPECT_EQ(q.exts.front(), "png");
    EXPECT_EQ(q.exts.back(), "app");
    EXPECT_EQ(q.kindFilter, 1);
    struct Count {
        const char* type;
        size_t count;
    } counts[] = {{"image", 22}, {"video", 12}, {"audio", 14}, {"doc", 17},
                  {"code", 55},  {"archive", 14}, {"font", 6}, {"app", 1}};
    for (const Count& c : counts) {
        EXPECT_EQ(parse(std::string("type:") + c.type).exts.size(), c.count) << c.type;
    }
    // Type names are case-sensitive, and the message names the item that was not found, not the
    // whole list.
    EXPECT_EQ(parseError("type:Image"), "unknown type Image");
    EXPECT_EQ(parseError("type:"), "unknown type ");
    EXPECT_EQ(parseError("type:doc,x"), "unknown type x");
}

TEST(QueryParse, Kinds) {
    struct Case {
        const char* value;
        int kind;
    } cases[] = {{"f", 0},      {"file", 0}, {"d", 1},    {"dir", 1},
                 {"folder", 1}, {"l", 2},    {"link", 2}, {"symlink", 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(parse(std::string("kind:") + c.value).kindFilter, c.kind) << c.value;
    }
    EXPECT_EQ(parseError("kind:Dir"), "unknown kind Dir");
    // The later filter decides: kind:f replaces the folder kind that type:app had set.
    EXPECT_EQ(parse("type:app kind:f").kindFilter, 0);
    // One bad filter refuses the whole query, even when the parts before it are good.
    EXPECT_EQ(parseError("readme ext:md kind:x"), "unknown kind x");
}

TEST(QueryParse, SizeBounds) {
    // A single value sets both bounds, so it asks for an exact size. The bounds are inclusive,
    // which makes > the same as >= here. Units are powers of 1000, so 1.5g is 1500000000. A
    // reversed range such as 10..5 is kept as written and is not swapped.
    struct Case {
        const char* text;
        uint64_t min, max;
    } cases[] = {
        {"size:>10mb", 10'000'000, UINT64_MAX},
        {"size:>=10MB", 10'000'000, UINT64_MAX},
        {"size:<1k", 0, 1000},
        {"size:<=1kb", 0, 1000},
        {"size:1.5g..2G", 1'500'000'000, 2'000'000'000},
        {"size:100", 100, 100},
        {"size:.5k", 500, 500},
        {"size:5.b", 5, 5},
        {"size:2t", 2'000'000'000'000, 2'000'000'000'000},
        {"size:18446744073709551615", UINT64_MAX, UINT64_MAX},
        {"size:10..5", 10, 5},
    };
    for (const Case& c : cases) {
        Query q = parse(c.text);
        EXPECT_EQ(q.sizeMin, c.min) << c.text;
        EXPECT_EQ(q.sizeMax, c.max) << c.text;
    }
    // A size past 2^64 bytes is refused, not taken as the largest size.
    for (auto bad : {"10mib", ">", "5..", "..5", "abc", "1.2.3", ".", "", ">99999999999999999999T",
                     "99999999999999999999999", "1..18446744073709551617000", "<20000000000000000000k"}) {
        // The message repeats the value as typed. For an empty value it therefore ends with a
        // space.
        EXPECT_EQ(parseError(std::string("size:") + bad), std::string("bad range ") + bad);
    }
    // Ages differ from sizes: a huge number is not refused but reaches back to time 0.
    EXPECT_EQ(parse("mtime:<99999999999999999999y").mtimeMin, 0u) << "ages keep their bound";
}

TEST(QueryParse, AgeBounds) {
    // Ages count back from kNow, so older means a smaller time and the bounds change places:
    // 1d..7d gives a minimum seven days back and a maximum one day back. A number without a unit
    // means days, a month has 30 days and a year 365.
    struct Case {
        const char* text;
        uint32_t min, max;
    } cases[] = {
        {"mtime:<2h", kNow - 7200, kNow},
        {"modified:>1y", 0, kNow - 31'536'000},
        {"mtime:3", kNow - 3 * 86400, kNow - 3 * 86400},
        {"mtime:2MIN", kNow - 120, kNow - 120},
        {"mtime:1d..7d", kNow - 7 * 86400, kNow - 86400},
        {"mtime:10s", kNow - 10, kNow - 10},
        {"mtime:1w", kNow - 604800, kNow - 604800},
        {"mtime:1mo", kNow - 2'592'000, kNow - 2'592'000},
        {"mtime:<100y", 0, kNow},  // an age beyond now gives 0
    };
    for (const Case& c : cases) {
        Query q = parse(c.text);
        EXPECT_EQ(q.mtimeMin, c.min) << c.text;
        EXPECT_EQ(q.mtimeMax, c.max) << c.text;
    }
    EXPECT_EQ(parseError("mtime:3x"), "bad range 3x");
}

TEST(QueryParse, Limits) {
    // Zero is accepted as a limit, and so is one leading plus sign. The largest 64-bit number
    // passes, and the next one is refused instead of wrapping to 0.
    EXPECT_EQ(parse("limit:0").limit, 0u);
    EXPECT_EQ(parse("limit:+7").limit, 7u);
    EXPECT_EQ(parse("limit:18446744073709551615").limit, UINT64_MAX);
    for (auto bad : {"limit:-1", "limit:", "limit:1e3", "limit:18446744073709551616", "limit:+",
                     "limit:-", "limit:++1", "limit:1 2x"}) {
        if (std::string_view(bad) == "limit:1 2x") {
            continue;  // two words: the second is a token
        }
        EXPECT_EQ(parseError(bad), "bad limit") << bad;
    }
}

TEST(QueryParse, Patterns) {
    const std::string error = parseError("re:[");
    // The wording of a pattern error is left open; the test asks for a refusal with some text in
    // it.
    EXPECT_NE(error, "<parsed>");
    EXPECT_FALSE(error.empty());
    Query q = parse("re:^readme path:/node_modules/");
    ASSERT_TRUE(q.nameRe);
    ASSERT_TRUE(q.pathRe);
    // The prefix (?i) makes the pattern ignore case. PartialMatch looks anywhere in the name, so
    // it is the ^ that rules out "my readme".
    EXPECT_EQ(q.nameRe->pattern(), "(?i)^readme");
    EXPECT_TRUE(RE2::PartialMatch("README.md", *q.nameRe));
    EXPECT_FALSE(RE2::PartialMatch("my readme", *q.nameRe));
    EXPECT_TRUE(RE2::PartialMatch("/a/node_modules/x", *q.pathRe));
}

TEST(QueryParse, ContentFilters) {
    // The mode tells the kinds of content search apart: grep and content give 0, regex 1, sym and
    // symbol 2. As 0 is also the default, the presence of content shows whether a search was asked
    // for.
    struct Case {
        const char* text;
        uint8_t mode;
    } cases[] = {{"grep:note", 0}, {"content:x", 0}, {"regex:a.b", 1}, {"sym:main", 2},
                 {"symbol:x", 2}};
    for (const Case& c : cases) {
        Query q = parse(c.text);
        ASSERT_TRUE(q.content) << c.text;
        EXPECT_EQ(q.contentMode, c.mode) << c.text;
    }
    // The first colon ends the key, and later ones belong to the value.
    EXPECT_EQ(parse("grep:a:b").content, "a:b");
}

TEST(QueryParse, InFolder) {
    namespace fs = std::filesystem;
    // The process number in the name keeps test runs at the same time from sharing a tree.
    const fs::path tmp = fs::temp_directory_path() / ("quarry-in-" + std::to_string(::getpid()));
    fs::create_directories(tmp / "home" / "Documents");
    fs::create_directories(tmp / "My Files");
    fs::create_directory_symlink(tmp / "home" / "Documents", tmp / "docs");
    const std::string home = (tmp / "home").string();
    // The temporary folder may itself be reached through a link, so the expected paths start from
    // its resolved form.
    const std::string canonical = fs::canonical(tmp).string();

    EXPECT_EQ(Query::parse("in:~/Documents", home, kNow).inFolder, canonical + "/home/Documents");
    // The folder name has a space, so the quotes enclose the whole word, key included.
    EXPECT_EQ(Query::parse("\"in:" + (tmp / "My Files").string() + "\"", home, kNow).inFolder,
              canonical + "/My Files");
    // Existing folders are resolved: the link docs leads to home/Documents, and the trailing slash
    // goes.
    EXPECT_EQ(Query::parse("in:" + (tmp / "docs").string() + "/", home, kNow).inFolder,
              canonical + "/home/Documents");
    EXPECT_EQ(Query::parse("in:" + (tmp / "home" / ".." / "docs").string(), home, kNow).inFolder,
              canonical + "/home/Documents");
    // The root is written as the empty string, the form in which the index also finds its root.
    EXPECT_EQ(Query::parse("in:/", home, kNow).inFolder, "");
    // A folder that does not exist cannot be resolved, so its text is kept apart from the trailing
    // slash.
    EXPECT_EQ(Query::parse("in:/no/such/dir/", home, kNow).inFolder, "/no/such/dir");
    // The tilde is replaced as text, without asking for a slash after it: "/no/home" and "x" join
    // to "/no/homex".
    EXPECT_EQ(Query::parse("in:~x", "/no/home", kNow).inFolder, "/no/homex");
    // When the filter is given twice, the last one counts.
    EXPECT_EQ(Query::parse("in:/a in:/no/b", home, kNow).inFolder, "/no/b");
    fs::remove_all(tmp);
}

// A number that cannot be read becomes NaN while the unit is still returned, so callers have to
// test for NaN.
TEST(Units, SplitUnit) {
    EXPECT_EQ(splitUnit("1.5GB").number, 1.5);
    EXPECT_EQ(splitUnit("1.5GB").unit, "gb");
    EXPECT_EQ(splitUnit(".5").number, 0.5);
    EXPECT_EQ(splitUnit("5.").number, 5.0);
    EXPECT_TRUE(std::isnan(splitUnit("1.2.3").number));
    EXPECT_TRUE(std::isnan(splitUnit(".").number));
    EXPECT_TRUE(std::isnan(splitUnit("kb").number));
    EXPECT_EQ(splitUnit("kb").unit, "kb");
    EXPECT_EQ(parseSize("1kb"), 1000u);
    // Fractions of a byte are cut off, not rounded, so 1.9 gives 1.
    EXPECT_EQ(parseSize("1.9"), 1u);
    EXPECT_FALSE(parseSize("1kib"));
    // For ages m means a minute; a month is written mo.
    EXPECT_EQ(parseAge("1m"), 60u);
    EXPECT_EQ(parseAge("1y"), 31'536'000u);
    EXPECT_FALSE(parseAge("1ms"));
}

}  // namespace
}  // namespace quarry
