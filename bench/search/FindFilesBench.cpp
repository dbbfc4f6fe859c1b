// SPDX-License-Identifier: MIT
// The Find Files page offscreen on the real quarryd with a 1,000,000-entry
// scan: 30 queries typed a character at a time; for each, the time from the
// last key event to the first paint of its rows, less the 150 ms debounce.
// Also the client's peak memory while the scan loads, above the scan.
//
//   find_files_bench [ENTRIES]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QListView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "SyntheticScan.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/findFiles/SeekfoldEngine.h"
#include "pages/common/StorageTheme.h"
#include "pages/findFiles/FilenameHitList.h"
#include "pages/findFiles/FilenameSearchView.h"

using namespace zizarer;

namespace {

// Runs a nested event loop for about the given time, so timers, paints and posted results are
// delivered while main waits. A plain sleep would leave the page frozen.
void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The field must include its colon. In a line such as "VmHWM:   2048 kB" the rest after the name
// goes to stol, which skips the leading blanks and stops at the unit, giving 2048.
long statusKiB(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    // No line starts with the field, or the file could not be read.
    return 0;
}

// The engine, recording quarryd's own time per search.
class TimedEngine final : public FilenameSearchService {
public:
    FilenameSearchReply search(const diskcore::SharedScan& scan, const std::string& identity, const std::string& query,
                               int64_t scope, const diskcore::CancellationToken& cancel) override {
        auto reply = m_engine.search(scan, identity, query, scope, cancel);
        // Taken after the engine has answered, so the lock covers only the recording and does not
        // hold up a search. A reply that carries no time is passed on but adds nothing to the
        // list.
        std::lock_guard lock(mutex);
        if (reply.tookMicroseconds) {
            took.push_back(static_cast<double>(*reply.tookMicroseconds) / 1000.0);
        }
        return reply;
    }
    std::mutex mutex;
    // Milliseconds, guarded by the mutex. It is not cleared between queries, so it also holds the
    // load's search and any made partway through typing.
    std::vector<double> took;

private:
    SeekfoldEngine m_engine;
};

// Notes the time of each paint of the list.
class PaintClock : public QObject {
public:
    QElapsedTimer clock;
    // Nanoseconds on the clock above, -1 until a paint is seen.
    qint64 lastPaint = -1;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            // A filter runs before the watched widget handles the event, so this is the moment the
            // paint begins, not when it ends.
            lastPaint = clock.nsecsElapsed();
        }
        // False lets the event go on to the list; true would swallow it and nothing would be
        // drawn.
        return false;
    }
};

