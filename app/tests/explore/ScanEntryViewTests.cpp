// SPDX-License-Identifier: MIT
// The welcome page, the disk picker and the free-space line, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <condition_variable>
#include <mutex>

#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/TintedLabel.h"
#include "pages/explore/StorageFreeSpaceView.h"
#include "pages/picker/DiskPickerView.h"
#include "pages/welcome/ScanWelcomeView.h"
#include "tests/support/AllModels.h"
#include "tests/support/ModelTestSupport.h"
#include "tests/support/UiTestSupport.h"

namespace zizarer {
namespace {

using diskcore::FullDiskAccessStatus;
using diskcore::MountedVolumeInfo;

// Drives the three views as live widgets: clicks, key presses and injected volume lists go in, and
// the tests read back visible text, accessible names and model state. Volume lists come from
// replaceable listers, and HeldLister blocks one midway so that a test can hide, close or delete
// the view before the answer arrives. Answers are delivered through the event loop, so tests pump
// it with waitFor when they expect a change and with settle when they expect none. The picker
// fixture ends its model's workers after each test, while the free-space fixture scans a small
// folder tree and waits for its allocation index before building the view.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before any event is processed, so one that already holds costs no
    // time. It runs once per round and again at the end, so it must be harmless to repeat.
    while (!condition() && timer.elapsed() < milliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        // Objects given to deleteLater() are not reliably destroyed by processEvents() when no
        // outer loop is running, so their deletion events are sent by hand. The waits for a
        // QPointer to become null depend on this.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Asked afresh, so a condition that turned true in the last round still counts even though the
    // time has run out.
    return condition();
}

// Runs the event loop for the full time, with at least one pass, whether or not anything is
// pending. It suits checks that something does not happen, where there is no condition to wait
// for. Unlike waitFor it sends no deferred deletions itself.
void settle(int milliseconds = 30) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < milliseconds);
}

// Matches the accessible name rather than the drawn text, because the two can differ in case.
// Hidden buttons are found as well, and the result is null when no name matches.
StorageButton* buttonNamed(QWidget* root, const QString& name) {
    for (auto* button : root->findChildren<StorageButton*>()) {
        if (button->accessibleName() == name) {
            return button;
        }
    }
    return nullptr;
}

// Needs the whole text to match and returns the first such label, hidden or not. Visibility is
// left to shows().
QLabel* labelWithText(QWidget* root, const QString& text) {
    for (auto* label : root->findChildren<QLabel*>()) {
        if (label->text() == text) {
            return label;
        }
    }
    return nullptr;
}

// isVisibleTo(root) asks whether the label would be seen if root were shown, so a label inside a
// folded section does not count. Only the first label with this text is looked at.
bool shows(QWidget* root, const QString& text) {
    QLabel* label = labelWithText(root, text);
    return label && label->isVisibleTo(root);
}

// The figures are passed on unchecked, which lets a test build an impossible volume such as 11
// bytes available out of 10.
MountedVolumeInfo startupVolume(int64_t total, int64_t available) {
    MountedVolumeInfo volume;
    volume.mountPoint = "/";
    volume.isStartupData = true;
    volume.totalCapacity = total;
    volume.availableCapacity = available;
    return volume;
}

// A lister that waits until released, to hold a reading in flight.
struct HeldLister {
    std::mutex mutex;
    std::condition_variable condition;
    bool released = false;
    bool called = false;
    // Filled by the test before the lister is handed over, since the call reads it on whichever
    // thread runs the lister.
    std::vector<MountedVolumeInfo> volumes;

    // Announces the call first, then waits. Waiting gives up the mutex, so the test can see
    // `called` and later get into release(). The predicate also covers a release that came before
    // the call: the wait then ends at once.
    std::vector<MountedVolumeInfo> operator()() {
        std::unique_lock lock(mutex);
        called = true;
        condition.notify_all();
        condition.wait(lock, [this] { return released; });
        return volumes;
    }
    // The flag is not reset, so a later call on the same lister returns without waiting.
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        condition.notify_all();
    }
};

