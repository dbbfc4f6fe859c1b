// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "apps/AppFixture.h"
#include "diskcore/apps/ApplicationDiscovery.h"
#include "diskcore/apps/ApplicationRemovalPlan.h"
#include "diskcore/apps/ApplicationSizing.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "support/EngineErrorOf.h"
#include "support/FakeProcessSources.h"

// Checks the removal of AppImages against real files in a fixture home and, in one test, a real
// running process. A plan is prepared from an image path, the allowed root folders and the desktop
// entries. It is then validated and moved to a Trash that also lies in the fixture. The process
// side is tested twice: with a fake table, where each rule for "in use" is isolated, and with the
// live table around a spawned program. The remaining tests change or choose the files so that the
// plan must refuse.
extern char** environ;

namespace diskcore {
namespace {

using test::AppFixture;
using test::errorOfCall;

// A copy of /bin/sleep with the AppImage marks: a real AppImage that runs.
void sleeper(const AppFixture& f, const std::string& relative) {
    std::ifstream in("/bin/sleep", std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    std::string program = bytes.str();
    // Guards the writes to bytes 8 to 10: a failed read of /bin/sleep leaves the string empty.
    ASSERT_GT(program.size(), 11u);
    // These three bytes lie in the ELF identification after the fields that say how to load the
    // program, so the copy still starts while carrying the type 2 AppImage mark.
    program[8] = 'A';
    program[9] = 'I';
    program[10] = 2;
    f.dir.write(relative, program);
    ::chmod(f.dir.path(relative).c_str(), 0755);
}

// One installed AppImage with its desktop entry. The Exec line holds the image's absolute path,
// which ties the two together.
struct Removal {
    AppFixture f;
    std::string image;
    std::string entry;
    Removal() {
        sleeper(f, "home/Applications/Sleeper.AppImage");
        image = f.dir.path("home/Applications/Sleeper.AppImage");
        f.entry("home/.local/share", "sleeper.desktop", "Name=Sleeper\nExec=" + image + "\n");
        entry = f.dir.path("home/.local/share/applications/sleeper.desktop");
    }
    // Looks at the files as they are at the time of the call, so a test that wants a stale plan
    // changes them afterwards.
    ApplicationRemovalPlan prepare() const {
        return ApplicationRemovalPlan::prepare(image, {f.dir.path("home/Applications")}, {entry}, f.home(),
                                               CancellationToken());
    }
    // Keeps the Trash inside the fixture home, so that the test does not touch the user's own, and
    // fixes the clock so that the time does not vary between runs.
    FreedesktopTrash trash() const {
        FreedesktopTrashOptions options;
        options.homeTrash = f.dir.path("home/.local/share/Trash");
        options.uid = ::getuid();
        options.now = [] { return Date::fromUnix(1700000000.0); };
        return FreedesktopTrash(options);
    }
};

// Uses lstat, so a dangling link still counts as present. Any failure of the call reads as absent.
bool present(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Runs the program as a child for 600 seconds, far longer than the test needs. Returns 0 when the
// spawn fails, so callers must check the result before using it.
pid_t start(const std::string& program) {
    pid_t pid = 0;
    const char* argv[] = {program.c_str(), "600", nullptr};
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
        return 0;
    }
    return pid;
}

// Kills the child and reaps it, so that no zombie is left in the process table. Never pass 0, the
// failure value of start: kill would then signal the test's own process group.
void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// What the process table says keeps an AppImage in use: its path as an
// executable, the same file under another name, or APPIMAGE naming it; an
// unreadable table is no answer at all.
TEST(RunningApplications, TheProcessTableDecidesWhatRuns) {
    Removal r;
    InstalledApplication app;
    app.kind = ApplicationKind::appImage;
    app.id = r.image;
    struct stat image {};
    ASSERT_EQ(::stat(r.image.c_str(), &image), 0);
    // Device and inode together name the file itself, whatever path a process reports for it. The
    // last case below adds 1 to the inode to get a different file.
    const FileObjectID imageID(image.st_dev, image.st_ino);
    struct Case {
        const char* what;
        ProcessExecutable program;
        std::map<std::string, std::string> environment;
        bool running;
    } cases[] = {
        {"its path", {40, r.image, std::nullopt}, {}, true},
        {"the same file by another name", {41, "/tmp/.mount_x/AppRun", imageID}, {}, true},
        {"APPIMAGE names it", {42, "/tmp/.mount_x/usr/bin/sleeper", std::nullopt}, {{"APPIMAGE", r.image}}, true},
        {"APPIMAGE names it through a dot segment",
         {43, "/usr/bin/bash", std::nullopt},
         {{"APPIMAGE", r.f.dir.path("home/Applications/./Sleeper.AppImage")}},
         true},
        {"a relative APPIMAGE", {44, "/usr/bin/bash", std::nullopt}, {{"APPIMAGE", "Sleeper.AppImage"}}, false},
        {"another program", {45, "/usr/bin/bash", FileObjectID(image.st_dev, image.st_ino + 1)}, {}, false},
    };
    for (const auto& c : cases) {
        // A new table for each case, so that a process from an earlier row cannot make a later one
        // count as running.
        test::FakeTable table;
        table.programs = {c.program};
        table.environments[c.program.pid] = c.environment;
        const auto running = RunningApplications::collect(table, ::getuid(), CancellationToken());
        EXPECT_EQ(removalBlockReason(app, running, r.f.dir.path("home/Applications")).has_value(), c.running)
            << c.what;
    }
    test::FakeTable broken;
    broken.broken = true;
    EXPECT_EQ(errorOfCall([&] { RunningApplications::collect(broken, ::getuid(), CancellationToken()); }).domain(),
              "ProcessTable");
}

// The whole road: refused while it runs, then stopped, it and its entry
// reach the Trash with their records.
TEST(ApplicationRemovalPlan, RunningAppImageIsRefusedThenMovesWithItsEntry) {
    Removal r;
    const auto plan = r.prepare();
    EXPECT_EQ(plan.path, r.image);
    EXPECT_GT(plan.allocatedBytes, 0);
    // Two nodes fit the root folder plus the one image in it. The desktop entry lies elsewhere and
    // is counted in plan.entries.
    ASSERT_EQ(plan.scan.nodes.size(), 2u);
    EXPECT_EQ(plan.scan.rootPath, r.f.dir.path("home/Applications"));
    ASSERT_EQ(plan.entries.size(), 1u);

    const pid_t pid = start(r.image);
    ASSERT_GT(pid, 0);
    // The kernel shows the new program once exec is done.
    RunningApplications running;
    // The snapshot starts empty, so the table is read at least once. 200 rounds of 10 ms give up
    // after about two seconds, and the expectation below then fails instead of the test hanging.
    for (int i = 0; i < 200 && !running.runs(r.image); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        running = RunningApplications::collect(LinuxProcessTable::shared(), ::getuid(), CancellationToken());
    }
    InstalledApplication app;
    app.kind = ApplicationKind::appImage;
    app.id = r.image;
    EXPECT_EQ(removalBlockReason(app, running, r.f.dir.path("home/Applications")),
              "Quit this application before removing it.");
    // The image is still listed as running here, so both reasons apply, and the one about removing
    // itself must win.
    running.selfAppImage = r.image;
    EXPECT_EQ(removalBlockReason(app, running, r.f.dir.path("home/Applications")),
              "zizarer cannot remove itself while running.");
    // The checks between start and stop are EXPECT, not ASSERT: an early return would leave the
    // child running.
    EXPECT_NE(errorOfCall([&] { plan.validate(CancellationToken()); }).domain(), "none");
    stop(pid);

    // The same plan now passes, so the refusal came from the live process and not from anything
    // kept in the plan.
    plan.validate(CancellationToken());
    auto trash = r.trash();
    EXPECT_TRUE(plan.moveToTrash(trash).empty());
    EXPECT_FALSE(present(r.image));
    EXPECT_FALSE(present(r.entry));
    // The fixture's Trash starts without these names, so each record is simply the file name plus
    // .trashinfo. Just the start and end of the Path line are compared, which leaves open how the
    // folders before the name are written.
    for (const char* name : {"Sleeper.AppImage", "sleeper.desktop"}) {
        std::ifstream info(r.f.dir.path(std::string("home/.local/share/Trash/info/") + name + ".trashinfo"));
        std::string header, pathLine;
        std::getline(info, header);
        std::getline(info, pathLine);
        EXPECT_EQ(header, "[Trash Info]") << name;
        EXPECT_TRUE(pathLine.starts_with("Path=") && pathLine.ends_with(name)) << pathLine;
    }
}

// Another file under the same name before the confirmation: nothing moves.
TEST(ApplicationRemovalPlan, SwappedBeforeConfirmingMovesNothing) {
    Removal r;
    const auto plan = r.prepare();
    // The new file has the same bytes and ends up at the same path. Both files exist until the
    // rename, so their inodes must differ, and identity is what gives the swap away.
    sleeper(r.f, "home/Applications/other");
    ASSERT_EQ(::rename(r.f.dir.path("home/Applications/other").c_str(), r.image.c_str()), 0);
    EXPECT_NE(errorOfCall([&] { plan.validateIdentity(); }).domain(), "none");
    auto trash = r.trash();
    // The move checks again by itself, even though the caller was already told. It throws before
    // the untouched desktop entry is moved either.
    EXPECT_THROW(plan.moveToTrash(trash), EngineError);
    EXPECT_TRUE(present(r.image));
    EXPECT_TRUE(present(r.entry));
}

TEST(ApplicationRemovalPlan, OnlyAnAppImageReachedWithoutLinksInsideTheRoot) {
    AppFixture f;
    sleeper(f, "home/Applications/Good.AppImage");
    // The sleepers in wrong places are real AppImages too, so their refusal rests on where they
    // lie and not on their contents.
    sleeper(f, "home/Applications/Bundle.AppImage/Inner.AppImage");
    sleeper(f, "home/Elsewhere/Out.AppImage");
    sleeper(f, "home/Real/Linked.AppImage");
    f.dir.symlink(f.dir.path("home/Real"), "home/Applications/Linked");
    f.dir.symlink(f.dir.path("home/Applications/Good.AppImage"), "home/Applications/Link.AppImage");
    f.dir.write("home/Applications/Plain.AppImage", "not an image");
    const std::string root = f.dir.path("home/Applications");
    // Code 0 means that no error is expected. Nothing here creates Sub, so the path with Sub/..
    // passes by its text, without the folder having to exist.
    struct Case {
        std::string path;
        int code;
    } cases[] = {
        {"home/Applications/Good.AppImage", 0},
        {"home/Applications/Sub/../Good.AppImage", 0},
        {"home/Applications/Bundle.AppImage/Inner.AppImage", ApplicationRemovalPlanError::kIneligiblePath},
        {"home/Elsewhere/Out.AppImage", ApplicationRemovalPlanError::kIneligiblePath},
        {"home/Applications/Linked/Linked.AppImage", ApplicationRemovalPlanError::kIneligiblePath},
        {"home/Applications/Link.AppImage", ApplicationRemovalPlanError::kIneligiblePath},
        {"home/Applications/Plain.AppImage", ApplicationRemovalPlanError::kIneligiblePath},
        {"home/Applications/Missing.AppImage", ApplicationRemovalPlanError::kIneligiblePath},
        {"home/Applications", ApplicationRemovalPlanError::kIneligiblePath},
    };
    for (const auto& c : cases) {
        const auto error = errorOfCall(
            [&] { ApplicationRemovalPlan::prepare(f.dir.path(c.path), {root}, {}, f.home(), CancellationToken()); });
        if (c.code == 0) {
            EXPECT_EQ(error.domain(), "none") << c.path << ": " << error.message();
        } else {
            EXPECT_EQ(error.domain(), ApplicationRemovalPlanError::kDomain) << c.path;
            EXPECT_EQ(error.code(), c.code) << c.path;
        }
    }
}

}  // namespace
}  // namespace diskcore
