// SPDX-License-Identifier: MIT
// The AI Sessions page with 20,000 records on the offscreen platform: the
// interface-thread time of a new report (publication, summary, filter, sort
// and the list's reset), of a search keystroke, of an order change, and of
// painting the visible rows.   ai_sessions_page_bench [rounds] [records] [--ahead]
// Prints the slowest of the rounds for each; the first report and the first
// paint (the first drawing of the page's content, its fonts and shadows)
// apart from the later ones. Running it with a handful of records shows
// which part of a time the records are responsible for. With --ahead the
// page is built inside a window already shown, as the window builds it, and
// runs the steps the window runs while idle (the fonts' warm-up, then the
// page's layout and first paints, hidden) before it shows; the longest step
// is printed, and the first report is measured as the window meets it: its
// longest turn of the event loop. Then a report superseded while held is let
// go of on the interface thread, timed. Last, the page is hidden and shown again,
// as the window shows its kept page when the owner comes back to the
// workspace.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/FreedOffThread.h"
#include "pages/aiSessions/AISessionsView.h"
#include "shell/IdleWork.h"

namespace {

diskcore::AISessionInventoryReport makeReport(int generation, int records) {
    diskcore::AISessionInventoryReport report;
    for (int i = 0; i < records; ++i) {
        diskcore::AISessionRecord r;
        r.provider =
            i % 3 ? diskcore::AISessionProvider::claude : diskcore::AISessionProvider::codex;
        r.isArchived = i % 17 == 0;
        r.path = "/home/me/.claude/projects/-home-me-work-project" + std::to_string(i % 200) + "/" +
                 std::to_string(100000000 + i * 7919 % 1000003) +
                 "-aaaa-bbbb-cccc-dddddddddddd.jsonl";
        r.project = "/home/me/work/project" + std::to_string(i % 200);
        r.sessionID = std::to_string(i + generation) + "-5f1c2a9e-8b7d-4c1e-9a3f";
        r.modified = diskcore::Date{700'000'000.0 + (i * 104729 % 20000) * 60.0};
        r.allocatedBytes = (i * 2654435761u % 100000) * 512;
        r.logicalBytes = r.allocatedBytes - 100;
        report.sessions.push_back(std::move(r));
    }
    report.coverage.visitedEntries = 20'400;
    return report;
}

// Other builds share the machine: the median says what a round usually
// takes, the worst what it took when the machine was busiest.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

void drain() {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// The turns of the event loop while `run` runs it, as a zero-interval timer
// sees them: the longest, and the sum of those that did work (over 0.5 ms).
struct Turns {
    double longest = 0;
    double busy = 0;
};
Turns turnsOf(const std::function<void()>& run) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    Turns turns;
    const auto note = [&] {
        const double gap = static_cast<double>(clock.nsecsElapsed() - last) / 1e6;
        turns.longest = std::max(turns.longest, gap);
        turns.busy += gap > 0.5 ? gap : 0;
        last = clock.nsecsElapsed();
    };
    QTimer tick;
    tick.setInterval(0);
    QObject::connect(&tick, &QTimer::timeout, note);
    tick.start();
    run();
    note();
    return turns;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: ai_sessions_page_bench [ROUNDS] [RECORDS] [--ahead]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "--ahead")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int rounds = argc > 1 ? static_cast<int>(values.whole("ROUNDS", argv[1], 2, 100'000)) : 5;
    const int records = argc > 2 ? static_cast<int>(values.whole("RECORDS", argv[2], 0, 10'000'000)) : 20'000;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool ahead = argc > 3 && std::string(argv[3]) == "--ahead";
    zizarer::HeadlessPlatform platform;
    zizarer::ExplorerModel model(zizarer::ExplorerServices::standard(), platform);
    std::atomic<int> generation{0};
    std::atomic<bool> released{false};
    // With --ahead, the page is built the way the window builds it: hidden
    // inside a window already shown, at the size of its region.
    QWidget window;
    if (ahead) {
        window.resize(920, 860);
        window.show();
        drain();
    }
    QElapsedTimer timer;
    timer.start();
    zizarer::AISessionsView page(model, [&](const diskcore::CancellationToken& cancel) {
        // The run the page starts when it appears waits, as a real walk
        // would, until the page has drawn its loading state.
        while (!released) {
            cancel.throwIfCancelled();
            QThread::msleep(1);
        }
        return makeReport(generation.fetch_add(1), records);
    });
    if (ahead) {
        page.setParent(&window);
    }
    page.resize(920, 860);
    const double construction = timer.nsecsElapsed() / 1e6;
    double longestStep = 0;
    if (ahead) {
        std::vector<zizarer::IdleWork::Step> steps = zizarer::IdleWork::fontSteps();
        for (auto& step : page.aheadSteps()) {
            steps.push_back(std::move(step));
        }
        for (const auto& step : steps) {
            drain();
            timer.restart();
            step();
            longestStep = std::max(longestStep, timer.nsecsElapsed() / 1e6);
        }
        drain();
    }
    // The page shown and its loading state drawn, timed; then the run it
    // started may end.
    const auto showTimed = [&] {
        timer.restart();
        page.show();
        drain();
        const double shown = timer.nsecsElapsed() / 1e6;
        released = true;
        return shown;
    };
    const double appearance = showTimed();

    Turns firstTurns;
    double firstReport = 0, report = 0, keystroke = 0, order = 0, firstPaint = 0, paint = 0;
    std::vector<double> reports, paints;  // after the first
    if (ahead) {
        // The run the page started when it appeared ends: its report is the
        // first, measured as the window meets it, turn by turn.
        firstTurns = turnsOf([&] {
            QElapsedTimer spent;
            spent.start();
            while (page.sessions().loading() || spent.elapsed() < 100) {
                QApplication::processEvents(QEventLoop::AllEvents, 10);
            }
        });
    }
    for (int round = 0; round < rounds; ++round) {
        const bool first = round == 0 && !ahead;
        // A new report: the run ends on a worker; what follows on the
        // interface thread is one `changed` and the page's redraw.
        page.sessions().load();
        page.sessions().waitForIdle();
        timer.restart();
        drain();
        const double reported = timer.nsecsElapsed() / 1e6;
        (first ? firstReport : report) = std::max(first ? firstReport : report, reported);
        if (!first) {
            reports.push_back(reported);
        }

        timer.restart();
        page.setFilter(QStringLiteral("project1"));
        keystroke = std::max(keystroke, timer.nsecsElapsed() / 1e6);
        timer.restart();
        page.setFilter(QString());
        keystroke = std::max(keystroke, timer.nsecsElapsed() / 1e6);

        for (auto sort : zizarer::allAISessionSorts) {
            timer.restart();
            page.setSort(sort);
            order = std::max(order, timer.nsecsElapsed() / 1e6);
        }
        page.setSort(zizarer::AISessionSort::recent);

        timer.restart();
        (void)page.grab();
        const double painted = timer.nsecsElapsed() / 1e6;
        (round == 0 ? firstPaint : paint) = std::max(round == 0 ? firstPaint : paint, painted);
        if (round > 0) {
            paints.push_back(painted);
        }
    }
    // A report superseded while something still holds it: when that holder
    // lets go (the last one, on the interface thread), the time it takes.
    std::vector<double> releases;
    for (int round = 0; round < rounds; ++round) {
        zizarer::AISessionsModel::Report held = page.sessions().report();
        page.sessions().load();
        page.sessions().waitForIdle();
        drain();
        timer.restart();
        held.reset();
        releases.push_back(timer.nsecsElapsed() / 1e6);
    }
    zizarer::freeingPool()->waitForDone();

    // Back to a kept page: the run it starts waits until it has shown.
    released = false;
    page.hide();
    drain();
    const double shownAgain = showTimed();
    page.sessions().waitForIdle();
    drain();

    std::printf("rows %d\n", page.visibleRows());
    std::printf("construction (the process's first page): %.1f ms\n", construction);
    if (ahead) {
        std::printf("built ahead: longest step %.1f ms\n", longestStep);
    }
    std::printf("page appears (loading state): %.1f ms\n", appearance);
    if (ahead) {
        std::printf("first report, longest turn of the event loop: %.1f ms (its busy turns: %.1f ms)\n",
                    firstTurns.longest, firstTurns.busy);
    } else {
        std::printf("first report (publication to the content's first redraw): %.1f ms\n", firstReport);
    }
    std::printf("new report (publication to redraw): worst %.1f ms, median %.1f ms\n", report,
                median(reports));
    std::printf("superseded report let go of: worst %.2f ms, median %.2f ms\n",
                *std::max_element(releases.begin(), releases.end()), median(releases));
    std::printf("search keystroke: worst %.1f ms\n", keystroke);
    std::printf("order change: worst %.1f ms\n", order);
    std::printf("first page paint (visible rows): %.1f ms\n", firstPaint);
    std::printf("page paint (visible rows): worst %.1f ms, median %.1f ms\n", paint,
                median(paints));
    std::printf("kept page shown again: %.1f ms\n", shownAgain);
    return 0;
}
