// SPDX-License-Identifier: MIT
// The longest stall of the interface thread while the Mac Controls screen
// opens over N autostart entries (half the owner's, half the system's),
// refreshes and switches one, and while its storage scan reads M cache
// files: first with the model alone (the engine half), then with the
// screen shown; beside them the engine's reads timed on their own and each
// page's whole rebuild timed on the interface thread. Everything lives in a
// temporary home. Open lasts until the page shown has built its last rows;
// each step is measured from the turn before its own call, so the call and
// the turn it queues are in the measured gaps.
//
//   mactools_screen_bench [--entries 500] [--files 200000]
#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "../support/StallMeter.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "mactools/BackgroundItems.h"
#include "mactools/LinuxMacPlatform.h"
#include "mactools/Storage.h"
#include "model/macControls/MacToolsSession.h"
#include "pages/common/StorageTheme.h"
#include "pages/macControls/BackgroundItemsPage.h"
#include "pages/macControls/MacControlsPages.h"
#include "pages/macControls/MacControlsView.h"

namespace {

using zizarer::maccontrols::Page;

// The pages the view built since the count was last reset, seen between
// turns of the event loop (so at least this many).
QWidget* g_view = nullptr;
QPointer<QWidget> g_page;
int g_rebuilds = 0;

void notePage() {
    auto* page = g_view ? g_view->findChild<QWidget*>(QStringLiteral("macControlsPage")) : nullptr;
    if (page && page != g_page) {
        ++g_rebuilds;
        g_page = page;
    }
}

// Whether the page the view shows has run all of its build steps.
bool pageComplete() {
    notePage();
    auto* stepped = zizarer::steppedPage(g_page);
    return !stepped || stepped->isComplete();
}

bool waitFor(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 600000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        notePage();
    }
    return done();
}

