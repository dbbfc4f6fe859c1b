// SPDX-License-Identifier: MIT
// Reading larkspool's receipt, and the identity record it shares.
#include <gtest/gtest.h>

#include <fstream>

#include "diskcore/aisessions/ArchiveErrors.h"
#include "diskcore/aisessions/ConversationArchiveReceipt.h"
#include "support/EngineErrorOf.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::TempDir;

namespace {

// Feeds receipt texts to the parser and files to the reader, and tells accepted input from an
// invalid receipt and from a decoding failure. A builder splices extra members into a valid
// receipt, and trailing spaces bring a text to an exact size, since JSON allows them after the
// value. The last test leaves receipts aside and compares a file's recorded identity with altered
// `stat` results. The source entry here carries the largest unsigned 64-bit device number, which a
// signed or floating-point decoder could not hold exactly.
const char* kSource =
    R"({"path":"/h/.claude/projects/p/a.jsonl","device":18446744073709551615,"inode":7,"size":3,)"
    R"("modifiedSeconds":1,"modifiedNanoseconds":2,"changedSeconds":3,"changedNanoseconds":4})";

// `extra` lands just before the closing brace and so must bring its own leading comma, as in
// `,"sources":[]`; an empty one adds nothing.
std::string receipt(const std::string& extra, const std::string& format = "larkspool-receipt/1",
                    int sessions = 1) {
    return R"({"format":")" + format + R"(","sourceFiles":1,"sourceBytes":3,"sessions":)" +
           std::to_string(sessions) + R"(,"prompts":1,"messages":2,"skippedFiles":0)" + extra + "}";
}

enum class Outcome { accepted, invalidReceipt, decoderError };

Outcome outcome(const std::string& text) {
    try {
        ConversationArchiveReceipt::parse(text);
        return Outcome::accepted;
    } catch (const EngineError& error) {
        // An `EngineError` other than `invalidReceipt` counts as a decoder error; an exception of
        // another type escapes and fails the test.
        return isError(error, ArchivePublicationError::invalidReceipt) ? Outcome::invalidReceipt
                                                                       : Outcome::decoderError;
    }
}

}  // namespace

TEST(ConversationArchiveReceipt, AcceptsAndRefusesByTheRules) {
    struct Case {
        const char* name;
        std::string text;
        Outcome expected;
    };
    // A receipt that decodes but breaks a rule, such as -1 sessions or another format, is an
    // invalid receipt; a missing or fractional member is a decoder error. The padded rows differ
    // only in their spaces: 1,048,576 bytes in all is accepted, while that many spaces on top of
    // the receipt is too much.
    const std::vector<Case> cases = {
        {"plain", receipt(""), Outcome::accepted},
        {"other format digit", receipt("", "larkspool-receipt/2"), Outcome::invalidReceipt},
        {"negative sessions", receipt("", "larkspool-receipt/1", -1), Outcome::invalidReceipt},
        {"zero sessions", receipt("", "larkspool-receipt/1", 0), Outcome::accepted},
        {"empty sources", receipt(R"(,"sources":[])"), Outcome::accepted},
        {"unknown member", receipt(R"(,"extra":{"x":1})"), Outcome::accepted},
        {"source missing a member",
         receipt(R"(,"sources":[{"path":"/a","device":1,"inode":1,"size":1,"modifiedSeconds":1,)"
                 R"("modifiedNanoseconds":1,"changedSeconds":1}])"),
         Outcome::decoderError},
        {"fractional count",
         R"({"format":"larkspool-receipt/1","sourceFiles":1.5,"sourceBytes":3,)"
         R"("sessions":1,"prompts":1,"messages":2,"skippedFiles":0})",
         Outcome::decoderError},
        {"missing count", R"({"format":"larkspool-receipt/1"})", Outcome::decoderError},
        {"not JSON", "{", Outcome::decoderError},
        {"padded past 1 MiB", receipt("") + std::string((1 << 20), ' '), Outcome::invalidReceipt},
        {"padded to exactly 1 MiB", receipt("") + std::string((1 << 20) - receipt("").size(), ' '),
         Outcome::accepted},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(c.text), c.expected) << c.name;
    }
}

