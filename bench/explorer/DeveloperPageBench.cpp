// SPDX-License-Identifier: MIT
// The developer page's first open in the main window over a home of many
// projects, offscreen unless QT_QPA_PLATFORM names another platform (xcb
// under Xvfb for the real window): the model has scanned a prepared home (every project
// with package.json, sources, node_modules and dist; every fourth a Cargo
// project with target, every third a git repository; a few package caches),
// then the window switches to the developer workspace from its event loop,
// as the sidebar does. Per round a fresh window opens the page once (the
// window keeps the page, so only a new window opens it for the first time);
// then the home is scanned again with the developer page as the scan's
// destination (the page follows the new scan's report).
//
// With --paints each step also prints how many widgets were painted, and
// the classes and object names painted most (an event filter on every
// event: the holds then include its cost).
//
// Printed per round: the longest interface-thread hold of one event (wall
// time and the thread's own processor time, and which receiver held it),
// with --stall the longest event-loop stall with its processor time, the
// lateness of a 4 ms timer, and the time until the page had built every
// part and listed the git checkouts (one git per checkout, on a worker;
// the checkouts of the prepared home are not on disk, so each git fails at
// once and the checkouts are listed as unavailable).
//
// With RESCANS the home is scanned again that many times per round, each
// printed as a step of its own (a profile of the rescans alone: one round,
// many rescans).
//
//   developer_page_bench [PROJECTS] [ROUNDS] [RESCANS]   (default 2,000 projects, 5 rounds, 1
//   rescan)
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../support/HoldMeter.h"
#include "../support/PreparedScan.h"
#include "../support/StallMeter.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "pages/common/SteppedPage.h"
#include "pages/developer/DeveloperView.h"
#include "shell/ExplorerView.h"
#include "shell/ZizarerApp.h"

namespace {

// A scan built folder by folder; finish() sets the children and sums the
// folders' sizes.
class HomeBuilder {
public:
    explicit HomeBuilder(const std::string& root) {
        m_scan.rootPath = root;
        diskcore::DiskNodeRecord node;
        node.name = root.substr(root.rfind('/') + 1);
        node.isDirectory = true;
        m_scan.append(node);
        m_children.emplace_back();
    }
    int64_t folder(int64_t parent, const std::string& name) { return add(parent, name, true, 0); }
    int64_t file(int64_t parent, const std::string& name, int64_t bytes) { return add(parent, name, false, bytes); }
    diskcore::ScanResult finish() {
        for (size_t id = m_scan.nodes.size(); id-- > 1;) {
            auto& node = m_scan.nodes[id];
            auto& parent = m_scan.nodes[static_cast<size_t>(node.parentId)];
            parent.allocatedBytes += node.allocatedBytes;
            parent.logicalBytes += node.logicalBytes;
        }
        for (size_t id = 0; id < m_children.size(); ++id) {
            if (!m_children[id].empty()) {
                m_scan.setChildren(static_cast<int64_t>(id), m_children[id]);
            }
        }
        return std::move(m_scan);
    }

private:
    int64_t add(int64_t parent, const std::string& name, bool directory, int64_t bytes) {
        diskcore::DiskNodeRecord node;
        node.id = static_cast<int64_t>(m_scan.nodes.size());
        node.parent = parent;
        node.name = name;
        node.isDirectory = directory;
        node.allocatedBytes = node.logicalBytes = bytes;
        node.modified = diskcore::Date{700'000'000.0 + static_cast<double>(node.id % 5000) * 3600.0};
        m_children[static_cast<size_t>(parent)].push_back(node.id);
        m_children.emplace_back();
        return m_scan.append(node);
    }

