// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diskcore/developer/ToolStorage.h"

using namespace diskcore;

namespace {

// Pins the order of the tool profiles and the rules that tie a path to one of them. recognizedRoot
// answers only for a data folder or entry itself, while containingData also answers for what lies
// below it; both give a null pointer for no match, which toolOf turns into "-" so that table rows
// can compare plain text. mayRecognize sees a single name without its parents, so it can only sort
// out candidates for the path rules.
std::string toolOf(const ToolStorageProfile* profile) {
    return profile ? profile->tool : "-";
}

}  // namespace

TEST(ToolStorage, ProfilesInOrder) {
    std::vector<std::string> tools;
    for (const ToolStorageProfile& profile : ToolStorage::profiles()) {
        tools.push_back(profile.tool);
    }
    // The order is part of the check, and the indexes used below depend on it: 3 is Marrowby and 4
    // is loomTrail.
    EXPECT_EQ(tools, (std::vector<std::string>{"Cursor snapshots", "Claude VM bundles",
                                               "iOS DeviceSupport", "Marrowby", "loomTrail"}));
    EXPECT_EQ(ToolStorage::profiles()[3].dataEntries->size(), 7u);
    EXPECT_EQ(ToolStorage::profiles()[4].dataEntries->size(), 4u);
    // A profile without a list of entries has an empty optional, so dataEntries must be tested
    // before it is dereferenced for an arbitrary profile.
    EXPECT_FALSE(ToolStorage::profiles()[0].dataEntries.has_value());
}

TEST(ToolStorage, PathRules) {
    struct Row {
        std::string path;
        std::string recognized;  // tool of recognizedRoot, "-" for none
        std::string contained;   // tool of containingData
    };
    // Compare the first three rows: the snapshots folder matches both ways, a file below it is
    // only contained, and its parent Cursor matches neither. Case does not matter, and a path with
    // .. that stays below store is still contained. /Users/a/snapshots fails because the last name
    // alone is not enough.
    const std::vector<Row> rows = {
        {"/Users/a/Library/Application Support/Cursor/snapshots", "Cursor snapshots", "Cursor snapshots"},
        {"/Users/a/Library/Application Support/Cursor/snapshots/s1/file", "-", "Cursor snapshots"},
        {"/Users/a/Library/Application Support/Cursor", "-", "-"},
        {"/home/a/.config/Cursor/snapshots", "Cursor snapshots", "Cursor snapshots"},
        {"/home/a/.local/share/Cursor/snapshots/x", "-", "Cursor snapshots"},
        {"/home/a/.config/Claude/vm_bundles", "Claude VM bundles", "Claude VM bundles"},
        {"/Users/a/Library/Developer/Xcode/iOS DeviceSupport/17.0", "-", "iOS DeviceSupport"},
        {"/Users/a/.marrowby/store", "Marrowby", "Marrowby"},
        {"/System/Volumes/Data/Users/a/.marrowby/store", "Marrowby", "Marrowby"},
        {"/Users/a/.Marrowby/Store", "Marrowby", "Marrowby"},
        {"/Users/a/.marrowby/store/x/../y", "-", "Marrowby"},
        {"/Users/a/.marrowby", "-", "-"},
        {"/Users/a/.marrowby/config.json", "-", "-"},
        {"/Users/a/.loomtrail/bin", "loomTrail", "loomTrail"},
        {"/Users/a/.loomtrail/traces.db", "loomTrail", "loomTrail"},
        {"/Users/a/.loomtrail/config", "-", "-"},
        {"/Users/a/snapshots", "-", "-"},
        {"/", "-", "-"},
        {"", "-", "-"},
    };
    for (const Row& row : rows) {
        // Adds the row's path to a failure message, which would otherwise show only the two tool
        // names.
        SCOPED_TRACE(row.path);
        EXPECT_EQ(toolOf(ToolStorage::recognizedRoot(row.path)), row.recognized);
        EXPECT_EQ(toolOf(ToolStorage::containingData(row.path)), row.contained);
    }
}

TEST(ToolStorage, CandidateNames) {
    // True means no more than possible: snapshots passes here, although /Users/a/snapshots is
    // rejected by the path rules above.
    for (std::string_view name : {"snapshots", "VM_Bundles", "iOS DeviceSupport", ".marrowby",
                                  ".loomtrail", "store", "Cache", "memories", "notebook-cache",
                                  "sidecar.sqlite", "sidecar.sqlite-wal", "sidecar.sqlite-shm",
                                  "traces.db", "traces.db-wal", "traces.db-shm", "bin"}) {
        EXPECT_TRUE(ToolStorage::mayRecognize(name)) << name;
    }
    // Cursor is a parent folder in the recognized paths, never their last name, so it is no
    // candidate by itself.
    for (std::string_view name : {"Cursor", "config.json", "", "node_modules"}) {
        EXPECT_FALSE(ToolStorage::mayRecognize(name)) << name;
    }
}
