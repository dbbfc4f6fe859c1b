// SPDX-License-Identifier: MIT
// The interface thread with a large Trash, offscreen or in a real window: the
// user's Trash (as the environment names it: XDG_DATA_HOME and the mounted
// volumes) is measured for real on the inventory's worker; then the time
// from the delivery of the outcome to the painted page is taken, with the
// interface thread's processor time and the event loop's longest turn
// meanwhile, for the Dashboard page with its Trash panel and for the Trash
// list (its first page of rows).
//   trash_page_bench [rounds]
// Prints the first publication (the page's first build with the items)
// apart from the later ones (after a refresh each), and the resident memory
// of the two pages holding their measurements. Running it over a Trash of a
// few items shows what the pages cost whatever the Trash holds.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/dashboard/DashboardModel.h"
#include "model/dashboard/TrashInventoryModel.h"
#include "pages/dashboard/DashboardView.h"
#include "pages/dashboard/TrashInventoryView.h"

namespace {

void drain() {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
}

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

// The interface thread's share of one publication: from the delivery of the
// outcome to the painted page (`total`), the longest turn of the event loop
// meanwhile, and the refresh before it (the previous measurement let go of,
// the loading state drawn).
struct Hold {
    double total = 0;
    double cpu = 0;  // the interface thread's processor time of `total`
    double longest = 0;
    double refresh = 0;
    double refreshLongest = 0;  // the refresh's longest turn, its own call included
    int paints = 0;  // widgets painted meanwhile
    int refreshPaints = 0;  // widgets painted by the refresh
};

// Counts the paint events of the widgets inside `window`.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget& window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintCount() override { qApp->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        auto* widget = qobject_cast<QWidget*>(target);
        if (event->type() == QEvent::Paint && widget && widget->window() == &m_window) {
            ++m_count;
        }
        return false;
    }

private:
    QWidget& m_window;
    int m_count = 0;
};

// The calling thread's processor time: what it spent, whoever else ran on
// its core meanwhile.
double threadMilliseconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Turns of the event loop, each processing what is pending and returning:
// the longest one, and the time they took together.
struct Turns {
    QElapsedTimer clock;
    double cpuStart = threadMilliseconds();
    double longest = 0;
    Turns() { clock.start(); }
    void turn() {
        QElapsedTimer one;
        one.start();
        QApplication::processEvents();
        longest = std::max(longest, static_cast<double>(one.nsecsElapsed()) / 1e6);
    }
    // A few more turns than the page's rebuild and paint need (each a
    // posted event of its own); idle turns cost microseconds.
    void settle() {
        for (int i = 0; i < 8; ++i) {
            turn();
        }
    }
    double total() const { return static_cast<double>(clock.nsecsElapsed()) / 1e6; }
    double cpu() const { return threadMilliseconds() - cpuStart; }
};

// Times the outcome's way to the screen once the worker is done.
Hold delivery(zizarer::TrashInventoryModel& inventory, QWidget& window) {
    inventory.waitForIdle();
    Hold hold;
    PaintCount paints(window);
    Turns turns;
    while (inventory.loading()) {
        turns.turn();
    }
    turns.settle();
    hold.total = turns.total();
    hold.cpu = turns.cpu();
    hold.longest = turns.longest;
    hold.paints = paints.count();
    return hold;
}