// --- Welcome page ---

TEST(ScanWelcomeView, EachButtonCallsItsAction) {
    std::vector<std::string> calls;
    ScanWelcomeActions actions;
    actions.scanDisk = [&] { calls.push_back("disk"); };
    actions.scanFolder = [&] { calls.push_back("folder"); };
    actions.scanHome = [&] { calls.push_back("home"); };
    actions.scanCaches = [&] { calls.push_back("caches"); };
    actions.later = [&] { calls.push_back("later"); };
    ScanWelcomeView page(actions);
    // An empty list keeps the page off the machine's own disks. It is set before show(), because
    // showing the page is what starts the reading.
    page.setVolumeLister([] { return std::vector<MountedVolumeInfo>{}; });
    page.resize(900, 800);
    page.show();

    // `spoken` is the accessible name used to find the button, `title` the lowercase text drawn on
    // it, and `action` the entry its callback adds to `calls`.
    struct Case {
        const char* spoken;
        const char* title;
        const char* action;
    };
    for (const Case& c :
         {Case{"Scan a Disk…", "scan a disk…", "disk"},
          Case{"Scan Home Folder", "scan home folder", "home"},
          Case{"Scan a Folder…", "scan a folder…", "folder"},
          Case{"Scan only user caches (faster)", "scan only user caches (faster)", "caches"},
          Case{"Explore tools first", "explore tools first", "later"}}) {
        SCOPED_TRACE(c.spoken);
        StorageButton* button = buttonNamed(&page, QString::fromUtf8(c.spoken));
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), QString::fromUtf8(c.title));
        // Emptied before each click, so the comparison with a one-element list also fails if a
        // button calls a second action or calls its own twice.
        calls.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(calls, std::vector<std::string>{c.action});
    }
    EXPECT_TRUE(buttonNamed(&page, QStringLiteral("Scan a Disk…"))->isProminent());
    EXPECT_FALSE(buttonNamed(&page, QStringLiteral("Scan Home Folder"))->isProminent());

    // Without a callback for it the button is not created at all, rather than being left there
    // with nothing to do. The second page need not be shown, as the search walks the child
    // widgets.
    actions.later = nullptr;
    ScanWelcomeView without(actions);
    EXPECT_EQ(buttonNamed(&without, QStringLiteral("Explore tools first")), nullptr);
}

TEST(ScanWelcomeView, CapacityCardShowsTheStartupFigures) {
    ScanWelcomeView page(ScanWelcomeActions{});
    // The other volume comes first on purpose: a page that took the first entry would report 50 of
    // 50. The startup entry gives 1000 - 333 = 667 used, which is 66.7% and shown as 67%, with
    // 33.3% available shown as 33%.
    page.setVolumeLister([] {
        MountedVolumeInfo other = startupVolume(50, 50);
        other.mountPoint = "/data";
        other.isStartupData = false;
        return std::vector<MountedVolumeInfo>{other, startupVolume(1000, 333)};
    });
    page.resize(900, 900);
    page.show();
    ASSERT_TRUE(waitFor([&] { return page.capacityLoaded(); }));
    ASSERT_TRUE(page.startupCapacity());
    EXPECT_EQ(*page.startupCapacity(), (StartupCapacity{1000, 333}));
    EXPECT_TRUE(shows(&page, QStringLiteral("67% used")));
    EXPECT_TRUE(shows(&page, QStringLiteral("33% available")));
    EXPECT_FALSE(shows(&page, QStringLiteral("Reading startup storage…")));
    bool barFound = false;
    // The bar is found by what it says to a screen reader, so the test does not depend on its
    // widget type.
    for (auto* widget : page.findChildren<QWidget*>()) {
        if (widget->accessibleName() == QStringLiteral("67 percent used, 33 percent available")) {
            barFound = true;
        }
    }
    EXPECT_TRUE(barFound) << "the usage bar speaks both percentages";

    // The "Capacity" figure is drawn in the ink colour, readable in both
    // appearances; "Used" in mint.
    auto* capacity = qobject_cast<TintedLabel*>(labelWithText(&page, QStringLiteral("1 KB")));
    ASSERT_NE(capacity, nullptr);
    // The expected ink colour is fetched again after each switch, so the label has to follow the
    // appearance and not keep the colour it was created with.
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        AppColors::setCurrent(appearance);
        EXPECT_EQ(capacity->colour(), AppColors::ink());
    }
}

