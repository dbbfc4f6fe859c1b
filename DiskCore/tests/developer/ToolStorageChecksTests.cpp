// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "diskcore/developer/ToolStorage.h"
#include "diskcore/foundation/Error.h"
#include "support/ScanTreeBuilder.h"

using namespace diskcore;
using diskcore::test::ScanTreeBuilder;

namespace {

// Gives ToolStorage paths, small scan trees and process lists, and checks which cleanups it
// refuses and which paths it reports as tool data. validateCleanup and validateActiveUse refuse by
// throwing, and refusal turns that into the error's message, or an empty string if nothing was
// thrown; an expected "" therefore means the call was allowed. The optional domain is written only
// on a refusal. dataRoots returns its findings as a list and is compared directly.
std::string refusal(const std::function<void()>& action, std::string* domain = nullptr) {
    try {
        action();
    } catch (const EngineError& error) {
        if (domain) {
            *domain = error.domain();
        }
        return error.message();
    }
    return "";
}

}  // namespace

TEST(ToolStorageChecks, CleanupKeepsConfigurationOfEntryProfiles) {
    const std::string keepMarrowby =
        "Keep Marrowby\u2019s configuration and credentials. Review its recognized data entries in "
        "Vorodozev "
        "Orivuver instead of removing the whole tool folder.";
    struct Case {
        std::string path;
        std::string message;
    };
    // The tool's own folder and its configuration are refused, while a data entry such as store,
    // or anything below it, is allowed. Letter case is ignored, and a path under
    // /System/Volumes/Data is treated like the plain one. A parent such as /Users/a is not refused
    // by this check.
    const Case cases[] = {
        {"/Users/a/.marrowby", keepMarrowby},
        {"/Users/a/.marrowby/config.json", keepMarrowby},
        {"/System/Volumes/Data/Users/a/.Marrowby/credentials", keepMarrowby},
        {"/Users/a/.marrowby/store/x", ""},
        {"/Users/a/.Marrowby/Store", ""},
        {"/Users/a/.loomtrail/bin", ""},
        {"/home/a/.loomtrail/config",
         "Keep loomTrail\u2019s configuration and credentials. Review its recognized "
         "data entries in Vorodozev Orivuver instead of removing the whole tool folder."},
        {"/Users/a", ""},
        {"/Users/a/Library/Application Support/Cursor/snapshots", ""},
        {"/home/a/.config/Cursor/snapshots/x", ""},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a domain left by an earlier refusal cannot satisfy the check
        // below.
        std::string domain;
        EXPECT_EQ(refusal([&] { ToolStorage::validateCleanup(c.path); }, &domain), c.message)
            << c.path;
        if (!c.message.empty()) {
            EXPECT_EQ(domain, "ToolStorage");
        }
    }
}

TEST(ToolStorageChecks, DataRootsOfAScan) {
    // The scan starts at the tool's folder itself. The config file is left out of the result, and
    // bin is reported once as a whole, without a separate entry for bin/loomtrail.
    ScanTreeBuilder builder("/home/a/.loomtrail");
    builder.file("traces.db");
    builder.file("config");
    builder.dir("bin");
    builder.file("bin/loomtrail");
    const ScanResult scan = builder.build();
    EXPECT_EQ(ToolStorage::dataRoots(scan),
              (std::vector<std::string>{"/home/a/.loomtrail/traces.db", "/home/a/.loomtrail/bin"}));

    ScanTreeBuilder home("/home/b");
    // The builder is given only the child s1, yet the snapshots folder above it is the expected
    // root.
    home.dir(".config/Cursor/snapshots/s1");
    home.file(".marrowby/store");
    const ScanResult homeScan = home.build();
    EXPECT_EQ(
        ToolStorage::dataRoots(homeScan),
        (std::vector<std::string>{"/home/b/.config/Cursor/snapshots", "/home/b/.marrowby/store"}));
}

TEST(ToolStorageChecks, OwningToolProcesses) {
    const std::vector<std::string> cursorData{"/home/a/.config/Cursor/snapshots/x"};
    std::string domain;
    EXPECT_EQ(refusal(
                  [&] {
                      // The line is padded as a process listing may be: a space before the PID and
                      // two after it. The arguments after the program path do not hinder the
                      // match.
                      ToolStorage::validateActiveUse(cursorData,
                                                     " 812  /opt/Cursor/cursor --type=gpu\n");
                  },
                  &domain),
              "Quit Cursor snapshots\u2019s owning tool (PID 812) before cleanup, even when its "
              "data files are "
              "currently closed.");
    EXPECT_EQ(domain, "CleanupActiveUse");
    EXPECT_EQ(refusal([&] {
                  // A program whose name merely begins with the tool's name does not count;
                  // marrowbyd below is the same case.
                  ToolStorage::validateActiveUse(cursorData, "9 /Applications/CursorHelper\n");
              }),
              "");
    EXPECT_EQ(refusal([&] {
                  // The first line belongs to another program and is passed over, so the message
                  // names PID 44, not 1.
                  ToolStorage::validateActiveUse({"/home/a/.marrowby/store"},
                                                 "1 /sbin/init\n44 /opt/tools/marrowby serve\n");
              }),
              "Quit Marrowby\u2019s owning tool (PID 44) before cleanup, even when its data files "
              "are currently "
              "closed.");
    EXPECT_EQ(refusal([&] {
                  ToolStorage::validateActiveUse({"/home/a/.marrowby/store"},
                                                 "44 /opt/tools/marrowbyd\n");
              }),
              "");
    const std::string unavailable =
        "The owning tool\u2019s process state is unavailable. Keep its data and try again.";
    // An empty list is not taken as proof that the tool is closed; the cleanup is refused.
    EXPECT_EQ(refusal([&] { ToolStorage::validateActiveUse(cursorData, ""); }), unavailable);
    EXPECT_EQ(refusal([&] {
                  // None of the three lines is usable: a PID that is no number, one beyond the
                  // 32-bit range, and one without a command. The outcome is the same as for an
                  // empty list.
                  ToolStorage::validateActiveUse(cursorData, "abc /bin/x\n99999999999 /bin/y\n7\n");
              }),
              unavailable);
    // The path belongs to no known tool, so the missing process list does not matter.
    EXPECT_EQ(refusal([&] { ToolStorage::validateActiveUse({"/home/a/projects"}, ""); }), "");
}
