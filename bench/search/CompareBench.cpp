// SPDX-License-Identifier: MIT
// The scan comparison page on two saved scans: the first comparison against
// reopening both saved trees in the same run, a filter edit against the
// first comparison (and its result against a fresh compare), and the longest
// stall of the interface thread while comparing and while paging through
// the changes; then the worker's two steps alone, with no event loop.
//
//   compare_bench [--synthetic N | --history DIR BEFORE AFTER] [--filter T]
//
// Each stall is also given less the time the interface thread waited for a
// processor ("stall_own_*"); COMPARE_BENCH_STALLS=MS lists every longer gap.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "diskcore/foundation/CommandLineCheck.h"
#include "StallMeter.h"
#include "SyntheticScan.h"
#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "pages/common/ListPagination.h"
#include "pages/common/StorageTheme.h"
#include "pages/snapshots/ScanComparisonView.h"

using namespace zizarer;

namespace {

void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// The longest event-loop gap less the time the interface thread spent
// waiting for a processor (the run-queue wait of /proc/thread-self/schedstat):
// what the program itself kept the thread busy or blocked for, whatever the
// other programs on the same cores did. With COMPARE_BENCH_STALLS=MS set,
// every gap longer than MS milliseconds is also written to standard error
// with its CLOCK_MONOTONIC ends (the clock of `perf record -k
// CLOCK_MONOTONIC`), so a profile of the same run shows what the thread did.
class OwnStallMeter {
public:
    OwnStallMeter() : m_schedstat(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
        if (const char* threshold = std::getenv("COMPARE_BENCH_STALLS")) {
            m_logFrom = std::atof(threshold);
        }
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(0);
    }
    ~OwnStallMeter() {
        if (m_schedstat >= 0) {
            ::close(m_schedstat);
        }
    }
    void reset(const char* phase) {
        m_phase = phase;
        m_longest = 0;
        m_last.reset();
    }
    double longestMilliseconds() const { return m_longest; }

private:
    // Nanoseconds this thread has waited on a run queue, 0 when unknown.
    int64_t queued() const {
        char text[96] = {};
        if (m_schedstat < 0 || ::pread(m_schedstat, text, sizeof text - 1, 0) <= 0) {
            return 0;
        }
        long long run = 0, wait = 0;
        return std::sscanf(text, "%lld %lld", &run, &wait) == 2 ? wait : 0;
    }
    void tick() {
        const auto now = std::chrono::steady_clock::now();
        const int64_t wait = queued();
        if (m_last) {
            const double gap = std::chrono::duration<double, std::milli>(now - *m_last).count();
            const double own = gap - static_cast<double>(wait - m_lastWait) / 1e6;
            m_longest = std::max(m_longest, own);
            if (m_logFrom > 0 && gap > m_logFrom) {
                std::fprintf(stderr, "stall %s: %.1f ms (own %.1f ms), %.6f to %.6f\n", m_phase, gap, own,
                             seconds(*m_last), seconds(now));
            }
        }
        m_last = now;
        m_lastWait = wait;
    }
    static double seconds(std::chrono::steady_clock::time_point t) {
        return std::chrono::duration<double>(t.time_since_epoch()).count();
    }
    int m_schedstat;
    QTimer m_timer;
    double m_logFrom = 0;
    double m_longest = 0;
    std::optional<std::chrono::steady_clock::time_point> m_last;
    int64_t m_lastWait = 0;
    const char* m_phase = "set-up";
};

double seconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: compare_bench [--synthetic N | --history DIR BEFORE AFTER] [--filter T]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--synthetic= --history= --filter=")) {
        return *exit;
    }
    int64_t synthetic = 1'000'000;
    std::string history, beforeText, afterText;
    QString filter = QStringLiteral("file1");
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--synthetic" && i + 1 < argc) {
            synthetic = values.whole("--synthetic", argv[++i], 1, 100'000'000);
        } else if (arg == "--history" && i + 3 < argc) {
            history = values.existing("--history", argv[++i], diskcore::cli::PathKind::folder);
            beforeText = argv[++i];
            afterText = argv[++i];
            for (const std::string& id : {beforeText, afterText}) {
                if (!Uuid::parse(id)) {
                    values.refuse("--history", id, "takes two saved scans' IDs");
                }
            }
        } else if (arg == "--filter" && i + 1 < argc) {
            filter = QString::fromUtf8(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: compare_bench [--synthetic N | --history DIR BEFORE AFTER] [--filter T]\n");
            return 2;
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir temp;
    SavedScanSnapshot before, after;
    if (history.empty()) {
        history = temp.path().toStdString() + "/history";
        diskcore::ScanResult first = syntheticScan(synthetic, 0, 1000);
        diskcore::ScanResult second = syntheticScan(synthetic, 0, 2000);
        // 5 % of the files change size.
        int64_t changed = 0;
        for (size_t i = 1; i < second.nodes.size(); ++i) {
            auto& node = second.nodes[i];
            if (!node.isDirectory && i % 20 == 0) {
                node.logicalBytes += 4096;
                node.allocatedBytes += 4096;
                ++changed;
            }
        }
        before = SnapshotHistoryStore::save(first, history, diskcore::Date{1000}, true);
        after = SnapshotHistoryStore::save(second, history, diskcore::Date{2000}, true);
        std::fprintf(stderr, "compare_bench: two saved scans of %lld nodes, %lld files changed\n",
                     static_cast<long long>(synthetic), static_cast<long long>(changed));
    } else {
        for (const auto& saved : SnapshotHistoryStore::load(history).snapshots) {
            if (saved.id.text() == Uuid::parse(beforeText).value_or(Uuid{}).text()) before = saved;
            if (saved.id.text() == Uuid::parse(afterText).value_or(Uuid{}).text()) after = saved;
        }
    }

    // Reopening the trees and the worker's two steps alone run on a plain
    // thread, as the application runs them off its interface thread: their
    // millions of allocations and frees stay out of the interface thread's
    // heap, whose later allocations would otherwise sort through them.
    auto offThread = [](const std::function<void()>& work) {
        double taken = 0;
        std::thread([&] { taken = seconds(work); }).join();
        return taken;
    };
    const double reopen = offThread([&] {
        diskcore::ScanTreeArchive::read(before, history);
        diskcore::ScanTreeArchive::read(after, history);
    });

    // The worker's two steps alone, with no event loop: the comparison of
    // the two indexes and the first (unfiltered) listing.
    std::shared_ptr<const diskcore::ScanFileDiff> readingOrder;
    const double engineCompare = offThread([&] {
        readingOrder = std::make_shared<const diskcore::ScanFileDiff>(
            diskcore::ScanFileIndex::compareInReadingOrder(before, after, history));
    });
    const double engineFilter =
        offThread([&] { diskcore::ScanFileIndex::filter(*readingOrder, {}, ScanComparisonModel::kLimit); });
    offThread([&] { readingOrder.reset(); });

    auto services = ExplorerServices::standard();
    services.startupCheck = true;
    services.historyDirectory = history;
    services.loadHistory = [](const std::string& directory) { return SnapshotHistoryStore::load(directory); };
    HeadlessPlatform platform;
    ExplorerModel model(services, platform);
    bool loaded = false;
    model.refreshSnapshotHistory([&] { loaded = true; });
    while (!loaded) {
        spin(5);
    }
    ScanComparisonView page(model, after);
    page.resize(1000, 1400);
    StorageTheme::apply(&page);
    page.show();
    spin(100);
    StallMeter meter;
    OwnStallMeter own;
    ScanComparisonModel& comparison = page.comparison();

    auto run = [&](const std::function<void()>& change) {
        QElapsedTimer timer;
        timer.start();
        change();
        while (comparison.result().loading) {
            spin(1);
        }
        return static_cast<double>(timer.nsecsElapsed()) / 1e9 - ScanComparisonModel::kDebounceMilliseconds / 1000.0;
    };
    meter.reset();
    own.reset("first");
    const double first = run([&] { comparison.setBeforeID(before.id); });
    const double firstStall = meter.longestMilliseconds();
    const double firstOwn = own.longestMilliseconds();
    if (!comparison.result().value) {
        std::fprintf(stderr, "compare_bench: %s\n", comparison.result().error.value_or("no result").c_str());
        return 1;
    }
    const QString totals = page.totals()->text() + QStringLiteral("   ") + page.netTotals()->text();
    meter.reset();
    own.reset("edit");
    const double edit = run([&] { comparison.setSearch(filter); });
    const double editStall = meter.longestMilliseconds();
    const double editOwn = own.longestMilliseconds();
    const auto fresh = diskcore::ScanFileIndex::compare(before, after, history, filter.toStdString(),
                                                        ScanComparisonModel::kLimit);
    const bool equal = comparison.result().value && comparison.result().value->changeCount == fresh.changeCount &&
                       comparison.result().value->changes.size() == fresh.changes.size() &&
                       std::equal(fresh.changes.begin(), fresh.changes.end(), comparison.result().value->changes.begin(),
                                  [](const auto& a, const auto& b) { return a.path == b.path && a.kind == b.kind; });
    // Paging through up to 100,000 changes of the unfiltered result.
    own.reset("clear");
    run([&] { comparison.setSearch(QString()); });
    meter.reset();
    own.reset("paging");
    auto* pager = page.findChild<ListPagination*>();
    int pages = 0;
    while (pager && pages < 200 && static_cast<size_t>(comparison.page() + 1) < (comparison.result().value->changes.size() + 29) / 30) {
        comparison.setPage(comparison.page() + 1);
        spin(0);
        ++pages;
    }
    const double pageStall = meter.longestMilliseconds();
    const double pageOwn = own.longestMilliseconds();
    std::printf("{\"totals\":\"%s\",\"reopen_both_s\":%.3f,\"first_compare_s\":%.3f,\"first_ratio\":%.2f,"
                "\"filter_edit_s\":%.3f,\"edit_ratio\":%.2f,\"edit_equals_fresh\":%s,"
                "\"stall_first_ms\":%.1f,\"stall_edit_ms\":%.1f,\"stall_paging_ms\":%.1f,"
                "\"stall_own_first_ms\":%.1f,\"stall_own_edit_ms\":%.1f,\"stall_own_paging_ms\":%.1f,"
                "\"engine_compare_s\":%.3f,\"engine_filter_s\":%.3f}\n",
                qPrintable(totals), reopen, first, first / reopen, edit, edit / first, equal ? "true" : "false",
                firstStall, editStall, pageStall, firstOwn, editOwn, pageOwn, engineCompare, engineFilter);
    return 0;
}