TEST(ScanWelcomeView, CapacityUnavailableAndReadingStates) {
    ScanWelcomeView page(ScanWelcomeActions{});
    // More space available than the total cannot be true, so the page treats the reading as
    // finished but without figures: capacityLoaded() turns true while startupCapacity() stays
    // empty.
    page.setVolumeLister([] { return std::vector<MountedVolumeInfo>{startupVolume(10, 11)}; });
    page.resize(900, 900);
    page.show();
    ASSERT_TRUE(waitFor([&] { return page.capacityLoaded(); }));
    EXPECT_FALSE(page.startupCapacity());
    EXPECT_TRUE(
        shows(&page, QStringLiteral("Capacity unavailable. You can still scan a disk or folder.")));
    EXPECT_TRUE(buttonNamed(&page, QStringLiteral("Scan a Disk…"))->isEnabled());
}

TEST(ScanWelcomeView, AReadingThatArrivesAfterThePageLeftIsDropped) {
    // Shared with the lister's capture, so the mutex and condition outlive whichever side finishes
    // first, the test or the call still blocked inside.
    auto held = std::make_shared<HeldLister>();
    held->volumes = {startupVolume(100, 50)};
    ScanWelcomeView page(ScanWelcomeActions{});
    page.setVolumeLister([held] { return (*held)(); });
    page.show();
    {
        // Waits until the lister has really been entered. Hiding the page earlier could mean that
        // no reading was in flight and the test would prove nothing.
        std::unique_lock lock(held->mutex);
        ASSERT_TRUE(
            held->condition.wait_for(lock, std::chrono::seconds(10), [&] { return held->called; }));
    }
    EXPECT_TRUE(shows(&page, QStringLiteral("Reading startup storage…")));
    // Hiding comes before the release, so the answer is certain to arrive at a page that has
    // already left. The settle that follows gives it time to be delivered, and then dropped.
    page.hide();
    held->release();
    settle(200);
    EXPECT_FALSE(page.capacityLoaded());
    EXPECT_FALSE(page.startupCapacity());

    // And a page destroyed before the answer never hears of it.
    auto late = std::make_shared<HeldLister>();
    {
        // Created with new so that it can be destroyed at a chosen moment, while its reading is
        // still blocked in the lister.
        auto* gone = new ScanWelcomeView(ScanWelcomeActions{});
        gone->setVolumeLister([late] { return (*late)(); });
        gone->show();
        std::unique_lock lock(late->mutex);
        ASSERT_TRUE(
            late->condition.wait_for(lock, std::chrono::seconds(10), [&] { return late->called; }));
        // The destructor runs without the test holding the mutex that the lister's thread needs to
        // wake up.
        lock.unlock();
        delete gone;
    }
    // There is nothing left to query, so the check is that the late answer passes through the
    // event loop without touching the deleted page.
    late->release();
    settle(200);
}

