// SPDX-License-Identifier: MIT
// Opening a licence notice: the copy is made off the interface thread, kept
// private to the owner and handed to the desktop; every way it can fail is
// told to the owner and logged.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "LogCapture.h"
#include "ModelTestSupport.h"

namespace zizarer {
namespace {

// Opens notices through LicenseNoticeModel and checks what the owner, the desktop and the log get
// to see. A row of the first test gives a source, a target folder and whether the launcher works;
// open() returns while a worker copies, so the test waits for loading to clear and then reads the
// outcome. The second test holds the workers back so that two openings overlap. A successful copy
// is checked by its path, its text and its mode on disk.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

class LicenseNoticeModelTest : public test::ModelTest {};

TEST_F(LicenseNoticeModelTest, ACopyIsOpenedOrWhatFailedIsToldAndLogged) {
    const std::string notice = temp.write("notices/Qt-LICENSE.txt", "The notice's text.\n");
    // A plain file at this path stops the folder below it from being made, even for root, whom
    // permissions would not stop.
    temp.write("blocked", "a file where the folder would go");
    struct Case {
        const char* name;
        std::string resource;
        std::string folder;  // below the temporary folder
        bool launcherWorks;
        const char* error;   // the start of the sentence, or null for an opening that worked
    } cases[] = {
        {"a missing folder is made", notice, "cache/Licenses", true, nullptr},
        {"an earlier copy is replaced", notice, "cache/Licenses", true, nullptr},
        {"the folder cannot be made", notice, "blocked/Licenses", true, "Could not make the folder "},
        {"the notice is missing", temp.path() + "/notices/Gone-LICENSE.txt", "cache/Licenses", true,
         "Could not copy the license notice to "},
        {"no application opens it", notice, "cache/Licenses", false, "No application could open the license notice "},
    };
    // The rows run in order over one temporary folder, so the first finds cache/Licenses missing
    // and the later ones find it made.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = temp.path() + "/" + c.folder;
        const std::string copy = folder + "/" + std::filesystem::path(c.resource).filename().string();
        if (std::string(c.name) == "an earlier copy is replaced") {
            // The old copy is also made read-only, so opening it for writing would fail for an
            // ordinary user, and a mode carried over would show below.
            temp.write(c.folder + "/Qt-LICENSE.txt", "an older text");
            ::chmod(copy.c_str(), 0444);
        }
        platform.opened.clear();
        platform.launcherWorks = c.launcherWorks;
        test::LogCapture log;
        LicenseNoticeModel notices(model(), folder);
        notices.open(c.resource);
        EXPECT_TRUE(notices.opening().loading) << "the copy runs on a worker";
        EXPECT_EQ(notices.resource(), c.resource);
        ASSERT_TRUE(test::waitUntil([&] { return !notices.opening().loading; }));
        const auto warnings = log.texts(QStringLiteral("zizarer.acknowledgments"), QtWarningMsg);
        if (!c.error) {
            EXPECT_EQ(notices.opening().error, std::nullopt);
            EXPECT_EQ(notices.opening().value, copy);
            EXPECT_EQ(platform.opened, std::vector<std::string>{copy});
            EXPECT_EQ(contentsOf(copy), "The notice's text.\n");
            struct stat info {};
            ASSERT_EQ(::stat(copy.c_str(), &info), 0);
            // The mask drops the file type bits; 0600 is read and write for the owner and nothing
            // for others.
            EXPECT_EQ(info.st_mode & 0777, 0600u) << "readable by the owner alone";
            EXPECT_TRUE(warnings.empty());
            continue;
        }
        ASSERT_TRUE(notices.opening().error.has_value());
        EXPECT_TRUE(notices.opening().error->starts_with(c.error)) << *notices.opening().error;
        // The platform notes the attempt even when no application opens the copy, hence 1 for that
        // row; the other failures stop before it and give 0.
        EXPECT_EQ(platform.opened.size(), c.launcherWorks ? 0u : 1u) << "only a copy is handed on";
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings.front().toStdString(), *notices.opening().error);
    }
}

TEST_F(LicenseNoticeModelTest, ALaterOpeningSupersedesOneStillCopying) {
    const std::string first = temp.write("notices/zlib-LICENSE.txt", "zlib");
    const std::string second = temp.write("notices/RE2-LICENSE.txt", "re2");
    LicenseNoticeModel notices(model(), temp.path() + "/cache/Licenses");
    {
        // Keeps both copies waiting until the second opening is in, so the first cannot end early.
        test::HeldWorkers held(model().jobs());
        notices.open(first);
        notices.open(second);
        held.release();
    }
    ASSERT_TRUE(test::waitUntil([&] { return !notices.opening().loading; }));
    // Loading can clear on the second copy while the first is still running, so the test waits for
    // the workers too.
    model().jobs().waitForIdle();
    settle();  // the superseded copy's outcome arrives, and is dropped
    EXPECT_EQ(notices.resource(), second);
    EXPECT_EQ(notices.opening().value, temp.path() + "/cache/Licenses/RE2-LICENSE.txt");
    EXPECT_EQ(platform.opened, std::vector<std::string>{temp.path() + "/cache/Licenses/RE2-LICENSE.txt"})
        << "the superseded copy is not opened";
}

}  // namespace
}  // namespace zizarer
