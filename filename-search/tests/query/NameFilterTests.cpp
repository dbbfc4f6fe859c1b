// SPDX-License-Identifier: MIT
// The folded name filters: the extension set and the matcher of negated
// tokens give what matching the entries one by one gives.
#include <gtest/gtest.h>

#include <random>

#include "filename-search/index/Bytes.h"
#include "filename-search/query/Scoring.h"
#include "query/ExclusionMatcher.h"
#include "query/ExtensionSet.h"

namespace quarry {
namespace {

// The pointers refer into the given vector, which must outlive them and must not grow while they
// are in use.
std::vector<const Token*> pointers(const std::vector<Token>& tokens) {
    std::vector<const Token*> out;
    for (const Token& t : tokens) {
        out.push_back(&t);
    }
    return out;
}

// Compares the combined matcher with the plain definition: a name is excluded when at least one
// token, scored alone, matches it. The fixed seed makes a failing round repeatable.
TEST(ExclusionMatcher, AgreesWithMatchingEachTokenOnItsOwn) {
    // Small alphabets make overlaps, shared prefixes and repeats likely.
    std::mt19937 rng(7);
    const std::string alphabet = "abAB.-_\xc3\xa9 ";
    // The remainder lies below the bound, so text(5) gives zero to four bytes. Bytes are drawn
    // singly, so the two bytes of the accented letter can be separated and names need not be valid
    // UTF-8.
    auto text = [&](size_t most) {
        std::string s;
        const size_t length = rng() % most;
        for (size_t i = 0; i < length; ++i) {
            s.push_back(alphabet[rng() % alphabet.size()]);
        }
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        Query query;
        // The first 100 rounds use one to four tokens, the others up to sixty, where many patterns
        // share prefixes.
        const int count = 1 + static_cast<int>(rng() % (round < 100 ? 4 : 60));
        for (int i = 0; i < count; ++i) {
            // Plain negation is listed twice, so it is drawn half of the time.
            const char* operators[] = {"!", "!^", "!'", "!"};
            std::string piece = operators[rng() % 4] + text(5);
            if (rng() % 4 == 0) {
                piece += "$";
            }
            query.pushToken(piece);
        }
        std::vector<const Token*> negated = pointers(query.tokens);
        const ExclusionMatcher matcher(negated);
        for (int n = 0; n < 200; ++n) {
            const std::string name = text(9);
            bool expected = false;
            for (const Token* t : negated) {
                expected = expected || tokenScore(name, kAllOnes, *t).has_value();
            }
            ASSERT_EQ(matcher.excludes(name), expected) << "round " << round << " name '" << name << "'";
        }
    }
}

TEST(ExclusionMatcher, ModesAndTheirEdges) {
    // A leading ^ takes precedence over a trailing $. In the case of "aab" against "aaab", the
    // match begins at the second byte, so a matcher that started over after the failed third byte
    // would miss it.
    struct Case {
        std::vector<std::string> pieces;
        std::string name;
        bool excluded;
    } cases[] = {
        {{}, "anything", false},
        {{"!tmp"}, "my-TMP-dir", true},
        {{"!^tmp"}, "my-tmp", false},
        {{"!^tmp"}, "TMPfile", true},
        {{"!tmp$"}, "tmp.txt", false},
        {{"!tmp$"}, "file.TMP", true},
        {{"!^ab", "!b"}, "cab", true},           // the substring token, not the prefix
        {{"!^abc", "!^ab$"}, "ab", false},      // ^ab$ is a prefix token "ab$"
        {{"!^abc", "!^ab$"}, "ab$x", true},
        {{"!abcd", "!bc$"}, "abc", true},        // a suffix reached through a failure link
        {{"!abcd", "!^bc"}, "abc", false},       // a prefix is only the name's start
        {{"!aab"}, "aaab", true},
        {{"!\xc3\xa9t\xc3\xa9"}, "\xc3\x89T\xc3\x89", false},  // only ASCII capitals fold
    };
    for (const Case& c : cases) {
        Query query;
        for (const std::string& piece : c.pieces) {
            query.pushToken(piece);
        }
        EXPECT_EQ(ExclusionMatcher(pointers(query.tokens)).excludes(c.name), c.excluded)
            << c.name << " among " << ::testing::PrintToString(c.pieces);
    }
}

// What counts is the part after the last dot. "archive.tar.gz" has the extension "gz", so the
// listed "tar.gz" does not help it. "trailing." has an empty extension, which is listed, while
// "README" has no dot and so no extension at all.
TEST(ExtensionSet, OneLookUpGivesTheListsAnswer) {
    const std::vector<std::string> exts = {"pdf", "md", "", "tar.gz", "rs"};
    const ExtensionSet set(exts);
    struct Case {
        const char* name;
        bool passes;
    } cases[] = {
        {"report.PDF", true}, {"notes.md", true}, {"archive.tar.gz", false}, {"archive.gz", false},
        {"trailing.", true},  {"README", false},  {".md", true},             {"main.rs.bak", false},
        {"Md", false},        {"x.Rs", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(set.matches(c.name), c.passes) << c.name;
    }
    EXPECT_TRUE(ExtensionSet({}).empty());
    EXPECT_FALSE(ExtensionSet({"pdf"}).matches("README"));
}

}  // namespace
}  // namespace quarry