TEST(ScanWelcomeView, AccessCardByStatus) {
    // Held by pointer so that the probe, once installed, gives a new answer whenever the test
    // changes the value.
    auto status = std::make_shared<FullDiskAccessStatus>(FullDiskAccessStatus::limited);
    ScanWelcomeView page(ScanWelcomeActions{});
    page.setVolumeLister([] { return std::vector<MountedVolumeInfo>{}; });
    page.setAccessProbe([status] { return *status; });
    page.resize(900, 1000);
    page.show();
    // Read straight after show() with no waiting: unlike the capacity, the access status is
    // settled while the page is being shown.
    EXPECT_EQ(page.accessStatus(), FullDiskAccessStatus::limited);
    EXPECT_TRUE(shows(&page, QStringLiteral("Protected-folder access is limited")));
    StorageButton* options = buttonNamed(&page, QStringLiteral("Access options"));
    ASSERT_NE(options, nullptr);
    EXPECT_TRUE(options->isVisibleTo(&page));
    auto* instructions = page.findChild<QLabel*>(QStringLiteral("access-instructions"));
    ASSERT_NE(instructions, nullptr);
    // The label exists from the start and is merely hidden, so the same pointer serves for all the
    // folding checks below.
    EXPECT_FALSE(instructions->isVisibleTo(&page));
    QTest::mouseClick(options, Qt::LeftButton);
    EXPECT_TRUE(page.accessDetails());
    EXPECT_TRUE(instructions->isVisibleTo(&page));
    QTest::mouseClick(options, Qt::LeftButton);
    EXPECT_FALSE(page.accessDetails());
    EXPECT_FALSE(instructions->isVisibleTo(&page)) << "a second press folds the instructions again";
    // This third press leaves the details unfolded, which the next two steps rely on: they must
    // stay hidden while access is there and return when it is lost.
    QTest::mouseClick(options, Qt::LeftButton);

    // Accessible (what Linux always answers): no options and no
    // instructions, even with the details left on; the probe runs again when
    // the page comes back.
    *status = FullDiskAccessStatus::accessible;
    page.hide();
    page.show();
    EXPECT_EQ(page.accessStatus(), FullDiskAccessStatus::accessible);
    EXPECT_TRUE(page.accessDetails());
    EXPECT_TRUE(shows(&page, QStringLiteral("Ready to scan")));
    EXPECT_TRUE(
        shows(&page,
              QStringLiteral("Protected-folder access is available. Choose a scan option above.")));
    EXPECT_TRUE(shows(
        &page, QStringLiteral("Unreadable or excluded items can still be skipped.")));
    EXPECT_FALSE(options->isVisibleTo(&page));
    EXPECT_FALSE(instructions->isVisibleTo(&page));

    // Access lost again: the instructions come back, still unfolded.
    *status = FullDiskAccessStatus::unknown;
    page.hide();
    page.show();
    EXPECT_TRUE(shows(&page, QStringLiteral("Protected-folder access is unknown")));
    EXPECT_TRUE(instructions->isVisibleTo(&page));

    // The real probe answers accessible on Linux.
    ScanWelcomeView real(ScanWelcomeActions{});
    real.setVolumeLister([] { return std::vector<MountedVolumeInfo>{}; });
    real.show();
    EXPECT_EQ(real.accessStatus(), FullDiskAccessStatus::accessible);
}

TEST(ScanWelcomeView, IllustrationBesideTheIntroductionOnlyWhenWide) {
    ScanWelcomeView page(ScanWelcomeActions{});
    page.setVolumeLister([] { return std::vector<MountedVolumeInfo>{}; });
    // The widths 1000 and 560 lie on either side of the switch. Going back to 1000 shows that the
    // layout also recovers, and the settle after each step lets the resize take effect.
    page.resize(1000, 800);
    page.show();
    settle();
    EXPECT_TRUE(page.isWideLayout());
    page.resize(560, 800);
    settle();
    EXPECT_FALSE(page.isWideLayout());
    page.resize(1000, 800);
    settle();
    EXPECT_TRUE(page.isWideLayout());
}

// --- Disk picker ---

