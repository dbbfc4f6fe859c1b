// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/apps/AppLeftoverReview.h"
#include "diskcore/foundation/Error.h"
#include "support/ScanTreeBuilder.h"

namespace diskcore {
namespace {

using Completeness = AppLeftoverInventory::Completeness;
using Status = AppLeftoverRecord::Status;
using test::ScanTreeBuilder;

// Checks how leftover data in a home folder is judged against the installed applications. The
// attribution tests lay out a tree with ScanTreeBuilder, turn it into a ScanResult and pass it
// with an AppReference and kCategories to AppLeftoverReview::analyze, then compare the records it
// returns. The other tests cover the two rules beneath that: what counts as an identifier, and
// when a reference is good enough to say an application is absent. The inventory helper gives a
// complete, dated reference by default, so a test has to weaken it on purpose.
AppLeftoverInventory inventory(std::vector<AppLeftoverInventory::Application> apps,
                               Completeness completeness = Completeness::complete) {
    return {std::move(apps), completeness, Date{1000}};
}

// The folders share the home /home/u with every tree built below; another home in a tree would
// leave its items outside these categories. Roots such as ~/.config/autostart and ~/.var/app are
// not passed here, yet records below come from them.
const std::vector<AppDataCategory> kCategories =
    AppLeftoverReview::categories("/home/u", "/home/u/.config", "/home/u/.cache", "/home/u/.local/share",
                                  "/home/u/.local/state");

// An identifier needs at least three dot-separated parts, none empty: "com.example" has two and
// fails, "com..example.app" has an empty one. A hyphen and capitals are accepted, while an
// underscore, a non-ASCII letter or a part starting with a digit is refused.
TEST(AppLeftoverIdentifier, ReverseDnsShapesOnly) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"com.example.app", true},   {"com.example-2.app", true}, {"Org.KDE.Kate", true},
        {"com.example", false},      {".com.example.app", false}, {"com.example.app.", false},
        {"com..example.app", false}, {"com.1example.app", false}, {"com.ex_ample.app", false},
        {"com.exämple.app", false},  {"vlc", false},              {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppLeftoverReview::isIdentifier(c.text), c.expected) << c.text;
    }
}

TEST(AppLeftoverIdentifier, AbsenceEvidenceNeedsACompleteDatedIdentifiedReference) {
    const AppLeftoverInventory::Application good{"org.example.Editor", {"Editor"}};
    AppLeftoverInventory base = inventory({good});
    // The unchanged base must pass first, or the refusals below would prove nothing about the one
    // property each copy changes.
    EXPECT_TRUE(base.supportsAbsenceEvidence());
    struct Case {
        const char* what;
        AppLeftoverInventory changed;
    };
    AppLeftoverInventory partial = base, unknown = base, undated = base, empty = base, unnamed = base,
                         vlc = base, twoPieces = base;
    partial.completeness = Completeness::partial;
    unknown.completeness = Completeness::unknown;
    // The date is optional, and a reference without one cannot show that something is absent now.
    undated.checkedAt.reset();
    empty.applications.clear();
    // One weak application spoils the whole reference even beside a good one: this one has an
    // identifier but no names, the next has names but no identifier.
    unnamed.applications.push_back({"org.example.Other", {}});
    vlc.applications.push_back({std::nullopt, {"VLC media player", "vlc"}});
    AppLeftoverInventory spaced = base, slashed = base;
    // A space or a slash makes the identifier unusable, although both applications carry a name.
    spaced.applications.push_back({"example tool", {"Tool"}});
    slashed.applications.push_back({"kde/tool", {"Tool"}});
    for (const Case& c : {Case{"partial", partial}, Case{"unknown", unknown}, Case{"undated", undated},
                          Case{"empty", empty}, Case{"unnamed", unnamed}, Case{"vlc", vlc},
                          Case{"spaced", spaced}, Case{"slashed", slashed}}) {
        EXPECT_FALSE(c.changed.supportsAbsenceEvidence()) << c.what;
    }
    // On Linux an application's identifier is its desktop file ID, which
    // need not be reverse-DNS.
    AppLeftoverInventory desktopIDs = base;
    desktopIDs.applications.push_back({"example.tool", {"Tool"}});
    desktopIDs.applications.push_back({"firefox-esr", {"Firefox ESR", "firefox-esr"}});
    desktopIDs.applications.push_back({"display-im6.q16", {"ImageMagick"}});
    // This rule is looser than isIdentifier: "firefox-esr" has no dot and "example.tool" only two
    // parts, yet neither weakens the reference.
    EXPECT_TRUE(desktopIDs.supportsAbsenceEvidence());
}