    diskcore::ScanResult m_scan;
    std::vector<std::vector<int64_t>> m_children;
};

diskcore::ScanResult homeOfProjects(const std::string& home, int projects) {
    HomeBuilder tree(home);
    const int64_t code = tree.folder(0, "code");
    // 20 areas of projects below ~/code.
    std::vector<int64_t> areas;
    for (int a = 0; a < 20; ++a) {
        areas.push_back(tree.folder(code, "area" + std::to_string(a)));
    }
    for (int p = 0; p < projects; ++p) {
        const int64_t project = tree.folder(areas[static_cast<size_t>(p % 20)], "project" + std::to_string(p));
        const int64_t scale = 1 + (p * 7919) % 97;
        tree.file(project, "package.json", 4096);
        tree.file(project, "package-lock.json", 8192);
        const int64_t src = tree.folder(project, "src");
        tree.file(src, "index.js", 4096);
        const int64_t modules = tree.folder(project, "node_modules");
        for (int m = 0; m < 3; ++m) {
            const int64_t package = tree.folder(modules, "pkg" + std::to_string(m));
            tree.file(package, "index.js", 4096 * scale * (m + 1));
        }
        const int64_t dist = tree.folder(project, "dist");
        tree.file(dist, "bundle.js", 4096 * scale * 2);
        if (p % 4 == 0) {
            tree.file(project, "Cargo.toml", 4096);
            const int64_t target = tree.folder(project, "target");
            const int64_t debug = tree.folder(target, "debug");
            tree.file(debug, "app", 4096 * scale * 5);
        }
        if (p % 3 == 0) {
            const int64_t git = tree.folder(project, ".git");
            const int64_t objects = tree.folder(git, "objects");
            tree.file(objects, "pack", 4096 * scale);
        }
    }
    // The package caches of the home.
    const int64_t cache = tree.folder(0, ".cache");
    for (const char* tool : {"pip", "yarn", "go-build"}) {
        const int64_t folder = tree.folder(cache, tool);
        for (int f = 0; f < 50; ++f) {
            tree.file(folder, "entry" + std::to_string(f), 4096 * (1 + f));
        }
    }
    const int64_t npm = tree.folder(0, ".npm");
    const int64_t cacache = tree.folder(npm, "_cacache");
    for (int f = 0; f < 50; ++f) {
        tree.file(cacache, "blob" + std::to_string(f), 8192 * (1 + f));
    }
    return tree.finish();
}

void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool spinUntil(const std::function<bool()>& done, int limitMilliseconds) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMilliseconds) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

using BenchApplication = HoldTiming<QApplication>;

// Counts the paint events of the widgets of every window, by class and
// object name.
class PaintCount : public QObject {
public:
    PaintCount() { qApp->installEventFilter(this); }
    ~PaintCount() override { qApp->removeEventFilter(this); }
    void reset() { m_painted.clear(); }
    void print() const {
        int total = 0;
        std::vector<std::pair<int, std::string>> most;
        for (const auto& [what, count] : m_painted) {
            total += count;
            most.emplace_back(count, what);
        }
        std::sort(most.rbegin(), most.rend());
        std::printf("    %d widgets painted;", total);
        for (size_t i = 0; i < most.size() && i < 8; ++i) {
            std::printf(" %s %d", most[i].second.c_str(), most[i].first);
        }
        std::printf("\n");
    }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        if (event->type() == QEvent::Paint && target->isWidgetType()) {
            ++m_painted[std::string(target->metaObject()->className()) + "/" +
                        target->objectName().toStdString()];
        }
        return false;
    }

private:
    std::map<std::string, int> m_painted;
};

struct Meters {
    BenchApplication& app;
    StallMeter* stall = nullptr;
    LatenessMeter* lateness = nullptr;
    PaintCount* paints = nullptr;
    void reset() {
        app.reset();
        if (stall) stall->reset();
        if (lateness) lateness->reset();
        if (paints)
            paints->reset();
    }
    void print(const char* step, double untilDone) const {
        std::printf("%-34s longest event %6.2f ms (%6.2f ms on the processor, %s)", step,
                    app.longestWallMilliseconds(), app.longestCpuMilliseconds(), app.longestWhat().c_str());
        if (stall) {
            std::printf("; longest stall %6.2f ms (%6.2f ms on the processor)", stall->longestMilliseconds(),
                        stall->longestCpuMilliseconds());
        }
        if (lateness) {
            std::printf("; 4 ms timer late by %6.2f ms", lateness->worstMilliseconds());
        }
        std::printf("; done after %.0f ms\n", untilDone);
        if (paints) {
            paints->print();
        }
    }
};

zizarer::DeveloperView* developerPage(QWidget* window) {
    return window->findChild<zizarer::DeveloperView*>();
}

// Whether the page has built every part and its git worktree section has
// listed the scan's checkouts (the section looks them up with one git
// each, on a worker, and lists them when all have answered).
bool pageSettled(QWidget* window) {
    auto* page = developerPage(window);
    if (!page || !page->isComplete()) {
        return false;
    }
    auto* section = page->findChild<QWidget*>(QStringLiteral("git-worktrees"));
    if (!section) {
        return false;
    }
    for (auto* spinner : section->findChildren<QProgressBar*>()) {
        if (spinner->isVisibleTo(section)) {
            return false;
        }
    }
    return true;
}