class DiskPickerTest : public ::testing::Test {
protected:
    // Makes a real folder with something in it to stand for a mounted stick, so that choosing it
    // leads to a short scan that can finish.
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        QDir(folder.path()).mkpath(QStringLiteral("Stick/photos"));
        stick = QDir(folder.path()).filePath(QStringLiteral("Stick")).toStdString();
    }
    // Each test calls this before creating its picker. The services stay the standard ones except
    // for the volume list.
    void makeModel(std::function<std::vector<MountedVolumeInfo>()> list) {
        ExplorerServices services = ExplorerServices::standard();
        services.mountedVolumes = std::move(list);
        model = std::make_unique<ExplorerModel>(services, platform);
    }
    // The order matters: scanning is cancelled, the workers end, and then the events they posted
    // are delivered while the model still exists. The model is null if a test stopped before
    // makeModel.
    void TearDown() override {
        if (model) {
            model->cancel();
            model->waitForWorkers();
            QApplication::processEvents();
        }
    }

    QTemporaryDir folder;
    std::string stick;
    // Declared before the model, so it is destroyed after the model that was given it.
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
};

TEST_F(DiskPickerTest, ListsTheVolumesAndScansTheChosenOne) {
    // Three kinds of volume, listed as stick, network share, startup. The picker must put the
    // startup volume first, then the stick, and leave the network share out, hence two rows from
    // three entries.
    MountedVolumeInfo root = startupVolume(100000000000, 40000000000);
    root.name = "File System";
    MountedVolumeInfo usb;
    usb.mountPoint = stick;
    usb.name = "<b>Stick</b>";
    usb.isRemovable = true;
    usb.totalCapacity = 64000000000;
    MountedVolumeInfo nas;
    nas.mountPoint = "/mnt/nas";
    nas.name = "NAS";
    nas.isNetwork = true;
    makeModel([=] { return std::vector<MountedVolumeInfo>{usb, nas, root}; });

    QWidget window;
    window.resize(900, 700);
    window.show();
    // The picker deletes itself once closed, and the QPointer then turns null, which is how the
    // tests see that it is gone.
    QPointer<DiskPickerView> picker = new DiskPickerView(*model, &window);
    EXPECT_EQ(picker->size(), QSize(620, 560));
    EXPECT_EQ(picker->windowModality(), Qt::WindowModal);
    // open() returns at once, unlike exec(), so the test keeps control and can wait for the list.
    picker->open();
    ASSERT_TRUE(waitFor([&] { return picker->isLoaded(); }));
    const auto rows = picker->rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]->volume().path, "/");
    EXPECT_EQ(rows[0]->accessibleName(), QStringLiteral("File System"));
    EXPECT_EQ(rows[0]->accessibleDescription(),
              QStringLiteral("Startup data volume · readable files, 100 GB total · 40 GB free"));
    // This volume was given no available capacity, so its description ends after the total instead
    // of claiming a free amount.
    EXPECT_EQ(rows[1]->accessibleDescription(),
              QStringLiteral("External volume · readable files, 64 GB total"));
    // A volume label is shown as written, never as markup.
    QLabel* name = labelWithText(rows[1], QStringLiteral("<b>Stick</b>"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    EXPECT_TRUE(shows(picker, QStringLiteral("Read-only selection")));

    QTest::mouseClick(rows[1], Qt::LeftButton);
    // Safe to read here because the click is handled at once while the deletion waits for the
    // event loop, which first runs in the waitFor below.
    EXPECT_EQ(picker->result(), QDialog::Accepted);
    ASSERT_TRUE(waitFor([&] { return picker.isNull(); })) << "the sheet closes and goes away";
    // A scan object alone is not enough, so the wait also needs scanning to have ended. The longer
    // limit allows for reading the disk.
    ASSERT_TRUE(waitFor([&] { return model->scan() && !model->isScanning(); }, 30000));
    EXPECT_EQ(model->scan()->rootPath, stick);
}

TEST_F(DiskPickerTest, ReturnOnAFocusedRowChoosesIt) {
    MountedVolumeInfo volume = startupVolume(10, 5);
    // Moves the startup volume's mount point to the temporary folder, so that choosing it does not
    // scan the whole machine.
    volume.mountPoint = stick;
    makeModel([=] { return std::vector<MountedVolumeInfo>{volume}; });
    QWidget window;
    window.show();
    QPointer<DiskPickerView> picker = new DiskPickerView(*model, &window);
    picker->open();
    ASSERT_TRUE(waitFor([&] { return picker->isLoaded(); }));
    ASSERT_EQ(picker->rows().size(), 1u);
    DiskPickerRow* row = picker->rows().front();
    // Strong focus means that the row takes focus from the Tab key as well as from a click, so the
    // keyboard can reach it.
    EXPECT_EQ(row->focusPolicy(), Qt::StrongFocus);
    row->setFocus();
    QTest::keyClick(row, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return picker.isNull(); }));
    ASSERT_TRUE(waitFor([&] { return model->scan() && !model->isScanning(); }, 30000));
    EXPECT_EQ(model->scan()->rootPath, stick);
}

