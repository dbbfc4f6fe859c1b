// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/projects/ProjectPurgeReview.h"

using namespace diskcore;
using P = ProjectPurgeProtection;

namespace {

// The cast comes before the shift so that products stay in 64 bits: 5 * kGiB is 5,368,709,120,
// more than a 32-bit integer holds.
constexpr int64_t kGiB = int64_t(1) << 30;

// Leaving out the date leaves newestModified unset, which is how the tests make an undated record.
ProjectPurgeRecord record(int64_t id, int64_t bytes, std::optional<double> modifiedUnix = std::nullopt) {
    ProjectPurgeRecord r;
    r.project.id = id;
    r.project.allocatedBytes = bytes;
    if (modifiedUnix) {
        r.newestModified = Date::fromUnix(*modifiedUnix);
    }
    return r;
}

// Keeps the order of the records, so comparing two results compares the order and nothing else.
std::vector<int64_t> ids(const std::vector<ProjectPurgeRecord>& records) {
    std::vector<int64_t> out;
    for (const auto& r : records) {
        out.push_back(r.id());
    }
    return out;
}

// With no protections given, the artefact counts as stageable in the selection test below.
ProjectPurgeArtifact artifact(int64_t id, int64_t bytes, std::vector<P> protections = {}) {
    ProjectPurgeArtifact a;
    a.finding.id = id;
    a.finding.allocatedBytes = bytes;
    a.protections = std::move(protections);
    return a;
}

}  // namespace

TEST(ProjectPurgeOrder, SizeAndAgeOrders) {
    // Unix seconds, so the smaller number is the older date.
    const double march2021 = 1614556800;
    const double january2023 = 1672531200;
    struct Case {
        std::vector<ProjectPurgeRecord> input;
        ProjectPurgeSort sort;
        std::vector<int64_t> expected;
    };
    // By size, larger comes first and equal sizes fall back to the lower id: 9 and 4 both hold 5
    // GiB, so the result is 4, 9, 2. By age, the oldest date comes first and undated records go
    // last, even record 1 with its 20 GiB. Equal dates fall back to size and then id, so 5, 6, 2
    // with 1, 2 and 2 bytes become 2, 6, 5.
    const std::vector<Case> cases = {
        {{}, ProjectPurgeSort::size, {}},
        {{record(9, 5 * kGiB), record(4, 5 * kGiB), record(2, kGiB)}, ProjectPurgeSort::size, {4, 9, 2}},
        {{record(3, 0), record(1, 0), record(8, 10)}, ProjectPurgeSort::size, {8, 1, 3}},
        {{record(1, 20 * kGiB), record(3, 9 * kGiB, january2023), record(7, kGiB, march2021)},
         ProjectPurgeSort::age,
         {7, 3, 1}},
        {{record(5, 1, march2021), record(6, 2, march2021), record(2, 2, march2021)}, ProjectPurgeSort::age, {2, 6, 5}},
        {{record(5, 1), record(6, 2), record(2, 2)}, ProjectPurgeSort::age, {2, 6, 5}},
        // Undated and dated at the far future: neither comes first, input order stays.
        {{record(4, 1), record(3, 9, ProjectPurgeReview::kDistantFuture.unixSeconds())}, ProjectPurgeSort::age, {4, 3}},
        {{record(3, 9, ProjectPurgeReview::kDistantFuture.unixSeconds()), record(4, 1)}, ProjectPurgeSort::age, {3, 4}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        auto input = cases[i].input;
        EXPECT_EQ(ids(ProjectPurgeReview::sorted(input, cases[i].sort)), cases[i].expected) << "case " << i;
        // sorted must return a new list and leave its argument as it was.
        EXPECT_EQ(input, cases[i].input);
    }
}

TEST(ProjectPurgeOrder, ArtefactsLargestFirstAndChecksBeforeEveryComparison) {
    // 12 and 5 tie at 300,000,000 bytes, so the lower id has to come first although it is listed
    // second.
    std::vector<ProjectPurgeArtifact> artifacts = {artifact(12, 300'000'000), artifact(5, 300'000'000),
                                                   artifact(40, 2'000'000'000)};
    int checks = 0;
    ProjectPurgeReview::sortArtifacts(artifacts, [&] { ++checks; });
    EXPECT_EQ(artifacts[0].id(), 40);
    EXPECT_EQ(artifacts[1].id(), 5);
    EXPECT_EQ(artifacts[2].id(), 12);
    EXPECT_GT(checks, 0);

    std::vector<ProjectPurgeRecord> one = {record(1, 1)};
    // A single record needs no comparison, so the check must not run. If it did, the runtime_error
    // would escape and fail the test.
    ProjectPurgeReview::sortRecords(one, [] { throw std::runtime_error("no comparison expected"); });

    std::vector<ProjectPurgeRecord> many = {record(1, 1), record(2, 2), record(3, 3)};
    // Three records cannot be sorted without comparing, so the check runs and its exception must
    // leave sortRecords unchanged. This is how a long sort can be cancelled.
    EXPECT_THROW(ProjectPurgeReview::sortRecords(many, [] { throw CancelledError(); }), CancelledError);
}

TEST(ProjectPurgeRecords, MessagesLabelsAndStageableSelection) {
    EXPECT_EQ(projectPurgeProtection("Artifact contains a symbolic link; its contents cannot be verified from this scan."),
              P::symlink);
    // The lookup needs the exact text: without the final full stop nothing matches.
    EXPECT_EQ(projectPurgeProtection("Artifact contains a symbolic link; its contents cannot be verified from this scan"),
              std::nullopt);
    // Each listed protection must survive the trip to its message and back, which also means that
    // no two of them may share a message.
    for (P protection : allProjectPurgeProtections) {
        EXPECT_EQ(projectPurgeProtection(message(protection)), protection);
    }
    EXPECT_EQ(projectPurgeSort("Oldest modified first"), ProjectPurgeSort::age);
    EXPECT_EQ(projectPurgeSort("oldest modified first"), std::nullopt);
    EXPECT_EQ(label(ProjectPurgeSort::size), "Largest first");

    ProjectPurgeRecord a = record(1, 0);
    // Ids 40 and 12 are free to stage, while 7 carries a protection.
    a.artifacts = {artifact(40, 1), artifact(12, 1), artifact(7, 1, {P::symlink})};
    ProjectPurgeRecord b = record(2, 0);
    b.artifacts = {artifact(99, 1)};
    // 7 is dropped for its protection and 99 is absent because it was not selected. The result is
    // 12, 40 although the record holds 40 first.
    EXPECT_EQ(ProjectPurgeReview::stageableSelection({12, 40, 7}, {a, b}), (std::vector<int64_t>{12, 40}));
    EXPECT_TRUE(ProjectPurgeReview::stageableSelection({}, {a, b}).empty());
    EXPECT_TRUE(ProjectPurgeReview::stageableSelection({12}, {}).empty());

    ProjectPurgeRecord recent = record(3, 0);
    recent.protections = {P::recentModification};
    recent.artifacts = {artifact(5, 1, {P::recentModification})};
    EXPECT_TRUE(recent.stageableArtifactIDs().empty());
}