TEST(ConversationArchiveReceipt, CarriesOptionalMembersAndLargeIdentities) {
    auto plain = ConversationArchiveReceipt::parse(receipt(""));
    EXPECT_FALSE(plain.sources.has_value());
    EXPECT_FALSE(plain.peakRSSBytes.has_value());
    auto full = ConversationArchiveReceipt::parse(
        receipt(std::string(R"(,"peakRSSBytes":123,"sources":[)") + kSource + "]"));
    EXPECT_EQ(full.peakRSSBytes, 123u);
    ASSERT_EQ(full.sources->size(), 1u);
    EXPECT_EQ((*full.sources)[0].device, 18446744073709551615ull);
    // Writing the entry out and reading it back must lose nothing, the device number above the
    // signed range included.
    EXPECT_EQ(ArchivedSource::fromJson((*full.sources)[0].toJson()), (*full.sources)[0]);
}

TEST(ConversationArchiveReceipt, ReadsAFileAndStopsAtTheBound) {
    TempDir dir;
    dir.write("receipt.json", receipt(""));
    EXPECT_EQ(ConversationArchiveReceipt::read(dir.path("receipt.json")).messages, 2);
    dir.write("big.json", receipt("") + std::string((1 << 20) + 5, ' '));
    EXPECT_TRUE(
        isError(test::errorOfCall([&] { ConversationArchiveReceipt::read(dir.path("big.json")); }),
                ArchivePublicationError::invalidReceipt));
    // The bound grows by one source entry for each file larkspool was given.
    const size_t given = 3'000;
    const size_t bound = ConversationArchiveReceipt::maximumBytes(given);
    EXPECT_EQ(bound, (1u << 20) + given * ConversationArchiveReceipt::kSourceEntryBytes);
    dir.write("many.json", receipt("") + std::string(bound - receipt("").size(), ' '));
    EXPECT_EQ(ConversationArchiveReceipt::read(dir.path("many.json"), given).messages, 2);
    // The same file is too long for 2,999 sources, whose bound is smaller by one
    // `kSourceEntryBytes`.
    EXPECT_TRUE(isError(test::errorOfCall([&] { ConversationArchiveReceipt::read(dir.path("many.json"), given - 1); }),
                        ArchivePublicationError::invalidReceipt));
    // A count too large for the multiplication is capped at half of `SIZE_MAX` rather than
    // wrapping round to a small bound.
    EXPECT_EQ(ConversationArchiveReceipt::maximumBytes(SIZE_MAX), SIZE_MAX / 2);
    // The link's target was read without trouble above, so the refusal is due to the link itself.
    dir.symlink(dir.path("receipt.json"), "link.json");
    EXPECT_THROW(ConversationArchiveReceipt::read(dir.path("link.json")), EngineError);
    EXPECT_THROW(ConversationArchiveReceipt::read(dir.path("missing.json")), EngineError);
}

TEST(ArchivedSource, MatchesTheWholeIdentityOfARegularFile) {
    TempDir dir;
    dir.write("f", "abc");
    struct stat status {};
    ::lstat(dir.path("f").c_str(), &status);
    ArchivedSource source = ArchivedSource::of(dir.path("f"), status);
    EXPECT_TRUE(source.matches(status));
    struct stat changed = status;
    // One nanosecond of change time is enough to break the match; size, inode and modification
    // time stay as they were.
    changed.st_ctim.tv_nsec += 1;
    EXPECT_FALSE(source.matches(changed));
    struct stat folder = status;
    // Only the mode differs here, so the file type must be checked beside the identity numbers.
    folder.st_mode = S_IFDIR | 0700;
    EXPECT_FALSE(source.matches(folder));
}