// One item in each situation; the table gives its status and reason.
TEST(AppLeftoverAttribution, StatusesFromNamesAlone) {
    ScanTreeBuilder tree("/home/u");
    tree.file(".cache/com.example.tool", 8192);
    // Matches com.Example.Editor although the case differs and the file name ends in .desktop.
    tree.file(".config/com.example.editor.desktop");
    // Extends the installed org.vendor.app by one more part and still counts as a match. The
    // shorter org.vendor is protected too, but as a shared vendor and not as a match.
    tree.dir(".config/org.vendor.app.agent");
    tree.dir(".config/org.vendor");
    // The accent is ignored: "Café Notes" matches the name "Cafe Notes", not the identifier
    // org.other.CafeNotes.
    tree.dir(".local/share/Café Notes");
    tree.dir(".local/share/org.gnome.Maps");
    tree.dir(".local/state/shared.example.cache");
    // Gives no record at all, so it is missing from the table below; the symbolic link
    // net.link.Target is left out in the same way.
    tree.dir(".cache/com.example.token-store");
    // Only the direct child of a category root is judged: com.deep.one gets a record and
    // com.deep.two inside it gets none.
    tree.dir(".cache/com.deep.one/com.deep.two");
    // Yields two records, because autostart is an item of ~/.config and also a root of its own.
    // Without its .desktop ending the inner name is an identifier that the reference lacks.
    tree.dir(".config/autostart/net.removed.Sync.desktop");
    tree.symlink(".cache/net.link.Target");
    tree.file(".cache/.DS_Store");
    const ScanResult scan = tree.build();
    AppReference reference;
    reference.all = inventory({{"com.Example.Editor", {"Editor"}},
                               {"org.vendor.app", {"Vendor App"}},
                               {"org.other.CafeNotes", {"Cafe Notes"}}});
    reference.flatpak = inventory({});
    const auto result = AppLeftoverReview::analyze(scan, reference, kCategories);

    // The rows stand in path order because records are compared by position. A new item shifts the
    // later rows and the fixed indexes 1, 4 and 5 used after the loop.
    struct Expect {
        const char* path;
        Status status;
        const char* reason;
    } expected[] = {
        {"/home/u/.cache/.DS_Store", Status::unidentified,
         "Ownership is unidentified; review is not a cleanup recommendation."},
        {"/home/u/.cache/com.deep.one", Status::unattributedCandidate,
         "Identifier is absent from the supplied complete reference; ownership and removal safety remain unknown."},
        {"/home/u/.cache/com.example.tool", Status::protectedData,
         "OS, shared vendor, or ambiguous ownership must remain protected."},
        {"/home/u/.config/autostart", Status::protectedData,
         "OS, shared vendor, or ambiguous ownership must remain protected."},
        {"/home/u/.config/autostart/net.removed.Sync.desktop", Status::unattributedCandidate,
         "Identifier is absent from the supplied complete reference; ownership and removal safety remain unknown."},
        {"/home/u/.config/com.example.editor.desktop", Status::protectedData,
         "Matches an installed application reference."},
        {"/home/u/.config/org.vendor", Status::protectedData,
         "OS, shared vendor, or ambiguous ownership must remain protected."},
        {"/home/u/.config/org.vendor.app.agent", Status::protectedData,
         "Matches an installed application reference."},
        {"/home/u/.local/share/Café Notes", Status::protectedData, "Matches an installed application reference."},
        {"/home/u/.local/share/org.gnome.Maps", Status::protectedData,
         "OS, shared vendor, or ambiguous ownership must remain protected."},
        {"/home/u/.local/state/shared.example.cache", Status::protectedData,
         "OS, shared vendor, or ambiguous ownership must remain protected."},
    };
    std::vector<std::string> paths;
    for (const auto& record : result.records) {
        paths.push_back(record.path);
    }
    // Stops the test on a wrong count, since the loop would otherwise read past the end of the
    // records.
    ASSERT_EQ(result.records.size(), std::size(expected)) << ::testing::PrintToString(paths);
    for (size_t i = 0; i < std::size(expected); ++i) {
        const auto& record = result.records[i];
        EXPECT_EQ(record.path, expected[i].path);
        EXPECT_EQ(record.status, expected[i].status) << record.path;
        EXPECT_EQ(record.reason, expected[i].reason) << record.path;
    }
    // The matched entry names its reference as stored.
    EXPECT_EQ(result.records[5].evidence,
              (std::vector<std::string>{"Direct root in ~/.config; filename metadata only.",
                                        "Installed reference: com.Example.Editor; names: Editor."}));
    // The empty folder com.deep.one has a known bound of zero, which differs from the missing
    // bound of an incomplete scan.
    EXPECT_EQ(result.records[1].allocatedUpperBound, 0);
    EXPECT_EQ(result.records[1].unknowns.size(), 3u);
    EXPECT_EQ(result.records[4].category, "~/.config/autostart");
    EXPECT_TRUE(result.absenceEvidenceAvailable);
    EXPECT_FALSE(result.flatpakEvidenceOnly);
}

