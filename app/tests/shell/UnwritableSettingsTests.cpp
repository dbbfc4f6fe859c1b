// SPDX-License-Identifier: MIT
// A settings file that cannot be written (a full disk, a read-only home):
// flipping a page's control keeps the page running and the control showing
// the owner's choice; the failure goes to the log.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "diskcore/foundation/Error.h"
#include "pages/applications/ApplicationsView.h"
#include "pages/duplicates/DuplicateReviewView.h"
#include "pages/map/DiskMapView.h"
#include "pages/registry/WorkspacePages.h"
#include "pages/snapshots/SavedHistoryView.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

class UnwritableSettings : public ModelTest {
protected:
    UnwritableSettings() {
        defaults = std::make_unique<diskcore::DefaultsStore>(
            temp.path() + "/config/defaults.json", [](const std::string&, const std::string&) {
                throw diskcore::EngineError("DefaultsStore", 1, "No space left on device.");
            });
        services.defaults = defaults.get();
    }
};

TEST_F(UnwritableSettings, APageControlKeepsTheOwnersChoice) {
    struct Case {
        const char* page;
        std::function<void(ExplorerModel&, diskcore::DefaultsStore&)> flip;
    } cases[] = {
        {"Duplicates: the hash cache",
         [](ExplorerModel& m, diskcore::DefaultsStore&) {
             DuplicateReviewView page(m.feature<DuplicateReviewModel>(), {});
             auto* cache = page.cacheSwitch();
             ASSERT_NE(cache, nullptr);
             const bool before = cache->isChecked();
             cache->setChecked(!before);
             EXPECT_EQ(cache->isChecked(), !before);
         }},
        {"Applications: grouped by category",
         [](ExplorerModel& m, diskcore::DefaultsStore&) {
             ApplicationsView page(m);
             auto* group = page.groupSwitch();
             ASSERT_NE(group, nullptr);
             const bool before = group->isChecked();
             group->setChecked(!before);
             EXPECT_EQ(group->isChecked(), !before);
         }},
        {"History: the retention policy",
         [](ExplorerModel& m, diskcore::DefaultsStore&) {
             SavedHistoryView page(m);
             auto* picker = page.retentionPicker();
             ASSERT_NE(picker, nullptr);
             emit picker->activated(0);
         }},
        {"Treemap: the layout",
         [](ExplorerModel& m, diskcore::DefaultsStore&) {
             DiskMapView view(m, true, 260, nullptr);
             view.setTreemapLayout("size");
             EXPECT_EQ(view.treemapLayout(), "size");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_NO_THROW(c.flip(model(), *defaults));
    }
}

// Sets or clears the immutable flag of `path` (root alone may); false when
// this file system or this user cannot.
bool makeImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
}

// The screenshot run writes the process's own settings (the Duplicates
// page's coverage): a damaged settings file that cannot be moved aside (an
// immutable file, which not even root may rename) refuses every write, and
// the run still shoots every state.
TEST(UnwritableStandardSettings, TheDuplicatesScreenshotsGoOn) {
    auto& standard = diskcore::DefaultsStore::standard();
    const std::string path = standard.path();
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::optional<std::string> before;
    if (std::ifstream in{path, std::ios::binary}) {
        before = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "{\"duplicateCoveragePercent\": 2";
    struct Restore {
        const std::string& path;
        const std::optional<std::string>& before;
        ~Restore() {
            makeImmutable(path, false);
            std::filesystem::remove(path);
            if (before) {
                std::ofstream(path, std::ios::binary) << *before;
            }
            diskcore::DefaultsStore::standard().reload();
        }
    } restore{path, before};
    if (!makeImmutable(path, true)) {
        GTEST_SKIP() << "this user or this file system cannot make a file immutable";
    }
    standard.reload();
    ASSERT_THROW(standard.set("probe", 1), diskcore::EngineError) << "every write is refused";

    HeadlessPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);
    QWidget window;
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const ScreenshotScene scene{window, model, QDir(out.path()), [] { return QSize(1110, 800); }, [] {}};
    const WorkspacePage* page = WorkspacePages::shared().find(Workspace::duplicates);
    ASSERT_NE(page, nullptr);
    ASSERT_FALSE(page->screenshots.empty());
    bool shot = false;
    EXPECT_NO_THROW(shot = page->screenshots.front().shoot(scene));
    EXPECT_TRUE(shot);
    EXPECT_TRUE(QFileInfo::exists(out.filePath(QStringLiteral("duplicates-limited.png"))));
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer::test
