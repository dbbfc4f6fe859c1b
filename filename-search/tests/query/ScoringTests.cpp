// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "filename-search/index/NameMask.h"
#include "filename-search/query/Query.h"
#include "filename-search/query/Scoring.h"

namespace quarry {
namespace {

// Pins the exact results of the name-matching functions with tables of names, texts and expected
// scores, where std::nullopt stands for no match. The low-level functions take raw text, while
// tokenScore and dirMatch take parsed tokens and so also cover the operators ' ^ $ and !. This
// helper turns one text into a Token by the same pushToken call a query uses. front() needs a
// non-empty list, so pass only text that yields exactly one token.
Token token(std::string_view text) {
    Query q;
    q.pushToken(text);
    EXPECT_EQ(q.tokens.size(), 1u);
    return q.tokens.front();
}

TEST(Scoring, FuzzyScores) {
    // cap is the third argument of fuzzyScoreCapped. The two "report" rows show its effect on a
    // full match: lowering it from 100 to 30 takes the score from 250 to 180, exactly the 70
    // points between the caps.
    struct Case {
        const char* name;
        const char* text;
        int cap;
        std::optional<int> score;
    } cases[] = {
        {"Foo", "f", 100, 61},
        {"file", "fi", 100, 85},
        {"main.txt", "main", 100, 182},
        {"report", "report", 100, 250},
        {"report", "report", 30, 180},
        {"report.pdf", "report", 100, 229},
        {"report.pdf.bak", "report", 100, 178},
        {"readme.md", "rdm", 100, 61},
        {"abc", "abc", 100, 179},
        {"abc", "x", 100, std::nullopt},
        {"MyFile.txt", "mf", 100, 49},
        {"my_file.txt", "mf", 100, 49},
        {"fooBar", "fb", 100, 49},
        {"abc1", "c1", 100, 38},
        {"ABC1", "c1", 100, 38},
        {"xreport", "report", 100, 114},
        {"my-file.txt", "file", 100, 101},
        {"report-final.pdf", "rf", 100, 31},
        {".env", "env", 100, 179},
        {"env", "env", 100, 179},
        {".env", ".env", 100, 87},
        {"a b", "ab", 100, 52},
        {"aXbX", "ab", 100, 44},
        {"abxab", "ab", 100, 85},
        {"a.b.c", "b", 100, 31},
        {"ab", "abc", 100, std::nullopt},
        {"", "a", 100, std::nullopt},
    };
    // The texts are all lower case while names such as "ABC1" are not, so these rows also hold the
    // match to ignoring the case of the name. A failed row doesn't end the loop, hence the name
    // and text in the message.
    for (const Case& c : cases) {
        const Score s = fuzzyScoreCapped(c.name, c.text, c.cap);
        EXPECT_EQ(s, c.score) << c.name << " / " << c.text;
    }
}

TEST(Scoring, LengthPenaltyAndPositionBonus) {
    // These points fit one point off for every three bytes, with a floor: 2 bytes cost nothing, 3
    // cost 1, 78 cost 78 / 3 = 26, and 1000 cost no more than that.
    EXPECT_EQ(lengthPenalty(0), 0);
    EXPECT_EQ(lengthPenalty(2), 0);
    EXPECT_EQ(lengthPenalty(3), -1);
    EXPECT_EQ(lengthPenalty(78), -26);
    EXPECT_EQ(lengthPenalty(1000), -26);
    // The second argument is the index of the matched byte, and the byte before it decides the
    // bonus. Index 0 counts as a word start, but a separator earns nothing for itself, neither at
    // the front nor after another one.
    EXPECT_EQ(positionBonus("abc", 0), 8);
    EXPECT_EQ(positionBonus(".a", 0), 0);
    EXPECT_EQ(positionBonus(".a", 1), 8);
    EXPECT_EQ(positionBonus("..", 1), 0);
    // A step from lower to upper case or from a letter to a digit earns 7, one less than a start
    // after a separator. The direction matters: "a1" earns it and "1a" doesn't.
    EXPECT_EQ(positionBonus("aB", 1), 7);
    EXPECT_EQ(positionBonus("a1", 1), 7);
    EXPECT_EQ(positionBonus("A1", 1), 7);
    EXPECT_EQ(positionBonus("AB", 1), 0);
    EXPECT_EQ(positionBonus("1a", 1), 0);
    // Looping over a std::string leaves out the terminating null that a loop over the bare literal
    // would also try as a separator.
    for (char d : std::string(" ()+,-./@[]_")) {
        EXPECT_EQ(positionBonus(std::string(1, d) + "x", 1), 8) << d;
    }
}

TEST(Scoring, TokenScoresByMode) {
    // The anchors show in the "pdf" rows: pdf$ matches report.pdf and ^pdf doesn't. For the '
    // operator the place counts, with 67 for a hit at the front and 37 for "port" further in.
    struct Case {
        const char* name;
        const char* token;
        std::optional<int> score;
    } cases[] = {
        {"report.pdf", "'port", 37},  {"report.pdf", "'rep", 67},  {"report.pdf", "^rep", 57},
        {"report.pdf", "pdf$", 47},   {"report.pdf", "^pdf", std::nullopt},
        {"Report.PDF", ".pdf$", 47},  {"REPORT.pdf", "'report", 67},
        {"document.pdf", "docum", 154}, {"document.pdf", "documnet", 166},
        {"report.pdf", "'xyz", std::nullopt}, {"ab", "'abc", std::nullopt},
        {"ab", "abc$", std::nullopt},
    };
    for (const Case& c : cases) {
        // The mask has to be built from the same name, because tokenScore uses its bits to skip
        // whole matching passes.
        EXPECT_EQ(tokenScore(c.name, nameMask(c.name), token(c.token)), c.score)
            << c.name << " / " << c.token;
    }
}

TEST(Scoring, TypoRule) {
    // start is the byte of the name where the text is laid on, so 3 skips "my ". The rule wants
    // exactly one edit: the exact "document" finds nothing here, and neither does "docuxy" with
    // two bytes too many. The first byte must agree, which rules out "xocument".
    struct Case {
        const char* name;
        size_t start;
        const char* text;
        std::optional<int> score;
    } cases[] = {
        {"document.pdf", 0, "documnet", 166},   // transposition
        {"document.pdf", 0, "documant", 166},   // substitution
        {"document.pdf", 0, "documnt", 166},    // t lacks a byte (insertion in s)
        {"document.pdf", 0, "documentx", 190},  // last byte substituted by "."
        {"document.pdf", 0, "xocument", std::nullopt},
        {"document.pdf", 0, "document", std::nullopt},
        {"my document.pdf", 3, "documnet", 135},
        {"Document", 0, "dcoument", 168},
        {"docu", 0, "docux", 73},
        {"docu", 0, "docuxy", std::nullopt},
        {"file2.txt", 0, "file3", std::nullopt},
        {"file.txt", 0, "fil3x", std::nullopt},
        {"documents", 0, "docxuments", 191},  // deletion: t holds one byte too many
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typoAt(c.name, c.start, c.text), c.score) << c.name << " / " << c.text;
    }
}

TEST(Scoring, TypoCorrectedTextIsBoundedTo128Bytes) {
    // Insertion makes the corrected text one longer than the token.
    const std::string base(129, 'a');
    std::string name = "q" + base;       // 130 bytes
    std::string t128 = "q" + std::string(126, 'a') + "b";  // 128 bytes, differs at the end
    // substitution keeps 128: fine.
    EXPECT_TRUE(typoAt(name, 0, t128).has_value());
    // A 129-byte token matches only by deletion (corrected 128).
    std::string name129 = "q" + std::string(127, 'a');  // 128 bytes
    // Dropping the x leaves q and 127 a's, which is name129 byte for byte.
    std::string t129 = "q" + std::string(126, 'a') + "xa";  // one extra byte
    EXPECT_TRUE(typoAt(name129, 0, t129).has_value());
    // Substitution at 129 bytes would need 129: no match.
    std::string name130 = "q" + std::string(129, 'a');
    std::string t129sub = "q" + std::string(127, 'a') + "b";
    EXPECT_FALSE(typoAt(name130, 0, t129sub).has_value());
    // By insertion a 128-byte token would need 129: no match; 127 bytes do.
    auto varied = [](size_t n) {
        // Cycling through the alphabet makes neighbouring bytes differ. In a run of one letter a
        // shift by one byte would go unnoticed, and the case would no longer depend on an
        // insertion.
        std::string out = "q";
        for (size_t i = 1; i < n; ++i) {
            out.push_back(static_cast<char>('a' + i % 26));
        }
        return out;
    };
    for (size_t length : {size_t{127}, size_t{128}}) {
        const std::string t = varied(length);
        // For the 127-byte token the corrected text has 65 + 1 + 62 = 128 bytes, just on the
        // bound.
        const std::string inserted = t.substr(0, 65) + "Z" + t.substr(65) + "tail";
        EXPECT_EQ(typoAt(inserted, 0, t).has_value(), length == 127) << length;
    }
}

TEST(Scoring, LongFuzzyTokenTakesTheBetterOfFuzzyAndTypo) {
    const Token t = token("documnet");
    // Fuzzy fails (no second n after e... "documnet" needs d-o-c-u-m-n-e-t in order).
    EXPECT_FALSE(fuzzyScoreCapped("my document.pdf", "documnet", 100));
    // 135 is the TypoRule value for this name at start 3, so the whole score comes from the typo
    // rule applied at the second word.
    EXPECT_EQ(tokenScore("my document.pdf", nameMask("my document.pdf"), t), 135);
    // Without the start bit in the mask the typo rule is skipped.
    EXPECT_FALSE(tokenScore("my document.pdf", nameMask("my document.pdf") & ~t.startBit, t));
    // Without all class bits the fuzzy pass is skipped but the typo still counts.
    const Token r = token("report");
    EXPECT_EQ(tokenScore("report.pdf", nameMask("report.pdf"), r), 229);
    // A dot name tries the typo rule after its dot.
    EXPECT_EQ(tokenScore(".documnet", nameMask(".documnet"), token("document")),
              typoAt(".documnet", 1, "document"));
}

TEST(Scoring, DirMatch) {
    Query q;
    q.pushToken("!node_modules");
    q.pushToken("users");
    // The negated token names a folder in the middle of the path, so looking at the last component
    // alone would not be enough.
    EXPECT_TRUE(dirMatch(q, "/Users/a/node_modules/x").excluded);
    const DirMatch root = dirMatch(q, "/");
    EXPECT_FALSE(root.excluded);
    // matched and score are indexed by positive tokens only. "users" was pushed second but has
    // slot 0, because the negated token takes none.
    EXPECT_FALSE(root.matched[0]);
    const DirMatch users = dirMatch(q, "/Users/a");
    EXPECT_FALSE(users.excluded);
    EXPECT_TRUE(users.matched[0]);
    // The expected value is that of "Users" alone; the deeper folder "a" neither adds to it nor
    // replaces it.
    EXPECT_EQ(users.score[0], fuzzyScoreCapped("Users", "users", 100));
    Query proj;
    proj.pushToken("proj");
    proj.pushToken("notes");
    const DirMatch m = dirMatch(proj, "/x/projects");
    EXPECT_TRUE(m.matched[0]);
    // Tokens are tracked one by one, so a folder that covers only some of them is still reported
    // and the entry's own name can supply the rest.
    EXPECT_FALSE(m.matched[1]);
}

}  // namespace
}  // namespace quarry