void waitForPage(QWidget* window) {
    if (!spinUntil([&] { return pageSettled(window); }, 60000)) {
        auto* page = developerPage(window);
        auto* section = page ? page->findChild<QWidget*>(QStringLiteral("git-worktrees")) : nullptr;
        std::printf("the page did not settle within a minute: %s, %s, %s\n", page ? "shown" : "not shown",
                    page && page->isComplete() ? "complete" : "not complete",
                    section ? "its git section still looking" : "no git section");
    }
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: developer_page_bench [PROJECTS] [ROUNDS] [RESCANS] [--stall] [--paints]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "--stall --paints")) {
        return *exit;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::vector<std::string> numbers;
    bool withStallMeter = false;
    bool withPaints = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--stall") {
            withStallMeter = true;
        } else if (std::string(argv[i]) == "--paints") {
            withPaints = true;
        } else {
            numbers.emplace_back(argv[i]);
        }
    }
    diskcore::cli::Values values(argv[0]);
    const int projects =
        numbers.size() > 0 ? static_cast<int>(values.whole("PROJECTS", numbers[0], 1, 10'000'000)) : 2000;
    const int rounds = numbers.size() > 1 ? static_cast<int>(values.whole("ROUNDS", numbers[1], 1, 100'000)) : 5;
    const int rescans =
        numbers.size() > 2 ? static_cast<int>(values.whole("RESCANS", numbers[2], 1, 100'000)) : 1;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    // Offscreen unless told otherwise (QT_QPA_PLATFORM=xcb under Xvfb for
    // the real window's paint and put).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    BenchApplication app(argc, argv);

    // The home is an empty folder on disk (the page's own searches find
    // nothing there); its scan is the prepared one.
    QTemporaryDir homeFolder;
    const std::string home = homeFolder.path().toStdString();
    auto prepared = std::make_shared<const diskcore::ScanResult>(homeOfProjects(home, projects));
    auto services = servicesScanning(prepared);
    services.home = home;
    zizarer::HeadlessPlatform platform;
    zizarer::ExplorerModel model(std::move(services), platform);
    const auto scanHome = [&] {
        model.start(home, zizarer::Workspace::explore, false, false, false);
        spinUntil([&] { return model.scan() && !model.isScanning() && !model.busy(); }, 600000);
    };
    scanHome();
    std::printf("home of %d projects: %zu nodes, %zu developer projects in the report\n", projects,
                model.scan()->nodes.size(),
                model.developerReport().report() ? model.developerReport().report()->projects.size() : size_t{0});

    // The stall meter's zero-interval timer keeps the loop busy (a core of
    // its own); it runs only when asked.
    std::unique_ptr<StallMeter> stall;
    if (withStallMeter) {
        stall = std::make_unique<StallMeter>();
    }
    LatenessMeter lateness;
    std::unique_ptr<PaintCount> paints;
    if (withPaints) {
        paints = std::make_unique<PaintCount>();
    }
    Meters meters{app, stall.get(), &lateness, paints.get()};
    for (int round = 0; round < rounds; ++round) {
        model.setWorkspace(zizarer::Workspace::explore);
        auto window = std::make_unique<zizarer::MainWindow>(model);
        window->view()->setLaunchArguments({QStringLiteral("developer_page_bench")});
        window->resize(1280, 860);
        window->show();
        spin(300);

        meters.reset();
        QElapsedTimer clock;
        clock.start();
        QTimer::singleShot(0, [&model] { model.setWorkspace(zizarer::Workspace::developer); });
        waitForPage(window.get());
        const double built = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        spin(300);
        meters.print("first open of the developer page", built);

        for (int rescan = 0; rescan < rescans; ++rescan) {
            meters.reset();
            clock.restart();
            QTimer::singleShot(
                0, [&] { model.start(home, zizarer::Workspace::developer, false, false, false); });
            spinUntil([&] { return model.isScanning() || model.busy(); }, 5000);
            spinUntil([&] { return !model.isScanning() && !model.busy(); }, 600000);
            spin(50);
            waitForPage(window.get());
            const double rescanned = static_cast<double>(clock.nsecsElapsed()) / 1e6;
            spin(300);
            meters.print("a new scan onto the page", rescanned);
        }
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        spin(100);
    }
    model.waitForWorkers();
    return 0;
}
