// SPDX-License-Identifier: MIT
// How long the interface thread is held by the Processes page, offscreen at
// 1200 × 800: the runtime model is fed SAMPLES made-up samples of PROCESSES
// processes (parent trees, application folders, changing CPU and memory)
// through a replaying sampler, and for each presentation every refresh is
// followed until it is painted. "worst" is the longest single hold of the
// interface thread (the longest gap between two turns of the event loop)
// over a refresh, "median" its median, and "painted" the longest time from
// the model publishing a sample to the end of the page's first paint after
// it (the rebuild is queued before that paint); then the
// same for a search keystroke, a sort change and a grouping change, over a
// full history. "groups" is the list under the parent-tree grouping.
//
//   processes_page_bench [--processes N] [--samples N]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "../support/StallMeter.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "model/ExplorerPlatform.h"
#include "model/processes/RuntimeModel.h"
#include "pages/common/StorageTheme.h"
#include "pages/processes/ProcessesView.h"

using namespace zizarer;

namespace {

// Hands out the prepared samples in turn (the last one again at the end).
class ReplaySampler final : public RuntimeSampling {
public:
    explicit ReplaySampler(std::vector<diskcore::RuntimeSnapshot> samples) : m_samples(std::move(samples)) {}
    diskcore::RuntimeSnapshot sample() override {
        std::lock_guard lock(m_mutex);
        ++count;
        const size_t index = std::min(m_next++, m_samples.size() - 1);
        return m_samples[index];
    }
    void reset() override {}
    std::atomic<int> count{0};

private:
    std::mutex m_mutex;
    std::vector<diskcore::RuntimeSnapshot> m_samples;
    size_t m_next = 0;
};

class StillClock final : public RuntimeClock {
public:
    std::unique_ptr<RuntimeAlarm> after(double, std::function<void()>) override {
        return std::make_unique<RuntimeAlarm>();
    }
    double uptime() const override { return 0; }
};

std::vector<diskcore::RuntimeSnapshot> makeSamples(int processes, int samples) {
    std::mt19937 random(7);
    const char* apps[] = {"/usr/lib/firefox/firefox", "/usr/bin/python3", "/opt/Code/code", "/usr/bin/bash",
                          "/home/me/.local/bin/tool", "/usr/lib/chromium/chromium", "/usr/bin/node"};
    std::vector<diskcore::RuntimeProcess> base;
    for (int i = 0; i < processes; ++i) {
        diskcore::RuntimeProcess p;
        p.id = {1000 + i, 1'700'000'000'000'000ull + static_cast<uint64_t>(i) * 1000};
        p.parentPID = i < 50 ? 1 : 1000 + static_cast<int>(random() % 50);
        p.uid = 1000;
        const char* path = apps[random() % 7];
        p.executablePath = std::string(path);
        p.name = std::string(std::strrchr(path, '/') + 1) + "-" + std::to_string(i % 97);
        base.push_back(p);
    }
    std::vector<diskcore::RuntimeSnapshot> out;
    for (int s = 0; s < samples; ++s) {
        diskcore::RuntimeSnapshot snapshot;
        snapshot.timestamp = diskcore::Date::now().addingSeconds(s * 2.0);
        snapshot.logicalCoreCount = 8;
        snapshot.cpuPercent = 20 + static_cast<double>(random() % 300) / 10;
        snapshot.memory = diskcore::RuntimeMemory{16'000'000'000, 6'000'000'000, 3'000'000'000, 1'000'000'000, 0,
                                                  2'000'000'000, 500'000'000};
        snapshot.processes = base;
        for (auto& p : snapshot.processes) {
            p.residentBytes = 1'000'000 + static_cast<uint64_t>(random() % 400'000'000);
            if (s > 0) {
                p.cpuPercent = static_cast<double>(random() % 1000) / 20.0;
            }
        }
        out.push_back(std::move(snapshot));
    }
    return out;
}

// Notes when the page first finished painting after `arm()`: a paint of one
// of its widgets posts a note that runs once the paint is done.
class PaintClock final : public QObject {
public:
    explicit PaintClock(QWidget& page) : m_page(page) {
        m_clock.start();
        qApp->installEventFilter(this);
    }
    qint64 now() const { return m_clock.nsecsElapsed(); }
    void arm() { m_firstPainted = 0; }
    qint64 firstPainted() const { return m_firstPainted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            (watched == &m_page || m_page.isAncestorOf(static_cast<QWidget*>(watched)))) {
            QTimer::singleShot(0, this, [this] {
                if (m_firstPainted == 0) {
                    m_firstPainted = now();
                }
            });
        }
        return false;
    }

private:
    QWidget& m_page;
    QElapsedTimer m_clock;
    qint64 m_firstPainted = 0;
};

void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs `change`, waits for `signal`, lets the page rebuild and paint, and
// returns the longest hold of the interface thread meanwhile.
struct Hold {
    double worst = 0;    // the longest hold of the interface thread
    double painted = 0;  // from the signal to the last paint
};

template <typename Signal>
Hold measure(RuntimeModel& model, StallMeter& meter, PaintClock& paints, Signal signal,
             const std::function<void()>& change) {
    QEventLoop loop;
    qint64 published = 0;
    auto connection = QObject::connect(&model, signal, &loop, [&] {
        published = paints.now();
        paints.arm();
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    spin(5);
    meter.reset();
    change();
    loop.exec();
    QObject::disconnect(connection);
    spin(40);  // the coalesced rebuild and the paint
    const qint64 painted = paints.firstPainted();
    return {meter.longestMilliseconds(), painted > published ? static_cast<double>(painted - published) / 1e6 : 0};
}

struct Figures {
    double median = 0;
    double worst = 0;
    double painted = 0;
};

Figures summarise(const std::vector<Hold>& holds) {
    std::vector<double> values;
    double painted = 0;
    for (const Hold& hold : holds) {
        values.push_back(hold.worst);
        painted = std::max(painted, hold.painted);
    }
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.back(), painted};
}

void print(const char* what, const Figures& f) {
    std::printf("%-22s median %6.2f ms  worst %6.2f ms  painted %6.2f ms\n", what, f.median, f.worst, f.painted);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: processes_page_bench [--processes N] [--samples N]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "--processes= --samples=")) {
        return *exit;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int processes = 2000;
    int samples = 120;
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--processes") == 0) {
            processes = static_cast<int>(values.whole("--processes", argv[i + 1], 1, 10'000'000));
        } else if (std::strcmp(argv[i], "--samples") == 0) {
            samples = static_cast<int>(values.whole("--samples", argv[i + 1], 1, 10'000'000));
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    QApplication app(argc, argv);
    QTemporaryDir folder;
    diskcore::DefaultsStore defaults(folder.filePath("defaults.json").toStdString());
    auto sampler = std::make_shared<ReplaySampler>(makeSamples(processes, samples * 5));
    RuntimeServices services;
    services.sampler = sampler;
    services.sendSignal = [](const diskcore::RuntimeProcess&, bool) {};
    services.driveMonitor = std::make_shared<diskcore::DriveMonitor>(std::nullopt, [] {
        return std::vector<diskcore::DriveCapacity>{};
    });
    services.readCapacities = [] { return std::vector<diskcore::DriveCapacity>{}; };
    services.clock = std::make_shared<StillClock>();
    services.defaults = &defaults;
    RuntimeModel model(std::move(services));
    HeadlessPlatform platform;
    ProcessesView page(model, platform);
    StorageTheme::apply(&page);
    page.resize(1200, 800);
    page.show();
    spin(200);
    StallMeter meter;
    PaintClock paints(page);

    // Hidden, the page costs no samples.
    page.hide();
    spin(100);
    const int hiddenBefore = sampler->count;
    spin(300);
    std::printf("hidden: %d samples taken while hidden\n", sampler->count - hiddenBefore);
    page.show();
    spin(100);

    std::printf("processes %d, samples %d per presentation, 1200 x 800 offscreen\n", processes, samples);
    using diskcore::RuntimeProcessGrouping;
    const struct {
        RuntimePresentation presentation;
        RuntimeProcessGrouping grouping;
        const char* name;
    } presentations[] = {{RuntimePresentation::list, RuntimeProcessGrouping::individual, "refresh, list"},
                         {RuntimePresentation::list, RuntimeProcessGrouping::parentTree, "refresh, groups"},
                         {RuntimePresentation::memoryMap, RuntimeProcessGrouping::individual, "refresh, memory map"},
                         {RuntimePresentation::cpuHeatmap, RuntimeProcessGrouping::individual, "refresh, heat map"},
                         {RuntimePresentation::details, RuntimeProcessGrouping::individual, "refresh, details"}};
    for (const auto& p : presentations) {
        model.setGrouping(p.grouping);
        model.setPresentation(p.presentation);
        spin(100);
        if (p.presentation == RuntimePresentation::details && !model.visibleGroups().empty()) {
            model.setSelectedID(model.visibleGroups().front().representative.id);
        }
        std::vector<Hold> holds;
        for (int s = 0; s < samples; ++s) {
            holds.push_back(measure(model, meter, paints, &RuntimeModel::snapshotChanged, [&] { model.refresh(); }));
        }
        print(p.name, summarise(holds));
    }
    std::printf("(history %zu frames)\n", model.history().frames().size());
    model.setPresentation(RuntimePresentation::list);
    spin(50);
    std::vector<Hold> search;
    std::string typed;
    for (const char key : std::string("firefox-1")) {
        typed += key;
        search.push_back(measure(model, meter, paints, &RuntimeModel::groupsChanged, [&] { model.setSearch(typed); }));
    }
    print("search keystroke", summarise(search));
    model.setSearch("");
    spin(100);
    std::vector<Hold> sorts;
    for (RuntimeSort sort : {RuntimeSort::memory, RuntimeSort::name, RuntimeSort::pid, RuntimeSort::cpu}) {
        sorts.push_back(measure(model, meter, paints, &RuntimeModel::groupsChanged, [&] { model.setSort(sort); }));
    }
    print("sort change", summarise(sorts));
    std::vector<Hold> groupings;
    for (auto grouping : {RuntimeProcessGrouping::parentTree, RuntimeProcessGrouping::application,
                          RuntimeProcessGrouping::individual}) {
        groupings.push_back(
            measure(model, meter, paints, &RuntimeModel::groupsChanged, [&] { model.setGrouping(grouping); }));
    }
    print("grouping change", summarise(groupings));
    return 0;
}
