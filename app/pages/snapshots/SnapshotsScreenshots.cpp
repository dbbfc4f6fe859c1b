// SPDX-License-Identifier: MIT
#include "pages/snapshots/SnapshotsScreenshots.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include "model/FeatureHost.h"
#include "model/findFiles/SeekfoldEngine.h"
#include "model/schedule/ScanScheduleModel.h"
#include "pages/common/StorageTheme.h"
#include "pages/findFiles/FilenameSearchView.h"
#include "pages/schedule/ScanScheduleSettingsView.h"
#include "pages/snapshots/SavedHistoryView.h"
#include "pages/snapshots/ScanComparisonView.h"

namespace zizarer {
namespace {

// Runs the event loop for at least the given time, so posted events, layouts and timers get their
// turn. The do-while guarantees one pass even for 0 ms.
void settle(int milliseconds = 80) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (timer.elapsed() < milliseconds);
}

// Polls about every 20 ms while handling events, since the awaited work reports through the event
// loop. The condition is tested once more at the end, so one that came true during the last pass
// counts. The callers here ignore a timeout and carry on.
bool waitFor(const std::function<bool()>& done, int milliseconds = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < milliseconds) {
        settle(20);
    }
    return done();
}

// Settles first so that pending layout and painting are in the picture. False when the image could
// not be written.
bool shot(QWidget* widget, const QDir& out, const QString& name) {
    settle();
    return widget->grab().save(out.filePath(name + QStringLiteral(".png")), "PNG");
}

void write(const QString& path, int bytes) {
    // Opening a file does not create its folders, so the path is made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        // WriteOnly truncates an existing file, so writing the same name again replaces its size,
        // which gives later scans something to differ in.
        file.write(QByteArray(bytes, 'x'));
    }
}

// A small project tree to search and to save.
void makeFixture(const QString& root, int variant) {
    const char* names[] = {"reports/quarterly-report-2024.pdf", "reports/quarterly-report-2025.pdf",
                           "reports/annual report draft.docx", "photos/trip/report-cover.jpg",
                           "code/src/report_builder.cpp",      "code/src/report_builder.h",
                           "code/build/report.o",              "notes/meeting.txt",
                           "notes/todo.md",                     "music/album/track01.flac"};
    int i = 0;
    for (const char* name : names) {
        ++i;
        // The variant changes sizes by position: in variant 1, file 2 grows from 40,000 to 54,000
        // bytes, while file 3 stays at 60,000 because 3 % 3 is 0. A comparison thus finds both
        // changed and unchanged files.
        write(root + QLatin1Char('/') + QString::fromLatin1(name), 20'000 * i + variant * 7'000 * (i % 3));
    }
    // Variant 0 adds no photos, variant 1 adds 12 and variant 2 adds 24, the first 12 of them the
    // same as before. Numbers are padded to four digits, as in IMG_0007.jpg.
    for (int n = 0; n < variant * 12; ++n) {
        write(root + QStringLiteral("/photos/new/IMG_%1.jpg").arg(n, 4, 10, QLatin1Char('0')), 150'000 + n * 1000);
    }
}

// The workspace page inside the window once the model publishes it.
template <typename Page>
Page* shownPage(QWidget& window) {
    // The window builds its page in answer to the model, so events are handled before looking.
    // Hidden pages of the same type are passed over.
    settle();
    for (Page* page : window.findChildren<Page*>()) {
        if (page->isVisible()) {
            return page;
        }
    }
    return nullptr;
}

void scanFolder(FeatureHost& model, const QString& path) {
    model.start(path.toStdString(), Workspace::explore, false, false, false);
    // Waits for the scan and for the model's other work, since the steps that follow read the
    // finished scan.
    waitFor([&] { return !model.isScanning() && !model.busy(); }, 120000);
    settle(200);
}

}  // namespace

