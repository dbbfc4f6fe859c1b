// SPDX-License-Identifier: MIT
// The cleanup gate: manifest, archive and originals.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "aisessions/ArchiveFixture.h"
#include "diskcore/aisessions/ArchiveCleanupVerifier.h"
#include "diskcore/aisessions/ArchiveErrors.h"
#include "support/EngineErrorOf.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Exercises the checks that stand between an exported archive and the removal of its originals.
// Tests start from an ArchiveFixture with three transcripts and a real ZIP; prepare turns receipt,
// archive, cutoff and home into a cleanup record, and the validate calls compare that record with
// the disk later on. failureOf reduces the outcome to one word, so a single comparison covers both
// the kind of error and its absence. This cutoff lies about 100,000,000 seconds after the
// fixture's modification time, so age is no reason for refusal unless a test passes another date.
const Date kCutoff = Date::fromUnix(1'800'000'000.0);

// Tries the four cleanup errors, then the destination error. No error gives "ok", and an
// unexpected one gives its message, so that it shows in the failed comparison.
std::string failureOf(const std::function<void()>& action) {
    EngineError error = errorOfCall(action);
    for (auto c : {ArchiveCleanupError::missingManifest, ArchiveCleanupError::unsafeSource,
                   ArchiveCleanupError::changed, ArchiveCleanupError::invalidZIP}) {
        if (isError(error, c)) {
            // The enum's numeric value is the index and slot 0 is a blank, so the words must stay
            // in the order of the enum's values 1 to 4.
            return std::string(std::array{"", "missingManifest", "unsafeSource", "changed",
                                          "invalidZIP"}[static_cast<int>(c)]);
        }
    }
    if (isError(error, ArchivePublicationError::unsafeDestination)) {
        return "unsafeDestination";
    }
    return error.domain() == "none" ? "ok" : error.message();
}

// The temporary stream is closed at the end of the statement, so the added bytes are in the file
// before the next check looks at it.
void append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
}

}  // namespace

TEST(ArchiveCleanupVerifier, PreparesAProofOfTheArchiveAndEveryOriginal) {
    ArchiveFixture f;
    auto cleanup = ArchiveCleanupVerifier::prepare(f.receipt(), f.archive, kCutoff, f.home);
    ASSERT_EQ(cleanup.items.size(), 3u);
    EXPECT_EQ(cleanup.items[1].source.path, f.originals[1]);
    EXPECT_EQ(cleanup.sourceBytes(), f.receipt().sourceBytes);
    // With nothing changed on disk, validate hands back a record equal to the one it was given.
    EXPECT_EQ(ArchiveCleanupVerifier::validate(cleanup, f.home), cleanup);
}

TEST(ArchiveCleanupVerifier, RefusesBadManifests) {
    ArchiveFixture f;
    struct Case {
        const char* name;
        // Edits a fresh copy of a good receipt, so each refusal has one cause.
        std::function<void(ConversationArchiveReceipt&)> change;
        const char* expected;
    };
    // The repeated path keeps the number of sources at three, so the count still agrees and the
    // duplicate alone is wrong. Paths are judged as written: the doubled slash and the dot-dot
    // piece still lead to the real b.jsonl and are refused all the same. a.JSONL does not exist in
    // the fixture, yet the answer is "unsafeSource", not "changed".
    const std::vector<Case> cases = {
        {"no sources", [](auto& r) { r.sources.reset(); }, "missingManifest"},
        {"empty sources", [](auto& r) { r.sources->clear(); }, "missingManifest"},
        {"fewer sourceFiles than sources", [](auto& r) { r.sourceFiles = 2; }, "missingManifest"},
        {"repeated path", [](auto& r) { (*r.sources)[2] = (*r.sources)[0]; }, "missingManifest"},
        {"outside the session folders",
         [&](auto& r) { (*r.sources)[0].path = f.home + "/.claude/other/a.jsonl"; },
         "unsafeSource"},
        {"capital extension",
         [&](auto& r) { (*r.sources)[0].path = f.home + "/.claude/projects/p/a.JSONL"; },
         "unsafeSource"},
        {"doubled slash",
         [&](auto& r) { (*r.sources)[1].path = f.home + "/.codex/sessions//2024/b.jsonl"; },
         "unsafeSource"},
        {"dot-dot piece",
         [&](auto& r) { (*r.sources)[1].path = f.home + "/.codex/sessions/2024/../2024/b.jsonl"; },
         "unsafeSource"},
        {"negative size", [](auto& r) { (*r.sources)[0].size = -1; }, "unsafeSource"},
        {"recorded identity differs", [](auto& r) { (*r.sources)[2].inode += 1; }, "changed"},
    };
    for (const Case& c : cases) {
        ConversationArchiveReceipt receipt = f.receipt();
        c.change(receipt);
        EXPECT_EQ(failureOf([&] {
                      ArchiveCleanupVerifier::prepare(receipt, f.archive, kCutoff, f.home);
                  }),
                  c.expected)
            << c.name;
    }
}

