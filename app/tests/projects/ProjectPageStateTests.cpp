// SPDX-License-Identifier: MIT
// The Projects page's state without widgets: selection, recovery-plan
// draft, review identity, ledger order and measures, and its texts.
#include <gtest/gtest.h>

#include <functional>

#include "ModelTestSupport.h"
#include "model/projects/ProjectPurgePageState.h"
#include "model/projects/ProjectReviewModel.h"

namespace zizarer {
namespace {

using diskcore::ProjectPurgeArtifact;
using diskcore::ProjectPurgeProtection;
using diskcore::ProjectPurgeRecord;

// Builds a candidate from only the id, size, tool and protections. Left without protections it
// counts as stageable in the tests below; one entry such as trackedFile is enough to hold it back.
ProjectPurgeArtifact artifact(int64_t id, int64_t bytes, std::vector<ProjectPurgeProtection> protections = {}) {
    ProjectPurgeArtifact a;
    a.finding.id = id;
    a.finding.allocatedBytes = bytes;
    a.finding.tool = "npm";
    a.protections = std::move(protections);
    return a;
}

// The project's size is given by the caller and not summed from the artefacts, so a test can set
// the two apart. When `modified` is left out, newestModified stays unset, which is how the tests
// get an undated project.
ProjectPurgeRecord record(int64_t id, int64_t bytes, std::vector<ProjectPurgeArtifact> artifacts,
                          std::optional<double> modified = std::nullopt) {
    ProjectPurgeRecord r;
    r.project.id = id;
    r.project.name = "project-" + std::to_string(id);
    r.project.allocatedBytes = bytes;
    r.artifacts = std::move(artifacts);
    if (modified) {
        r.newestModified = diskcore::Date{*modified};
    }
    return r;
}

// Project 1: artefacts 10 (stageable) and 11 (protected); project 2:
// artefact 20 (stageable).
std::vector<ProjectPurgeRecord> records() {
    // Several tests lean on these numbers: project 1 is half the size of project 2 (300 of 600),
    // it has one stageable and one protected artefact, and project 2 has no date.
    return {record(1, 300, {artifact(10, 200), artifact(11, 100, {ProjectPurgeProtection::trackedFile})}, 50),
            record(2, 600, {artifact(20, 600)})};
}

TEST(ProjectPurgeSelection, OnlyStageableArtefactsAreChosenAndTheFocusStays) {
    const auto rs = records();
    struct Case {
        int64_t id;
        bool selected;
        std::set<int64_t> before, after;
    };
    const Case cases[] = {
        {10, true, {}, {10}},       // stageable
        {11, true, {}, {}},         // protected
        {99, true, {}, {}},         // in no record
        {20, true, {10}, {10, 20}}, // another project's artefact joins
        {10, false, {10, 20}, {20}},
        {11, false, {10}, {10}},    // removing an absent id changes nothing
        {11, true, {11}, {}},       // a stale choice goes when asked again
    };
    for (const auto& c : cases) {
        // The focus starts on project 2 in every row, also where the id belongs to project 1 or to
        // no record, so a set() that moved the focus to the touched artefact's project would show
        // up below.
        ProjectPurgeSelectionState selection{2, c.before};
        selection.set(c.id, c.selected, rs);
        EXPECT_EQ(selection.artifactIDs, c.after) << c.id << " " << c.selected;
        EXPECT_EQ(selection.focusedProjectID, std::optional<int64_t>(2));
    }
    // What is sent: ascending, stageable only, whatever the order chosen.
    ProjectPurgeSelectionState chosen{std::nullopt, {20, 11, 10, 77}};
    // The choice is filtered once more against the records handed in: 11 is dropped as protected
    // and 77 because no record has it, which leaves 10 and 20. A stale id in the set therefore
    // does not reach the staging call.
    EXPECT_EQ(chosen.stageable(rs), (std::vector<int64_t>{10, 20}));
}

TEST(ProjectPurgeRecoveryDraft, EditingWithdrawsTheAcknowledgementAndBlankPlansCannotBeSaved) {
    ProjectPurgeArtifact planned = artifact(10, 1);
    planned.userReviewedRecoveryPlan = "npm ci";
    auto draft = ProjectPurgeRecoveryPlanState::forArtifact(planned);
    EXPECT_EQ(draft.text(), "npm ci");
    // A saved plan opens with the acknowledgement off, so even an unchanged plan has to be
    // acknowledged again before it can be saved.
    EXPECT_FALSE(draft.ownerReviewed());
    EXPECT_TRUE(draft.canClear());
    // Clearing depends on a plan already being saved with the artefact; this one has none.
    EXPECT_FALSE(ProjectPurgeRecoveryPlanState::forArtifact(artifact(11, 1)).canClear());
    draft.setOwnerReviewed(true);
    EXPECT_TRUE(draft.canSave());
    // The text is still a valid plan here, so canSave() turns false only because the edit took the
    // acknowledgement away.
    draft.setText("npm ci && npm run build");
    EXPECT_FALSE(draft.ownerReviewed()) << "an edit after the acknowledgement withdraws it";
    EXPECT_FALSE(draft.canSave());

    struct Case {
        const char* text;
        bool canSave;
        const char* trimmed;
    };
    const Case cases[] = {
        {"  \n\t \n", false, ""},
        {"\n\nnpm ci\n\nnpm test\n \n", true, "npm ci\n\nnpm test"},
        {"\u2003plan\u2003", true, "plan"},  // Unicode white space too
    };
    for (const auto& c : cases) {
        draft.setText(c.text);
        // The acknowledgement has to come after setText(). In the other order the new text would
        // withdraw it, and canSave() would be false in each row, whatever the text.
        draft.setOwnerReviewed(true);
        EXPECT_EQ(draft.canSave(), c.canSave) << c.text;
        // Only the ends are trimmed: the blank line between the two commands of the second row is
        // part of the plan and stays.
        EXPECT_EQ(draft.trimmedText(), c.trimmed);
    }
}

TEST(ProjectReviewIdentity, ChangesWithEverythingTheInspectorShows) {
    diskcore::ScanResult scan;
    scan.rootPath = "/home/me";
    scan.started = diskcore::Date::fromUnix(1700000000.25);
    const auto base = records();
    const std::string identity = projectReviewIdentity(&scan, base);
    EXPECT_EQ(identity, projectReviewIdentity(&scan, records())) << "equal records, equal identity";
    // With no scan the path is empty and the start is 0.0, and no records follow the last bar, so
    // the identity is still well formed.
    EXPECT_EQ(projectReviewIdentity(nullptr, {}), "|0.0|");
    // rfind() with position 0 can match only at the very start, so this checks the prefix: root
    // path, start time with its fraction, then the first project's id, 1.
    EXPECT_EQ(identity.rfind("/home/me|1700000000.25|1:", 0), 0u) << identity;

    // Each edit touches one thing: plan, evidence, size, protections, date, number of records. A
    // field left out of the identity or of the key makes just its own edit fail, and the index in
    // the message tells which.
    const std::vector<std::function<void(std::vector<ProjectPurgeRecord>&)>> edits{
        [](auto& rs) { rs[0].artifacts[0].userReviewedRecoveryPlan = "npm ci"; },
        [](auto& rs) { rs[0].artifacts[0].rebuildabilityEvidence = "lockfile"; },
        [](auto& rs) { rs[0].artifacts[0].finding.allocatedBytes += 1; },
        [](auto& rs) { rs[1].artifacts[0].protections.push_back(ProjectPurgeProtection::symlink); },
        [](auto& rs) { rs[0].newestModified = diskcore::Date{51}; },
        [](auto& rs) { rs.pop_back(); },
    };
    // The page compares the fixed-size key, which covers the same fields.
    const ProjectReviewKey key = projectReviewKey(&scan, projectRecordsDigest(base));
    EXPECT_EQ(key, projectReviewKey(&scan, projectRecordsDigest(records()))) << "equal records, equal key";
    for (size_t i = 0; i < edits.size(); ++i) {
        // Each edit gets its own copy of the base; on a shared one an earlier edit would hide that
        // a later one changes nothing.
        auto edited = base;
        edits[i](edited);
        EXPECT_NE(projectReviewIdentity(&scan, edited), identity) << "edit " << i;
        EXPECT_NE(projectReviewKey(&scan, projectRecordsDigest(edited)), key) << "edit " << i;
    }
    diskcore::ScanResult later = scan;
    // Only the start time moves, from 1700000000.25 to 1700000001. The same folder scanned again,
    // with equal records, must still count as another review.
    later.started = diskcore::Date::fromUnix(1700000001);
    EXPECT_NE(projectReviewIdentity(&later, base), identity) << "another scan";
    EXPECT_NE(projectReviewKey(&later, projectRecordsDigest(base)), key) << "another scan";
    EXPECT_NE(projectReviewKey(nullptr, projectRecordsDigest(base)), key) << "no scan";
}

// The digest frames every text by its length: texts that run together the
// same way in the readable form still give different digests.
TEST(ProjectReviewIdentity, TheDigestTellsFieldsApart) {
    // Only these two texts of artefact 10 vary, so a difference between two digests can come from
    // nothing else.
    auto with = [](std::optional<std::string> evidence, std::optional<std::string> plan) {
        auto rs = records();
        rs[0].artifacts[0].rebuildabilityEvidence = std::move(evidence);
        rs[0].artifacts[0].userReviewedRecoveryPlan = std::move(plan);
        return projectRecordsDigest(rs);
    };
    struct Case {
        const char* what;
        std::optional<std::string> evidence, plan, otherEvidence, otherPlan;
    };
    // In the second row both sides run together as "lockfilenpm"; the lengths, 8 and 3 against 4
    // and 7, tell them apart. The third row needs an absent text to differ from a present one in
    // the same place. The last has 41 bytes on each side and differs in the final one, so the
    // digest has to take in the whole text.
    const Case cases[] = {
        {"a plan's text moved into the evidence", "x:y", std::nullopt, "x", "y:"},
        {"characters moved between the two", "lockfile", "npm", "lock", "filenpm"},
        {"the same text as evidence or as plan", "npm ci", std::nullopt, std::nullopt, "npm ci"},
        {"a long text differing in its last byte", std::string(40, 'a') + "b", std::nullopt,
         std::string(40, 'a') + "c", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_NE(with(c.evidence, c.plan), with(c.otherEvidence, c.otherPlan)) << c.what;
        EXPECT_EQ(with(c.evidence, c.plan), with(c.evidence, c.plan)) << c.what;
    }
    // An artefact moved to the next record is another review.
    auto moved = records();
    // Artefact 11 is copied to the front of the next record before it is removed from its own.
    // Read straight through, the artefacts are still 10, 11, 20; only the border between the
    // records has moved, and the digest must notice that.
    moved[1].artifacts.insert(moved[1].artifacts.begin(), moved[0].artifacts.back());
    moved[0].artifacts.pop_back();
    EXPECT_NE(projectRecordsDigest(moved), projectRecordsDigest(records()));
}

TEST(ProjectLedger, MeasuresAndOrder) {
    struct Height {
        size_t rows;
        int points;
    };
    // A row takes 118 points and the ledger stops growing at 420: three rows need 354, four would
    // need 472 and are cut to 420, as are 5000.
    for (const auto& c : {Height{0, 0}, Height{1, 118}, Height{3, 354}, Height{4, 420}, Height{5000, 420}}) {
        EXPECT_EQ(ProjectPurgeLayout::ledgerHeight(c.rows), c.points) << c.rows;
    }
    EXPECT_FALSE(ProjectPurgeLayout::isWide(0));
    EXPECT_FALSE(ProjectPurgeLayout::isWide(739));
    EXPECT_TRUE(ProjectPurgeLayout::isWide(740));

    // Largest first; by age the oldest first and undated last.
    std::vector<ProjectPurgeRecord> rs{record(3, 10, {}, 300), record(1, 50, {}), record(2, 50, {}, 100),
                                       record(4, 0, {}, 100)};
    // The results are positions in `rs`, not project ids. By size, positions 1 and 2 tie at 50 and
    // keep their order, then come 10 and 0. By age, positions 2 and 3 tie at 100, then 300
    // follows, and the undated position 1 is last.
    EXPECT_EQ(ledgerOrder(rs, ProjectPurgeSort::size), (std::vector<size_t>{1, 2, 0, 3}));
    EXPECT_EQ(ledgerOrder(rs, ProjectPurgeSort::age), (std::vector<size_t>{2, 3, 0, 1}));

    // A publication carries both orders, made once with its records.
    const auto publication = ProjectReviewPublication::of(rs);
    EXPECT_EQ(publication->order(ProjectPurgeSort::size), (std::vector<size_t>{1, 2, 0, 3}));
    EXPECT_EQ(publication->order(ProjectPurgeSort::age), (std::vector<size_t>{2, 3, 0, 1}));
    EXPECT_EQ(publication->records, rs);
    EXPECT_EQ(publication->digest, projectRecordsDigest(rs));
}

TEST(ProjectLedger, APublicationListsTheStageableArtefacts) {
    const auto publication = ProjectReviewPublication::of(records());
    EXPECT_EQ(publication->stageableIDs, (std::set<int64_t>{10, 20})) << "11 is protected";
    EXPECT_TRUE(ProjectReviewPublication::of({})->stageableIDs.empty());
}

TEST(ProjectLedger, FootprintFractions) {
    const auto rs = records();
    const int64_t largest = largestProjectBytes(rs);
    EXPECT_EQ(largest, 600);
    EXPECT_DOUBLE_EQ(footprintFraction(rs[1], largest), 1.0);
    EXPECT_DOUBLE_EQ(footprintFraction(rs[0], largest), 0.5);
    // A largest size of 0 must not be divided by; the fraction is 0 instead.
    EXPECT_DOUBLE_EQ(footprintFraction(rs[0], 0), 0.0) << "all sizes 0: every bar empty";
    EXPECT_EQ(largestProjectBytes({}), 0);
    // 600 over 300 would be 2, so the fraction is capped at 1 and a bar cannot outgrow its track.
    EXPECT_DOUBLE_EQ(footprintFraction(rs[1], 300), 1.0) << "never above 1";
}

TEST(ProjectPurgeTexts, CountsAndNames) {
    EXPECT_EQ(ProjectPurgeTexts::stageTitle(0), "Stage 0 artifacts");
    EXPECT_EQ(ProjectPurgeTexts::stageTitle(1), "Stage 1 artifact");
    EXPECT_EQ(ProjectPurgeTexts::stageTitle(2), "Stage 2 artifacts");
    const auto rs = records();
    // The first number counts every artefact of the project, the second only the stageable ones:
    // 10 and 11 against 10 alone.
    EXPECT_EQ(ProjectPurgeTexts::candidateLine(rs[0]), "2 candidates \u00B7 1 eligible for preflight");
    EXPECT_EQ(ProjectPurgeTexts::candidateLine(rs[1]), "1 candidate \u00B7 1 eligible for preflight");
    EXPECT_EQ(ProjectPurgeTexts::modifiedLabel(rs[1]), "Modified date unknown");
    // Only the fixed words at the start are compared, not the date that follows them.
    EXPECT_EQ(ProjectPurgeTexts::modifiedLabel(rs[0]).rfind("Newest modified ", 0), 0u);
    EXPECT_EQ(ProjectPurgeTexts::signatureLine(rs[0]), "Project signatures: ");
    ProjectPurgeRecord signed_ = rs[0];
    signed_.signatures = {"Cargo.toml", "package.json"};
    EXPECT_EQ(ProjectPurgeTexts::signatureLine(signed_), "Project signatures: Cargo.toml, package.json");
    test::TreeBuilder tree("/r");
    const int64_t dist = tree.folder(0, "dist");
    const auto scan = tree.build();
    EXPECT_EQ(ProjectPurgeTexts::nodeName(scan.get(), dist, "Artifact"), "dist");
    // `dist` is the last node added, so the next id is past the end of the scan. Like a negative
    // id or a missing scan, it gives the fallback text and not a read outside the nodes.
    EXPECT_EQ(ProjectPurgeTexts::nodeName(scan.get(), dist + 1, "Artifact"), "Artifact");
    EXPECT_EQ(ProjectPurgeTexts::nodeName(scan.get(), -1, "Artifact"), "Artifact");
    EXPECT_EQ(ProjectPurgeTexts::nodeName(nullptr, 0, "npm"), "npm");
}

}  // namespace
}  // namespace zizarer