bool saveSearchAndHistoryStates(QWidget& window, FeatureHost& model, const QDir& out,
                                const std::function<void()>& refresh) {
    // Every step adds its outcome with &=, which still runs the right-hand side, so one failed
    // image does not keep the others from being made.
    bool ok = true;
    QTemporaryDir fixture;
    const QString root = fixture.path() + QStringLiteral("/Projects");
    makeFixture(root, 0);
    model.setShowWelcome(false);

    // History before anything is saved.
    model.setWorkspace(Workspace::snapshots);
    // This picture must come before the first scan: finished scans are saved automatically, and
    // the list would no longer be empty.
    refresh();
    waitFor([&] { return !model.snapshotHistoryLoading(); });
    ok &= shot(&window, out, QStringLiteral("Snapshots-empty"));

    // Find Files on the fixture.
    scanFolder(model, root);
    model.setShowWelcome(false);
    model.setWorkspace(Workspace::findFiles);
    refresh();
    if (auto* page = shownPage<FilenameSearchView>(window)) {
        ok &= shot(&window, out, QStringLiteral("Find Files-start"));
        page->searchField()->setText(QStringLiteral("report"));
        waitFor([&] { return page->resultState() == FilenameSearchView::ResultState::list; });
        ok &= shot(&window, out, QStringLiteral("Find Files-results"));
        page->searchField()->setText(QStringLiteral("report grep:invoice"));
        waitFor([&] { return page->resultState() == FilenameSearchView::ResultState::failure; });
        ok &= shot(&window, out, QStringLiteral("Find Files-failure"));
        page->searchField()->clear();
    } else {
        ok = false;
    }

    // 25 saved scans: the fixture scanned again after changes, and other
    // folders saved before.
    const std::string history = model.snapshotDirectory();
    // Read once, so all the saved dates are offsets from the same moment.
    const double now = diskcore::Date::now().secondsSinceReferenceDate;
    // With the four automatic saves of the fixture's scans: 25 in all.
    for (int i = 0; i < 18; ++i) {
        auto scan = model.scan();
        if (!scan) {
            break;
        }
        diskcore::ScanResult copy = *scan;
        // The copies share one tree and differ in root and date. The folders run from 2003 to
        // 2020.
        copy.rootPath = QStringLiteral("%1/Archive/%2").arg(QDir::homePath()).arg(2003 + i).toStdString();
        // From 40 days ago for the first copy to 23 days ago for the last, all older than the
        // fixture's own saves.
        copy.started = diskcore::Date{now - 86'400.0 * (40 - i)};
        try {
            SnapshotHistoryStore::save(copy, history, copy.started, false);
        } catch (const std::exception&) {
            ok = false;
        }
    }
    // One scan at the start and three here give the four automatic saves; with the 18 copies above
    // and the three explicit saves below, that makes 25.
    for (int variant = 0; variant < 3; ++variant) {
        makeFixture(root, variant);
        scanFolder(model, root);
        if (auto scan = model.scan()) {
            try {
                // The three variants are dated 6, 4 and 2 hours back, so they have distinct times
                // in the order of their changes.
                SnapshotHistoryStore::save(*scan, history, diskcore::Date{now - 7200.0 * (3 - variant)}, true);
            } catch (const std::exception&) {
                ok = false;
            }
        }
    }
    model.setShowWelcome(false);
    model.setWorkspace(Workspace::snapshots);
    refresh();
    if (auto* page = shownPage<SavedHistoryView>(window)) {
        waitFor([&] { return !model.snapshotHistoryLoading() && model.savedSnapshots().size() >= 25; });
        settle(200);
        ok &= shot(&window, out, QStringLiteral("Snapshots-list"));
        const auto& saved = model.savedSnapshots();
        if (!saved.empty()) {
            page->select(saved.front().id);
            settle(200);
            if (auto* detail = page->findChild<ScanComparisonView*>()) {
                auto& comparison = detail->comparison();
                if (!comparison.candidates().empty()) {
                    comparison.setBeforeID(comparison.candidates().back()->id);
                    // The comparison runs in the background; the rows exist once loading has ended
                    // and a value is there.
                    waitFor([&] { return !comparison.result().loading && comparison.result().value; });
                }
            }
            // Show the comparison rows, not only the top of the detail.
            if (auto* scroll = page->findChild<QScrollArea*>()) {
                if (auto* rows = page->findChild<ScanComparisonView*>()) {
                    // The comparison has just changed the page's height, so the layout must settle
                    // before positions are read.
                    settle();
                    scroll->ensureWidgetVisible(rows, 0, 0);
                    // Puts the top of the comparison panel 24 pixels below the top of the view,
                    // measured in the scrolled widget's coordinates.
                    scroll->verticalScrollBar()->setValue(rows->mapTo(scroll->widget(), QPoint(0, 0)).y() - 24);
                }
            }
            ok &= shot(&window, out, QStringLiteral("Snapshots-detail"));
        }
    } else {
        ok = false;
    }

    // The Recurring Scans tab on its own, with this folder approved.
    {
        ScanScheduleModel& schedule = model.feature<ScanScheduleModel>();
        // The folder comes from the current scan, so this block relies on the scans made above.
        schedule.approveCurrentFolder();
        schedule.setInterval(ScanScheduleInterval::fifteenMinutes);
        schedule.setEnabled(true);
        schedule.setRequireIdle(true);
        ScanScheduleSettingsView tab(model);
        tab.resize(620, 760);
        // The tab has no parent here, so it gets the theme directly.
        StorageTheme::apply(&tab);
        tab.show();
        ok &= shot(&tab, out, QStringLiteral("Recurring Scans"));
        // Undoes the schedule once the picture is taken, so no recurring scan stays enabled for
        // the temporary folder.
        schedule.setEnabled(false);
        schedule.forgetFolder();
    }
    return ok;
}

ScreenshotState snapshotsScreenshots() {
    return {1500, [](const ScreenshotScene& scene) {
                return saveSearchAndHistoryStates(scene.window, scene.host, scene.out, scene.refresh);
            }};
}

}  // namespace zizarer
