// SPDX-License-Identifier: MIT
// The scan comparison page on two saved scans: the first comparison against
// reopening both saved trees in the same run, a filter edit against the
// first comparison (and its result against a fresh compare), and the longest
// stall of the interface thread while comparing and while paging through
// the changes; then the worker's two steps alone, with no event loop.
//
//   compare_bench [--synthetic N | --history DIR BEFORE AFTER] [--filter T]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <string>

#include "StallMeter.h"
#include "SyntheticScan.h"
#include "diskcore/history/ScanFileIndex.h"
#include "model/ExplorerModel.h"
#include "pages/common/ListPagination.h"
#include "pages/common/StorageTheme.h"
#include "pages/history/ScanComparisonView.h"

using namespace zizarer;

namespace {

void spin(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double seconds(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int64_t synthetic = 1'000'000;
    std::string history, beforeText, afterText;
    QString filter = QStringLiteral("file1");
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--synthetic" && i + 1 < argc) {
            synthetic = std::atoll(argv[++i]);
        } else if (arg == "--history" && i + 3 < argc) {
            history = argv[++i];
            beforeText = argv[++i];
            afterText = argv[++i];
        } else if (arg == "--filter" && i + 1 < argc) {
            filter = QString::fromUtf8(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: compare_bench [--synthetic N | --history DIR BEFORE AFTER] [--filter T]\n");
            return 2;
        }
    }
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

    const double reopen = seconds([&] {
        diskcore::ScanTreeArchive::read(before, history);
        diskcore::ScanTreeArchive::read(after, history);
    });

    // The worker's two steps alone, on this thread with no event loop: the
    // comparison of the two indexes and the first (unfiltered) listing.
    std::shared_ptr<const diskcore::ScanFileDiff> readingOrder;
    const double engineCompare = seconds([&] {
        readingOrder = std::make_shared<const diskcore::ScanFileDiff>(
            diskcore::ScanFileIndex::compareInReadingOrder(before, after, history));
    });
    const double engineFilter =
        seconds([&] { diskcore::ScanFileIndex::filter(*readingOrder, {}, ScanComparisonModel::kLimit); });
    readingOrder.reset();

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
    ScanComparisonModel& comparison = page.comparison();

    auto run = [&](const std::function<void()>& change) {
        QElapsedTimer timer;
        timer.start();
        change();
        while (comparison.loading()) {
            spin(1);
        }
        return static_cast<double>(timer.nsecsElapsed()) / 1e9 - ScanComparisonModel::kDebounceMilliseconds / 1000.0;
    };
    meter.reset();
    const double first = run([&] { comparison.setBeforeID(before.id); });
    const double firstStall = meter.longestMilliseconds();
    if (!comparison.result()) {
        std::fprintf(stderr, "compare_bench: %s\n", qPrintable(comparison.error().value_or(QStringLiteral("no result"))));
        return 1;
    }
    const QString totals = page.totals()->text() + QStringLiteral("   ") + page.netTotals()->text();
    meter.reset();
    const double edit = run([&] { comparison.setSearch(filter); });
    const double editStall = meter.longestMilliseconds();
    const auto fresh = diskcore::ScanFileIndex::compare(before, after, history, filter.toStdString(),
                                                        ScanComparisonModel::kLimit);
    const bool equal = comparison.result() && comparison.result()->changeCount == fresh.changeCount &&
                       comparison.result()->changes.size() == fresh.changes.size() &&
                       std::equal(fresh.changes.begin(), fresh.changes.end(), comparison.result()->changes.begin(),
                                  [](const auto& a, const auto& b) { return a.path == b.path && a.kind == b.kind; });
    // Paging through up to 100,000 changes of the unfiltered result.
    run([&] { comparison.setSearch(QString()); });
    meter.reset();
    auto* pager = page.findChild<ListPagination*>();
    int pages = 0;
    while (pager && pages < 200 && static_cast<size_t>(comparison.page() + 1) < (comparison.result()->changes.size() + 29) / 30) {
        comparison.setPage(comparison.page() + 1);
        spin(0);
        ++pages;
    }
    const double pageStall = meter.longestMilliseconds();
    std::printf("{\"totals\":\"%s\",\"reopen_both_s\":%.3f,\"first_compare_s\":%.3f,\"first_ratio\":%.2f,"
                "\"filter_edit_s\":%.3f,\"edit_ratio\":%.2f,\"edit_equals_fresh\":%s,"
                "\"stall_first_ms\":%.1f,\"stall_edit_ms\":%.1f,\"stall_paging_ms\":%.1f,"
                "\"engine_compare_s\":%.3f,\"engine_filter_s\":%.3f}\n",
                qPrintable(totals), reopen, first, first / reopen, edit, edit / first, equal ? "true" : "false",
                firstStall, editStall, pageStall, engineCompare, engineFilter);
    return 0;
}
