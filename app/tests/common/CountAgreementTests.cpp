// SPDX-License-Identifier: MIT
// A count of one reads in the singular wherever a sentence counts things.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "diskcore/scan/DiskFormat.h"
#include "model/LocaleFormat.h"
#include "model/dashboard/DashboardTexts.h"
#include "model/developer/DeveloperPageTexts.h"
#include "model/processes/RuntimeTexts.h"
#include "pages/aiSessions/AISessionTexts.h"

namespace zizarer {
namespace {

// Compares finished sentences with their full expected text, so the noun, the digit grouping and
// the punctuation are all checked together.
TEST(CountAgreement, OneOfAnythingReadsInTheSingular) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // One archived Codex record, because the caption at index 3 names the provider that archived
    // the files.
    diskcore::AISessionRecord archived;
    archived.provider = diskcore::AISessionProvider::codex;
    archived.isArchived = true;
    const auto one = AISessionTexts::summary({archived});
    // The same record twice is enough for the plural: the captions count records.
    const auto two = AISessionTexts::summary({archived, archived});
    // Zero takes the plural like any count but one. An absent trashSkipped text becomes an empty
    // string and fails as a mismatch. The summaries are indexed up to 3 without a check, so they
    // must hold at least four entries.
    const std::vector<Case> cases{
        {LocaleFormat::counted(1, "file", "files"), "1 file"},
        {LocaleFormat::counted(0, "file", "files"), "0 files"},
        {LocaleFormat::counted(12345, "file", "files"), "12,345 files"},
        {DeveloperPageTexts::easyCleanupLabel(1, 5000),
         "Easy Cleanup — 1 regenerable item · " + diskcore::DiskFormat::bytes(5000) + "…"},
        {RuntimeTexts::status(1, true, 1, 0), "1 process shown · 1 process · 0 inaccessible"},
        {RuntimeTexts::status(1, false, 2, 1), "1 group shown · 2 processes · 1 inaccessible"},
        {RuntimeTexts::status(3, false, 9, 0), "3 groups shown · 9 processes · 0 inaccessible"},
        {DashboardTexts::trashSkipped(1).value_or(""), "1 item skipped; measured size is partial."},
        {DashboardTexts::trashSkipped(2).value_or(""), "2 items skipped; measured size is partial."},
        {one[0].caption, "across 1 transcript file"},
        {one[2].caption, "1 transcript file"},
        {one[3].caption, "transcript file archived by Codex"},
        {two[0].caption, "across 2 transcript files"},
        {two[3].caption, "transcript files archived by Codex"},
    };
    for (const auto& c : cases) {
        // EXPECT lets the remaining cases run after a mismatch.
        EXPECT_EQ(c.text, c.expected);
    }
}

}  // namespace
}  // namespace zizarer