// The Flatpak data folder is judged by the Flatpak reference alone: a
// removed app's data is a candidate, an installed app's is protected, even
// while the whole reference cannot say anything (a desktop ID like "vlc").
TEST(AppLeftoverAttribution, FlatpakDataAgainstTheFlatpakReferenceAlone) {
    ScanTreeBuilder tree("/home/u");
    // The record is made for the application's folder and not for the cache inside it.
    tree.dir(".var/app/org.installed.Editor/cache");
    tree.dir(".var/app/org.removed.Editor");
    tree.dir(".cache/net.removed.Other");
    const ScanResult scan = tree.build();
    AppReference reference;
    // Unfit for absence in two ways: it is marked partial, and "vlc" has no identifier.
    reference.all = inventory({{"org.installed.Editor", {"App"}}, {std::nullopt, {"vlc"}}}, Completeness::partial);
    reference.flatpak = inventory({{"org.installed.Editor", {"App"}}});
    const auto result = AppLeftoverReview::analyze(scan, reference, kCategories);
    ASSERT_EQ(result.records.size(), 3u);
    EXPECT_EQ(result.records[0].status, Status::unidentified);  // ~/.cache, whole reference partial
    EXPECT_EQ(result.records[0].reason,
              "Installed-app reference is incomplete, unknown, empty, undated, or missing metadata; absence cannot "
              "be inferred.");
    EXPECT_EQ(result.records[1].path, "/home/u/.var/app/org.installed.Editor");
    EXPECT_EQ(result.records[1].status, Status::protectedData);
    EXPECT_EQ(result.records[1].reason, "Matches an installed application reference.");
    EXPECT_EQ(result.records[2].status, Status::unattributedCandidate);
    EXPECT_EQ(result.records[2].evidence.front(), "Direct root in ~/.var/app; filename metadata only.");
    // The Flatpak reference alone is enough to make absence evidence available; the second flag
    // tells that it holds for Flatpak data only.
    EXPECT_TRUE(result.absenceEvidenceAvailable);
    EXPECT_TRUE(result.flatpakEvidenceOnly);
    EXPECT_EQ(result.candidates().size(), 1u);
    EXPECT_TRUE(result.hasCandidate(result.records[2].id, result.records[2].path));
    // The id and the path must belong to the same record, so a candidate's id with another
    // record's path is refused.
    EXPECT_FALSE(result.hasCandidate(result.records[2].id, result.records[1].path));
}

TEST(AppLeftoverAttribution, IncompleteScanHidesUpperBoundsAndAddsTheUnknown) {
    ScanTreeBuilder tree("/home/u");
    tree.dir(".cache/net.example.Tool");
    ScanResult scan = tree.build();
    // The unreadable path lies outside the cache folder, yet it removes the bound of every record:
    // completeness belongs to the scan as a whole.
    scan.incompleteEvidence = std::vector<ScanIncompleteEvidence>{{"/home/u/x", "unreadable directory"}};
    AppReference reference;
    reference.all = inventory({{"org.a.B", {"B"}}});
    const auto result = AppLeftoverReview::analyze(scan, reference, kCategories);
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_TRUE(result.scanIncomplete);
    EXPECT_FALSE(result.records[0].allocatedUpperBound);
    // The scan's own unknown is added after the usual ones, hence the check of the last element.
    EXPECT_EQ(result.records[0].unknowns.back(), "Scan is incomplete; allocated upper bound is unknown.");
}

// A broken chain (a parent that does not list the node) gives no record;
// a cancellation check that throws on its second call stops before any.
TEST(AppLeftoverAttribution, BrokenChainsAndCancellation) {
    ScanTreeBuilder tree("/home/u");
    const int64_t orphan = tree.dir(".cache/net.example.Orphan");
    tree.dir(".cache/net.example.Kept");
    ScanResult scan = tree.build();
    const int64_t cache = scan.nodes[static_cast<size_t>(orphan)].parentId;
    // Ids follow the order of creation, so orphan + 1 is net.example.Kept. The orphan still names
    // the cache folder as its parent, but the folder no longer lists it, and that breaks the
    // chain.
    scan.setChildren(cache, {orphan + 1});
    AppReference reference;
    reference.all = inventory({{"org.a.B", {"B"}}});
    const auto result = AppLeftoverReview::analyze(scan, reference, kCategories);
    ASSERT_EQ(result.records.size(), 1u);
    EXPECT_EQ(result.records[0].name, "net.example.Kept");

    int calls = 0;
    EXPECT_THROW(AppLeftoverReview::analyze(scan, reference, kCategories,
                                            [&] {
                                                if (++calls == 2) {
                                                    throw CancelledError();
                                                }
                                            }),
                 CancelledError);
    // Exactly two calls show that the exception left analyze at once, with no further check after
    // it.
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace diskcore