// Resets the meter and waits for its first turn, so that what is done
// next (a step's own call, the turn it queues) falls in a measured gap.
void restart(StallMeter& meter) {
    meter.reset();
    while (!meter.started()) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// "longest stall X ms (Y ms on the processor)" of the meter.
std::string stall(const StallMeter& meter) {
    char text[96];
    std::snprintf(text, sizeof text, "longest stall %.1f ms (%.1f ms on the processor)", meter.longestMilliseconds(),
                  meter.longestCpuMilliseconds());
    return text;
}

// The median of `rounds` timings of `work`, in milliseconds.
double medianMilliseconds(int rounds, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        times.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void layOut(const std::string& root, int entries, int files) {
    for (const auto& [name, folder] :
         {std::pair{"HOME", "/home"}, std::pair{"XDG_CONFIG_HOME", "/config"}, std::pair{"XDG_CONFIG_DIRS", "/xdg"},
          std::pair{"XDG_CACHE_HOME", "/cache"}, std::pair{"XDG_DATA_HOME", "/data"}}) {
        std::filesystem::create_directories(root + folder);
        ::setenv(name, (root + folder).c_str(), 1);
    }
    ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
    for (const char* folder : {"/config/autostart", "/xdg/autostart"}) std::filesystem::create_directories(root + folder);
    for (int i = 0; i < entries; ++i) {
        const bool own = i % 2 == 0;
        std::ofstream(root + (own ? "/config/autostart/entry-" : "/xdg/autostart/system-") + std::to_string(i) + ".desktop")
            << "[Desktop Entry]\nType=Application\nName=Helper " << i << "\nExec=/usr/bin/helper-" << i
            << " --tray %U\nOnlyShowIn=GNOME;KDE;\nX-GNOME-Autostart-Phase=Applications\n";
    }
    const int perFolder = 500;
    for (int i = 0; i < files; ++i) {
        const std::string folder = root + "/cache/app-" + std::to_string(i / perFolder);
        if (i % perFolder == 0) std::filesystem::create_directories(folder);
        std::ofstream(folder + "/f" + std::to_string(i % perFolder)) << "x";
    }
}

// Each page's whole rebuild on the interface thread, and the Background
// Items page's parts.
void timeRebuilds(zizarer::maccontrols::MacControlsView& view, zizarer::maccontrols::AppModel& model) {
    auto rebuild = [&](Page page) {
        model.setPage(page);
        view.refreshNow();
        return medianMilliseconds(5, [&] {
            model.setPage(page);  // marks the page dirty, as every model change does
            view.refreshNow();
        });
    };
    // The same items again: the rows follow the model in place.
    std::printf("rebuild of the Background Items page (%zu rows), the same items: %.1f ms\n",
                model.background().size(), rebuild(Page::of(Page::Kind::background)));
    // Its parts: building the widgets, deleting them (laying out and
    // polishing in the view is the rest of the rebuild).
    std::set<std::string> expanded;
    zizarer::maccontrols::PageContext context{model, [](auto&&...) {}, expanded, [] {}};
    std::vector<double> build, remove;
    qsizetype widgets = 0, objects = 0;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer part;
        part.start();
        QWidget* page = zizarer::maccontrols::backgroundPage(context);
        build.push_back(static_cast<double>(part.nsecsElapsed()) / 1e6);
        widgets = page->findChildren<QWidget*>().size();
        objects = page->findChildren<QObject*>().size();
        part.restart();
        delete page;
        remove.push_back(static_cast<double>(part.nsecsElapsed()) / 1e6);
    }
    std::sort(build.begin(), build.end());
    std::sort(remove.begin(), remove.end());
    std::printf("  of which backgroundPage() building the rows: %.1f ms, deleting them: %.1f ms (%lld widgets, "
                "%lld objects)\n",
                build[2], remove[2], static_cast<long long>(widgets), static_cast<long long>(objects));
    // Built in steps as the screen shows it: the page with its first rows
    // (what the first paint shows), and each later step.
    std::vector<double> first, later;
    for (int i = 0; i < 5; ++i) {
        QElapsedTimer part;
        part.start();
        std::unique_ptr<zizarer::SteppedPage> page;
        {
            const zizarer::SteppedPage::ShowingScope showing;
            page.reset(static_cast<zizarer::SteppedPage*>(zizarer::maccontrols::backgroundPage(context)));
        }
        first.push_back(static_cast<double>(part.nsecsElapsed()) / 1e6);
        double longest = 0;
        while (!page->isComplete()) {
            part.restart();
            page->buildNextStep();
            longest = std::max(longest, static_cast<double>(part.nsecsElapsed()) / 1e6);
        }
        later.push_back(longest);
    }
    std::sort(first.begin(), first.end());
    std::sort(later.begin(), later.end());
    std::printf("  built in steps of %zu rows: the page with its first rows %.1f ms, the longest later step %.1f ms\n",
                zizarer::maccontrols::BackgroundItemsPage::kRowsPerStep, first[2], later[2]);
    // The engine's share of building the rows: the values each row shows.
    size_t shown = 0;
    const double values = medianMilliseconds(5, [&] {
        for (const auto& item : model.background()) {
            shown += item.owner().size() + item.warning().value_or("").size() + item.id().size();
            shown += model.backgroundOff().count(item.id());
        }
    });
    std::printf("  of which the engine's row values (owner, warning, id, switch): %.2f ms (%zu bytes)\n", values,
                shown);
    std::printf("rebuild of the Overview page: %.1f ms\n", rebuild(Page::of(Page::Kind::overview)));
    std::printf("rebuild of the Undo page: %.1f ms\n", rebuild(Page::of(Page::Kind::changes)));
    std::printf("rebuild of the Storage page (%zu candidates): %.1f ms\n", model.storage().size(),
                rebuild(Page::of(Page::Kind::storage)));
}

// One road of steps over the model, each timed on its own: the longest
// stall, the time until done, the change notices and page rebuilds seen.
struct Road {
    StallMeter& meter;
    zizarer::maccontrols::AppModel& model;
    const char* who;
    int changes = 0;  // the model's change notices, to wait for a load's publication

    bool settled() const { return model.loaded() && !model.loadingModels() && !model.reading() && !model.isBusy(); }

    void step(const std::string& name, const std::function<void()>& act, const std::function<bool()>& done) {
        restart(meter);
        g_rebuilds = 0;
        const int before = changes;
        QElapsedTimer clock;
        clock.start();
        act();
        waitFor([&] { return changes > before && done(); });
        QApplication::processEvents();
        notePage();
        std::printf("%s, %s: %s (%.0f ms in all, %d change notices, %d page rebuilds seen)\n", who, name.c_str(),
                    stall(meter).c_str(), static_cast<double>(clock.elapsed()), changes - before, g_rebuilds);
    }
};

// The screen's road: open, the page's Reload, the screen's Refresh, one
// switch off and on again, the storage scan, each with its longest stall.
// Without the view only the model and the engine work it starts run, so
// those stalls are the engine half's alone.
void drive(StallMeter& meter, bool withView, int entries, int files) {
    QApplication::processEvents();
    restart(meter);
    g_rebuilds = 0;
    g_page = nullptr;
    QElapsedTimer clock;
    clock.start();
    zizarer::MacToolsSession session;  // reads the system at once
    Road road{meter, session.model(), withView ? "screen" : "model alone"};
    auto& model = road.model;
    QObject::connect(&model, &zizarer::maccontrols::AppModel::changed, [&road] { ++road.changes; });
    model.setPage(Page::of(Page::Kind::background));
    std::optional<zizarer::maccontrols::MacControlsView> view;
    if (withView) {
        view.emplace(session, [] { return true; });
        g_view = &*view;
        zizarer::StorageTheme::apply(&*view);
        view->resize(1000, 800);
        view->show();
    }
    // Open ends once the model has settled and the page shown has built
    // its last rows (they come a step per turn after its first paint).
    waitFor([&] { return road.settled() && pageComplete(); });
    QApplication::processEvents();
    notePage();
    std::printf("%s, open with %d autostart entries: %s (listed %zu, %.0f ms until shown, %d page builds seen)\n",
                road.who, entries, stall(meter).c_str(), model.background().size(),
                static_cast<double>(clock.elapsed()), g_rebuilds);

    auto settled = [&road] { return road.settled(); };
    road.step("reload of the background items", [&] { model.loadBackground(); }, settled);
    road.step("refresh of the whole screen", [&] { model.reload(false); }, settled);
    // One switch off and on again, as the confirmation's action does; done
    // once the re-read that follows it is published.
    const auto item = model.background().back();
    for (bool off : {true, false}) {
        road.step("switching " + item.label + (off ? " off" : " on"), [&] { model.setBackground(item, off); },
                  settled);
    }
    // Another page of the screen opened from the 500 rows: done once the
    // new page shows and the old one is gone.
    road.step("the Storage page opened from Background Items", [&] { model.setPage(Page::of(Page::Kind::storage)); },
              [&] {
                  return !view || (pageComplete() && view->findChildren<zizarer::maccontrols::BackgroundItemsPage*>().isEmpty());
              });
    road.step("storage scan of " + std::to_string(files) + " cache files", [&] { model.scan(); },
              [&] { return model.scanned() && !model.scanning(); });
    if (view) timeRebuilds(*view, model);
    g_view = nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine = "usage: mactools_screen_bench [--entries N] [--files N]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "--entries= --files=")) {
        return *exit;
    }
    int entries = 500;
    int files = 200000;
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string flag = argv[i];
        if (flag == "--entries") entries = static_cast<int>(values.whole("--entries", argv[i + 1], 0, 10'000'000));
        if (flag == "--files") files = static_cast<int>(values.whole("--files", argv[i + 1], 0, 100'000'000));
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    QTemporaryDir home;
    layOut(home.path().toStdString(), entries, files);

    // The engine's reads alone (they run on the model's worker).
    {
        mactools::LinuxMacPlatform platform;
        mactools::Engine engine(platform);
        mactools::BackgroundItems items(engine);
        size_t listed = 0;
        const double read = medianMilliseconds(5, [&] {
            listed = items.scan().size();
            items.disabled("gui/" + std::to_string(platform.uid()));
        });
        std::printf("engine: %zu autostart entries listed with their switches in %.1f ms (median of 5)\n", listed,
                    read);
        QElapsedTimer clock;
        clock.start();
        auto candidates = mactools::Storage(platform).scan(true);
        std::printf("engine: storage scan of %d cache files in %.0f ms (%zu candidates)\n", files,
                    static_cast<double>(clock.elapsed()), candidates.size());
    }

    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // The application themes its window (registering the kit's fonts, once
    // per process) at its start, before any screen opens.
    {
        QWidget window;
        zizarer::StorageTheme::apply(&window);
    }
    StallMeter meter;
    drive(meter, false, entries, files);
    drive(meter, true, entries, files);
    return 0;
}