TEST(ArchiveCleanupVerifier, TheCutoffIsStrict) {
    ArchiveFixture f;
    // Exactly the modification time the fixture sets, nanoseconds included. An original as old as
    // the cutoff is refused; with the cutoff just under a second later it passes.
    const Date recorded = Date::fromTimespec(1'700'000'000, 5);
    EXPECT_EQ(failureOf([&] {
                  ArchiveCleanupVerifier::prepare(f.receipt(), f.archive, recorded, f.home);
              }),
              "unsafeSource");
    EXPECT_EQ(failureOf([&] {
                  ArchiveCleanupVerifier::prepare(f.receipt(), f.archive,
                                                  Date::fromUnix(1'700'000'001.0), f.home);
              }),
              "ok");
}

TEST(ArchiveCleanupVerifier, ABrokenZipFailsItsIntegrityTest) {
    ArchiveFixture f;
    // Cutting the file to 40 bytes drops the central directory, which ZIP keeps at the end.
    ASSERT_EQ(::truncate(f.archive.c_str(), 40), 0);
    EXPECT_EQ(failureOf([&] {
                  ArchiveCleanupVerifier::prepare(f.receipt(), f.archive, kCutoff, f.home);
              }),
              "invalidZIP");
}

TEST(ArchiveCleanupVerifier, LaterChecksSeeChangedOriginalsAndArchives) {
    ArchiveFixture f;
    auto cleanup = ArchiveCleanupVerifier::prepare(f.receipt(), f.archive, kCutoff, f.home);

    ::chmod(f.originals[0].c_str(), 0600);
    // The mode change leaves the bytes as they were, yet the original no longer has its recorded
    // identity.
    EXPECT_EQ(failureOf([&] { ArchiveCleanupVerifier::validateIdentity(cleanup.items[0]); }),
              "changed");
    append(f.originals[1], "x");
    EXPECT_EQ(failureOf([&] { ArchiveCleanupVerifier::validateItem(cleanup.items[1], f.home); }),
              "changed");
    // Both originals stay altered from the steps above, so the check of the whole record fails
    // too.
    EXPECT_EQ(failureOf([&] { ArchiveCleanupVerifier::validate(cleanup, f.home); }), "changed");

    ::chmod(f.archive.c_str(), 0600);
    VerifiedArchiveCleanup refreshed;
    // An archive is treated more gently than an original: after a mere mode change its content
    // still matches, so the call succeeds and returns a record with the new identity.
    EXPECT_EQ(
        failureOf([&] { refreshed = ArchiveCleanupVerifier::validateArchiveIdentity(cleanup); }),
        "ok");
    EXPECT_NE(refreshed.archiveIdentity, cleanup.archiveIdentity);
    EXPECT_EQ(ArchiveCleanupVerifier::validateArchiveIdentity(refreshed), refreshed);
    // Against an identity carried beside the record (a removal's way): the
    // stale one is refreshed after the same hash, the current one kept.
    EXPECT_EQ(ArchiveCleanupVerifier::validateArchiveIdentity(cleanup, cleanup.archiveIdentity),
              refreshed.archiveIdentity);
    EXPECT_EQ(ArchiveCleanupVerifier::validateArchiveIdentity(cleanup, refreshed.archiveIdentity),
              refreshed.archiveIdentity);

    {
        // Opening for both reading and writing keeps the content, so one byte is overwritten in
        // place and the size stays the same.
        std::fstream file(f.archive, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(10);
        file.put('\x7f');
    }
    EXPECT_EQ(failureOf([&] { ArchiveCleanupVerifier::validateArchiveIdentity(refreshed); }),
              "changed");
    // Passing the last accepted identity does not help once the content differs.
    EXPECT_EQ(failureOf([&] {
                  ArchiveCleanupVerifier::validateArchiveIdentity(cleanup,
                                                                  refreshed.archiveIdentity);
              }),
              "changed");
}

TEST(ArchiveCleanupVerifier, ArchiveMovedOrBehindALink) {
    ArchiveFixture f;
    auto cleanup = ArchiveCleanupVerifier::prepare(f.receipt(), f.archive, kCutoff, f.home);
    // The recorded path still reaches the same archive, now through a link in place of its folder.
    // That alone must be refused, by each of the three checks.
    ASSERT_EQ(::rename(f.dir.path("out").c_str(), f.dir.path("real").c_str()), 0);
    f.dir.symlink(f.dir.path("real"), "out");
    EXPECT_EQ(failureOf([&] { ArchiveCleanupVerifier::validateArchive(cleanup); }),
              "unsafeDestination");
    EXPECT_EQ(failureOf([&] { ArchiveCleanupVerifier::validateArchiveIdentity(cleanup); }),
              "unsafeDestination");
    EXPECT_EQ(failureOf([&] {
                  ArchiveCleanupVerifier::validateArchiveIdentity(cleanup, cleanup.archiveIdentity);
              }),
              "unsafeDestination");
    ::unlink(f.dir.path("out").c_str());
    f.dir.mkdir("out");
    // With a real but empty folder back in place the destination is acceptable again, so the
    // missing archive is reported as "changed".
    EXPECT_EQ(failureOf([&] { ArchiveCleanupVerifier::validateArchive(cleanup); }), "changed");
}