TEST_F(DiskPickerTest, CancelAndEscapeCloseWithoutScanning) {
    makeModel([] { return std::vector<MountedVolumeInfo>{startupVolume(10, 5)}; });
    QWidget window;
    window.show();
    // Both ways of closing use the same model and window, so the second round also shows that a
    // new picker can be opened after a cancelled one.
    for (bool escape : {false, true}) {
        QPointer<DiskPickerView> picker = new DiskPickerView(*model, &window);
        picker->open();
        ASSERT_TRUE(waitFor([&] { return picker->isLoaded(); }));
        if (escape) {
            QTest::keyClick(picker, Qt::Key_Escape);
        } else {
            auto* cancel = buttonNamed(picker, QStringLiteral("Cancel"));
            ASSERT_NE(cancel, nullptr);
            QTest::mouseClick(cancel, Qt::LeftButton);
        }
        ASSERT_TRUE(waitFor([&] { return picker.isNull(); }));
    }
    EXPECT_FALSE(model->isScanning());
    EXPECT_FALSE(model->scan());
}

TEST_F(DiskPickerTest, AListThatArrivesAfterTheSheetClosedIsDropped) {
    auto held = std::make_shared<HeldLister>();
    held->volumes = {startupVolume(10, 5)};
    makeModel([held] { return (*held)(); });
    QWidget window;
    window.show();
    QPointer<DiskPickerView> picker = new DiskPickerView(*model, &window);
    picker->open();
    {
        std::unique_lock lock(held->mutex);
        ASSERT_TRUE(
            held->condition.wait_for(lock, std::chrono::seconds(10), [&] { return held->called; }));
    }
    EXPECT_FALSE(picker->isLoaded());
    EXPECT_TRUE(shows(picker, QStringLiteral("Reading mounted volumes…")));
    // Closed and destroyed while the list is still held. Only then is the lister released, because
    // waitForWorkers() could not return while a worker is blocked in it.
    picker->reject();
    ASSERT_TRUE(waitFor([&] { return picker.isNull(); }));
    held->release();
    model->waitForWorkers();
    // Delivers whatever the worker posted. The test passes if that does not reach the deleted
    // sheet.
    settle(100);
}

// --- Free-space line ---

TEST(StorageFreeSpaceView, LineTexts) {
    // An empty `free` means unavailable and an empty `exclusive` means unknown, while zero is a
    // real figure in both. `exclusive` matters only when something is staged: the third case
    // passes 5000 unstaged and the line does not mention it.
    struct Case {
        std::optional<int64_t> free;
        bool staged;
        std::optional<int64_t> exclusive;
        const char* expected;
    };
    for (const Case& c : {
             Case{12300000000, false, std::nullopt, "Free now: 12.3 GB"},
             Case{std::nullopt, false, std::nullopt, "Free now: Unavailable"},
             Case{12300000000, false, 5000, "Free now: 12.3 GB"},
             Case{12300000000, true, std::nullopt,
                  "Free now: 12.3 GB · Unknown exclusive allocation selected"},
             Case{std::nullopt, true, 2000000,
                  "Free now: Unavailable · 2 MB exclusive allocation selected"},
             Case{0, true, 0, "Free now: Zero KB · Zero KB exclusive allocation selected"},
         }) {
        EXPECT_EQ(StorageFreeSpaceView::lineText(c.free, c.staged, c.exclusive),
                  QString::fromUtf8(c.expected));
    }
}