// A refresh (the previous measurement let go of, the loading state drawn),
// then its publication.
Hold publication(zizarer::TrashInventoryModel& inventory, QWidget& window) {
    PaintCount paints(window);
    Turns refresh;
    QElapsedTimer call;
    call.start();
    inventory.refresh({});
    refresh.longest = static_cast<double>(call.nsecsElapsed()) / 1e6;
    refresh.settle();
    const double refreshed = refresh.total();
    const int refreshPaints = paints.count();
    Hold hold = delivery(inventory, window);
    hold.refreshPaints = refreshPaints;
    hold.refresh = refreshed;
    hold.refreshLongest = refresh.longest;
    return hold;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The first publication (the page's first build with the items) apart from
// the later ones: their median, as the rounds usually go, and their worst,
// as they went when the machine was busiest.
void report(const char* page, const Hold& first, const std::vector<Hold>& later, size_t items) {
    std::vector<double> totals, cpus;
    double longest = 0, refresh = 0, refreshLongest = 0, worst = 0, worstCPU = 0;
    std::vector<double> refreshes;
    int refreshPaints = 0;
    for (const Hold& hold : later) {
        totals.push_back(hold.total);
        cpus.push_back(hold.cpu);
        worst = std::max(worst, hold.total);
        worstCPU = std::max(worstCPU, hold.cpu);
        longest = std::max(longest, hold.longest);
        refresh = std::max(refresh, hold.refresh);
        refreshLongest = std::max(refreshLongest, hold.refreshLongest);
        refreshes.push_back(hold.refresh);
        refreshPaints = std::max(refreshPaints, hold.refreshPaints);
    }
    std::printf(
        "%s, %zu items:\n"
        "  first publication %.1f ms (%.1f ms of processor, longest turn %.1f ms, %d widgets "
        "painted)\n"
        "  later ones: median %.1f ms (%.1f ms of processor), worst %.1f ms (%.1f ms), "
        "longest turn %.1f ms; a refresh at most %.1f ms (median %.1f ms, longest turn %.1f "
        "ms, at most %d widgets painted)\n",
        page, items, first.total, first.cpu, first.longest, first.paints, median(totals),
        median(cpus), worst, worstCPU, longest, refresh, median(refreshes), refreshLongest,
        refreshPaints);
}

// The user's Trash, measured once the page has drawn its loading state.
struct HeldMeasure {
    std::atomic<bool> released{false};
    zizarer::TrashInventoryModel::Measure measure() {
        return [this](const std::vector<std::string>& excluded,
                      const diskcore::CancellationToken& token) {
            while (!released) {
                token.throwIfCancelled();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return zizarer::TrashInventoryModel::standardMeasure()(excluded, token);
        };
    }
};

// Shows the page in `window`, times the publication of the measurement it
// starts as it appears, then `rounds` - 1 refreshes.
void run(const char* name, zizarer::TrashInventoryModel& inventory, QWidget& window,
         HeldMeasure& held, int rounds) {
    window.show();
    drain();
    held.released = true;
    const Hold first = delivery(inventory, window);
    std::vector<Hold> later;
    for (int round = 1; round < rounds; ++round) {
        later.push_back(publication(inventory, window));
    }
    report(name, first, later, inventory.items().size());
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine = "usage: trash_page_bench [ROUNDS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int rounds = argc > 1 ? static_cast<int>(values.whole("ROUNDS", argv[1], 2, 100'000)) : 5;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    // Offscreen unless told otherwise (QT_QPA_PLATFORM=xcb under Xvfb for
    // the real window's paint and put).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    zizarer::HeadlessPlatform platform;
    zizarer::ExplorerModel model(zizarer::ExplorerServices::standard(), platform);
    // The Dashboard's system report is not what is measured here: a bare one
    // arrives at once, so that the page shows its panels.
    zizarer::DashboardModel dashboard({[] {
                                           diskcore::SystemStorageReport bare;
                                           bare.collectedAt = diskcore::Date::now();
                                           return bare;
                                       },
                                       [] { return std::vector<diskcore::NVMeHealthInfo>{}; }});
    dashboard.refresh();
    while (!dashboard.report() || dashboard.loading()) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const double before = residentMiB();

    HeldMeasure dashboardTrash;
    QWidget dashboardWindow;
    dashboardWindow.resize(1100, 900);
    zizarer::DashboardView page(model, dashboard, dashboardTrash.measure(), &dashboardWindow);
    page.resize(1100, 900);
    run("Dashboard page, its Trash panel", page.trashInventory(), dashboardWindow, dashboardTrash,
        rounds);

    HeldMeasure listTrash;
    QWidget listWindow;
    listWindow.resize(720, 600);
    zizarer::TrashInventoryView view(model, listTrash.measure(), &listWindow);
    view.resize(720, 600);
    view.setExpanded(true);
    run("Trash list", view.inventory(), listWindow, listTrash, rounds);
    std::printf("resident: %.1f MiB before, %.1f MiB with both pages and their measurements\n",
                before, residentMiB());
    return 0;
}
