// SPDX-License-Identifier: MIT
// The compact lists a cleanup run leaves behind for its pages and tools:
// every item's outcome by id, and where each moved item lies in the Trash.
// Each answers exactly as the plain map and list of strings it replaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/CleanupOutcome.h"
#include "model/TrashedPlaces.h"

namespace zizarer::test {
namespace {

using Kind = CleanupOutcome::Kind;

// An outcome for id `id`, some with a count or a reason and most without.
CleanupOutcome outcomeFor(int64_t id) {
    switch (id % 5) {
    case 0:
        return {Kind::movedToTrash, 0, {}};
    case 1:
        return {Kind::kept, 0, "kept " + std::to_string(id)};
    case 2:
        return {Kind::partlyDeleted, id, "stopped at " + std::to_string(id)};
    case 3:
        return {Kind::deleted, 0, {}};
    default:
        return {Kind::movedToTrash, 0, "left in the Trash at /t/" + std::to_string(id)};
    }
}

TEST(CleanupResults, OutcomesAnswerAsAMapInEveryOrderOfArrival) {
    std::vector<int64_t> ascending(1500);
    std::iota(ascending.begin(), ascending.end(), int64_t{3});
    std::vector<int64_t> descending(ascending.rbegin(), ascending.rend());
    std::vector<int64_t> shuffled = ascending;
    // A fixed shuffle: every 7th step through the ids, modulo their count.
    for (size_t at = 0; at < shuffled.size(); ++at) {
        shuffled[at] = ascending[(at * 7) % ascending.size()];
    }
    // In order, then one late item, then in order again: the rest goes to the
    // tail and is merged more than once.
    std::vector<int64_t> oneLate = ascending;
    std::rotate(oneLate.begin() + 10, oneLate.begin() + 11, oneLate.end());
    struct Case {
        const char* name;
        std::vector<int64_t> ids;
        std::vector<int64_t> replaced;  // set a second time, with another outcome
    };
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"one", {42}, {}},
        {"ascending", ascending, {}},
        {"descending", descending, {}},
        {"shuffled", shuffled, {}},
        {"one late", oneLate, {}},
        {"replaced in the head and the tail", descending, {1502, 3, 700, 1000}},
        {"negative and large ids", {-5, INT64_MAX, 0, -1, INT64_MIN}, {0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CleanupOutcomes outcomes;
        std::map<int64_t, CleanupOutcome> expected;
        for (int64_t id : c.ids) {
            outcomes.set(id, outcomeFor(id));
            expected[id] = outcomeFor(id);
        }
        for (int64_t id : c.replaced) {
            outcomes.set(id, outcomeFor(id + 1));
            expected[id] = outcomeFor(id + 1);
        }
        ASSERT_EQ(outcomes.size(), expected.size());
        EXPECT_EQ(outcomes.empty(), expected.empty());
        std::vector<std::pair<int64_t, CleanupOutcome>> listed(outcomes.begin(), outcomes.end());
        EXPECT_EQ(listed, (std::vector<std::pair<int64_t, CleanupOutcome>>(expected.begin(), expected.end())));
        for (const auto& [id, outcome] : expected) {
            ASSERT_EQ(outcomes.count(id), 1u) << id;
            EXPECT_EQ(outcomes.at(id), outcome) << id;
        }
        for (int64_t missing : {int64_t{1}, int64_t{2}, int64_t{5000}}) {
            EXPECT_EQ(outcomes.count(missing), 0u) << missing;
            EXPECT_THROW(outcomes.at(missing), std::out_of_range) << missing;
        }
        CleanupOutcomes again;
        for (const auto& [id, outcome] : expected) {
            again.set(id, outcome);
        }
        EXPECT_TRUE(outcomes == again);
    }
}

TEST(CleanupResults, OutcomesThatDifferAreNotEqual) {
    CleanupOutcomes one;
    one.set(1, {Kind::kept, 0, "in use"});
    one.set(2, {Kind::movedToTrash, 0, {}});
    const std::vector<std::pair<int64_t, CleanupOutcome>> others[] = {
        {{1, {Kind::kept, 0, "in use"}}},
        {{1, {Kind::kept, 0, "in use."}}, {2, {Kind::movedToTrash, 0, {}}}},
        {{1, {Kind::kept, 0, "in use"}}, {2, {Kind::deleted, 0, {}}}},
        {{1, {Kind::kept, 0, "in use"}}, {3, {Kind::movedToTrash, 0, {}}}},
        {{1, {Kind::partlyDeleted, 1, "in use"}}, {2, {Kind::movedToTrash, 0, {}}}},
    };
    for (const auto& entries : others) {
        CleanupOutcomes other;
        for (const auto& [id, outcome] : entries) {
            other.set(id, outcome);
        }
        EXPECT_FALSE(one == other) << entries.size();
    }
    one.clear();
    EXPECT_TRUE(one.empty());
    EXPECT_TRUE(one == CleanupOutcomes());
}

TEST(CleanupResults, TrashedPlacesGiveBackEveryPathExactly) {
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"/gone"},
        {"/home/u/.local/share/Trash/files/a.txt", "/home/u/.local/share/Trash/files/b.2.txt",
         "/mnt/disk/.Trash-1000/files/a.txt", "/home/u/.local/share/Trash/files/c",
         "/mnt/disk/.Trash-1000/files/d d", "/home/u/.local/share/Trash/files/a.txt"},
        // No folder, a folder alone, an empty path, doubled and dotted slashes.
        {"name", "/folder/", "", "//x", "/a/./b", "/a/b/", "/a/b"},
        {"/tr/files/naïve ☂", "/tr/files/.hidden", "/tr/files/with\nnewline"},
    };
    for (const auto& paths : cases) {
        SCOPED_TRACE(paths.size());
        TrashedPlaces places(paths);
        ASSERT_EQ(places.size(), paths.size());
        EXPECT_EQ(places.empty(), paths.empty());
        EXPECT_EQ(places.paths(), paths);
        for (size_t at = 0; at < paths.size(); ++at) {
            EXPECT_EQ(places[at], paths[at]) << at;
        }
        TrashedPlaces added;
        for (const auto& path : paths) {
            added.push_back(path);
        }
        EXPECT_TRUE(added == places);
    }
    // Lists with the same characters split otherwise are not the same list.
    const std::vector<std::pair<TrashedPlaces, TrashedPlaces>> different = {
        {{"/a/bc"}, {"/a/b/c"}},
        {{"/a/b", "/c"}, {"/a/b"}},
        {{"/a/b", "/a/c"}, {"/a/c", "/a/b"}},
        {{"/x/b"}, {"/y/b"}},
    };
    for (const auto& [a, b] : different) {
        EXPECT_FALSE(a == b) << a[0] << " against " << b[0];
    }
}

}  // namespace
}  // namespace zizarer::test