TEST(StorageFreeSpaceView, FollowsTheModel) {
    HeadlessPlatform platform;
    // No scan is started, so there is no allocation index and the exclusive size of anything
    // staged stays unknown.
    ExplorerModel model(ExplorerServices::standard(), platform);
    StorageFreeSpaceView view(model);
    view.show();
    EXPECT_EQ(view.line()->text(), QStringLiteral("Free now: Unavailable"));
    EXPECT_FALSE(view.reminder()->isVisibleTo(&view));
    // The text is compared right after each setter with no event loop in between, so the view must
    // follow the model's change at once.
    model.setVolumeFree(12300000000, testSeam());
    EXPECT_EQ(view.line()->text(), QStringLiteral("Free now: 12.3 GB"));
    // Something staged whose exclusive allocation is not determined (no
    // allocation index): "Unknown", and the reminder with its help.
    model.setStaged({3}, testSeam());
    EXPECT_EQ(view.line()->text(),
              QStringLiteral("Free now: 12.3 GB · Unknown exclusive allocation selected"));
    EXPECT_TRUE(view.reminder()->isVisibleTo(&view));
    EXPECT_EQ(view.reminder()->text(),
              QStringLiteral(
                  "Review selections before moving them to Trash. Empty Trash to reclaim space."));
    EXPECT_EQ(view.reminder()->toolTip(),
              QStringLiteral("Exclusive bytes are a conservative estimate; additional "
                             "shared-block recovery is unknown."));
    EXPECT_EQ(view.line()->textFormat(), Qt::PlainText);
    model.setStaged({}, testSeam());
    EXPECT_FALSE(view.reminder()->isVisibleTo(&view));
    EXPECT_EQ(view.line()->text(), QStringLiteral("Free now: 12.3 GB"));
}

// The free-space line on a real scan, with its allocation index.
class FreeSpaceLineTest : public ::testing::Test {
protected:
    // A fixed figure in place of the disk's real free space, so that whole lines can be compared.
    static constexpr int64_t kFree = 12300000000;

    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        // The two files differ in size so that staging one or both gives different exclusive
        // totals.
        uitest::writeFile(tree.path() + "/cache/a.bin", 64 * 1024);
        uitest::writeFile(tree.path() + "/logs/b.log", 16 * 1024);
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
        model->start(tree.path().toStdString(), std::nullopt, false, false, false);
        // The scan, its allocation index and the end of the remaining work are separate
        // conditions. The tests stage files straight away and need all three.
        ASSERT_TRUE(waitFor([&] { return model->scan() && model->allocationIndex() && !model->busy(); }));
        model->setVolumeFree(kFree, testSeam());
        view = std::make_unique<StorageFreeSpaceView>(*model);
        view->show();
    }
    // The view goes first because it refers to the model, and the workers end before the model
    // they work for is destroyed.
    void TearDown() override {
        view.reset();
        model->waitForWorkers();
        model.reset();
    }
    int64_t idOf(const std::string& name) const { return uitest::nodeID(*model, name); }
    std::string text() const { return view->line()->text().toStdString(); }
    // The expected line for a staged list. Passing an empty value gives the "Unknown" wording.
    static std::string lineWith(std::optional<int64_t> exclusive) {
        return StorageFreeSpaceView::lineText(kFree, true, exclusive).toStdString();
    }
    // Lets every job end and delivers the outcomes.
    void drain() {
        // Workers first, since their outcomes are posted by the time they end. Those are then
        // delivered, and the settle handles whatever that sets off.
        model->waitForWorkers();
        QCoreApplication::sendPostedEvents();
        settle();
    }

    QTemporaryDir tree;
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
    std::unique_ptr<StorageFreeSpaceView> view;
};