// Takes its own copy, because sorting must not reorder the caller's samples. With 30 values, p =
// 0.95 gives 28.5, cut to index 28, the 29th smallest; p = 0.5 gives index 15. The min keeps p = 1
// inside the vector.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(p * static_cast<double>(values.size())))];
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: find_files_bench [ENTRIES]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int64_t entries = argc > 1 ? values.whole("ENTRIES", argv[1], 1, 1'000'000'000) : 1'000'000;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    // Qt picks its platform plugin while QApplication is constructed, so this has to be set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    auto prepared = std::make_shared<diskcore::ScanResult>(syntheticScan(entries, 0));
    auto services = ExplorerServices::standard();
    services.startupCheck = true;
    // Captures the pointer by reference and copies the tree out, so the pointer must stay set
    // until the model has its scan.
    services.scan = [&prepared](const diskcore::ScanOptions&, const diskcore::CancellationToken&,
                                const diskcore::ScanProgressCallback&) { return *prepared; };
    HeadlessPlatform platform;
    ExplorerModel model(services, platform);
    model.start("/synthetic", std::nullopt, false, false, false);
    while (model.busy() || model.isScanning() || !model.scan()) {
        spin(5);
    }
    // Drops the bench's own tree once the model has a scan, so that this second copy does not sit
    // in the memory baseline.
    prepared.reset();
    spin(500);

    // The unique_ptr hands ownership to the search model; this raw pointer is kept only to read
    // the times at the end, so the engine must still be alive then.
    auto* engine = new TimedEngine;
    FilenameSearchView page(model, new FilenameSearchModel(std::unique_ptr<FilenameSearchService>(engine)));
    page.resize(1100, 800);
    StorageTheme::apply(&page);
    page.show();
    PaintClock paints;
    paints.clock.start();
    // A list view paints its rows on its viewport, so a filter on the list itself would miss those
    // paints.
    page.list()->viewport()->installEventFilter(&paints);
    spin(200);

    // The load: peak resident memory above the state before it.
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    // Writing 5 to clear_refs has just set the peak (VmHWM) back to the current resident size, so
    // the peak read after the search belongs to the load alone. The scan is already resident and
    // drops out of the difference.
    const long before = statusKiB("VmRSS:");
    page.searchField()->setText(QStringLiteral("file1"));
    // Any of the three final states ends the wait, so a search without matches or with an error
    // does not hang the bench.
    while (page.resultState() != FilenameSearchView::ResultState::list &&
           page.resultState() != FilenameSearchView::ResultState::noMatch &&
           page.resultState() != FilenameSearchView::ResultState::failure) {
        spin(5);
    }
    const long peak = statusKiB("VmHWM:");
    if (page.resultState() == FilenameSearchView::ResultState::failure) {
        std::fprintf(stderr, "find_files_bench: the first search failed\n");
        return 1;
    }

    const char* queries[] = {"folder12",  "file999",    "file5 ext:txt", "folder7 file3", "bin",     "file42",
                             "fold",      "file1 ext:bin", "folder100",   "file77",        "txt",     "file500",
                             "folder9",   "file12.txt", "file3 size:>100k", "folder55",    "file8",   "file250",
                             "folder1 file1", "file66 ext:txt", "folder300", "file0",      "file123", "folder42",
                             "file9 kind:file", "folder888", "file700",  "file31",        "folder2", "file444"};
    std::vector<double> latencies;
    for (const char* query : queries) {
        page.searchField()->clear();
        // Longer than the 150 ms debounce, so the cleared field is dealt with before the next
        // query's first key.
        spin(250);
        const QString text = QString::fromLatin1(query);
        qint64 lastKey = 0;
        for (qsizetype i = 1; i <= text.size(); ++i) {
            page.searchField()->setText(text.left(i));
            // Overwritten for each prefix, so the last key's time remains. It is read after
            // setText returns, so work done inside that call is not counted.
            lastKey = paints.clock.nsecsElapsed();
            if (i < text.size()) {
                spin(60);  // a fast typist: keys 60 ms apart
            }
        }
        // Forgets paints from the typing. As -1 is never above lastKey, the list state alone
        // cannot end the wait; a new paint is needed too.
        paints.lastPaint = -1;
        while (true) {
            spin(1);
            const auto state = page.resultState();
            if (state == FilenameSearchView::ResultState::list && paints.lastPaint > lastKey) {
                break;
            }
            if (state == FilenameSearchView::ResultState::noMatch || state == FilenameSearchView::ResultState::failure) {
                // No rows will be painted in these states, so the moment the state was noticed
                // stands in for the paint.
                paints.lastPaint = paints.clock.nsecsElapsed();
                break;
            }
        }
        // A paint 162,500,000 ns after the last key is 162.5 ms, and is stored as 12.5 ms.
        latencies.push_back(static_cast<double>(paints.lastPaint - lastKey) / 1e6 - 150.0);
    }
    std::vector<double> took;
    {
        std::lock_guard lock(engine->mutex);
        took = engine->took;
    }
    // The memory figures are in KiB, so dividing by 1024 gives MiB. The quarryd median is 0 when
    // no reply carried a time.
    std::printf("{\"entries\":%lld,\"queries\":%zu,\"median_ms\":%.1f,\"p95_ms\":%.1f,\"quarryd_median_ms\":%.2f,"
                "\"load_peak_above_mib\":%.1f}\n",
                static_cast<long long>(entries), latencies.size(), percentile(latencies, 0.5),
                percentile(latencies, 0.95), percentile(took, 0.5), static_cast<double>(peak - before) / 1024.0);
    return 0;
}