// The exclusive total is measured on the workers: the line shows a list's
// total once its outcome arrives, "Unknown" before the first, and the last
// total while a newer list is measured.
TEST_F(FreeSpaceLineTest, TheTotalArrivesFromTheWorkersAndTheLastOneStaysMeanwhile) {
    auto held = std::make_unique<test::HeldWorkers>(model->jobs());
    model->setStaged({idOf("a.bin")}, testSeam());
    // The model can also give the total directly, even while the workers are held, which supplies
    // the figure that the line must reach later.
    const auto first = model->stagedExclusiveBytes();
    ASSERT_TRUE(first);
    EXPECT_EQ(text(), lineWith(std::nullopt)) << "nothing measured yet for this scan";
    EXPECT_TRUE(view->reminder()->isVisibleTo(view.get()));
    settle();
    EXPECT_EQ(text(), lineWith(std::nullopt)) << "while the measurement waits for a worker";
    held->release();
    EXPECT_TRUE(waitFor([&] { return text() == lineWith(first); })) << text();

    held = std::make_unique<test::HeldWorkers>(model->jobs());
    model->setStaged({idOf("a.bin"), idOf("b.log")}, testSeam());
    const auto both = model->stagedExclusiveBytes();
    ASSERT_TRUE(both);
    // If the two totals were equal, the checks below could not tell the old figure from the new
    // one.
    ASSERT_NE(both, first);
    EXPECT_EQ(text(), lineWith(first)) << "the last total stays until the new one comes";
    settle(150);
    EXPECT_EQ(text(), lineWith(first));
    held->release();
    EXPECT_TRUE(waitFor([&] { return text() == lineWith(both); })) << text();

    // With nothing staged there is nothing to measure, so the line and the reminder change at
    // once, without a wait.
    model->setStaged({}, testSeam());
    EXPECT_EQ(text(), StorageFreeSpaceView::lineText(kFree, false, std::nullopt).toStdString());
    EXPECT_FALSE(view->reminder()->isVisibleTo(view.get()));
}

// A measurement overtaken by a change that settles the total at once (no
// index to measure with) is dropped when its outcome comes, though it
// measured the older list to the end.
TEST_F(FreeSpaceLineTest, AnOvertakenMeasurementIsDropped) {
    struct Case {
        const char* what;
        std::function<void()> overtake;
    };
    const Case cases[] = {
        {"the index went away", [&] { model->setAllocationIndex(nullptr, testSeam()); }},
        {"a new scan came",
         [&] { model->setScan(std::make_shared<const diskcore::ScanResult>(*model->scan()), testSeam()); }},
    };
    // Kept so that each round can put back the scan and index that the previous case replaced.
    const auto scan = model->scan();
    const auto index = model->allocationIndex();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The scan goes back before the index, because a new scan leaves the model without an
        // index to measure with. The drain then clears the outcomes of these changes before the
        // round begins.
        model->setScan(scan, testSeam());
        model->setAllocationIndex(index, testSeam());
        model->setStaged({}, testSeam());
        drain();
        test::HeldWorkers held(model->jobs());
        model->setStaged({idOf("a.bin")}, testSeam());
        settle(150);  // the measurement is started and waits for a worker
        held.release();
        model->waitForWorkers();  // measured; its outcome waits for the event loop
        // At this point the older measurement has finished but its outcome is still queued, as the
        // event loop has not run since. The drain after this change delivers it, and the line must
        // not move.
        c.overtake();
        EXPECT_EQ(text(), lineWith(std::nullopt));
        drain();
        EXPECT_EQ(text(), lineWith(std::nullopt)) << "the older list's total never comes back";
    }
}

}  // namespace
}  // namespace zizarer
