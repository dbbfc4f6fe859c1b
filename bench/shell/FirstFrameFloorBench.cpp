// SPDX-License-Identifier: MIT
// The floor under any window's first frame: a plain window of the given
// size, filled with one colour, shown RUNS times (a new window each time).
// For each it measures, on the interface thread, the show until the first
// exposure, the first paint (the fresh backing store faulted in and filled)
// and flushed, and then a round trip to the X server, which waits for the
// server to finish putting the frame's image. Prints the medians in ms, and
// the first run's figures apart: an application's window is the first of its
// process, and the first after the server's reset when no other client stays
// connected (the server's screen memory touched anew).
//
//   first_frame_floor_bench [RUNS] [WIDTH HEIGHT]
#include <xcb/xcb.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"

namespace {

class PlainWindow : public QWidget {
public:
    bool painted = false;
    qint64 paintNs = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(this);
        painter.fillRect(rect(), QColor(246, 246, 244));
        paintNs = timer.nsecsElapsed();
        painted = true;
    }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Waits until the X server has handled every request sent so far.
void roundTrip() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        return;
    }
    xcb_connection_t* c = x11->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: first_frame_floor_bench [RUNS] [WIDTH HEIGHT]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int runs = argc > 1 ? static_cast<int>(values.whole("RUNS", argv[1], 1, 100'000)) : 10;
    const int width = argc > 3 ? static_cast<int>(values.whole("WIDTH", argv[2], 100, 16'384)) : 1600;
    const int height = argc > 3 ? static_cast<int>(values.whole("HEIGHT", argv[3], 100, 16'384)) : 1000;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    QApplication app(argc, argv);
    std::vector<double> toPaint, paint, exposeAndPaint, put;
    for (int i = 0; i < runs; ++i) {
        PlainWindow window;
        window.resize(width, height);
        QElapsedTimer timer;
        timer.start();
        window.show();
        while (!window.painted) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const qint64 painted = timer.nsecsElapsed();
        roundTrip();
        const qint64 done = timer.nsecsElapsed();
        toPaint.push_back(painted / 1e6);
        paint.push_back(window.paintNs / 1e6);
        put.push_back((done - painted) / 1e6);
        exposeAndPaint.push_back(done / 1e6);
    }
    std::printf(
        "{\"size\":\"%dx%d\",\"runs\":%d,\"show_to_painted_ms\":%.1f,\"paint_ms\":%.1f,\"server_put_ms\":%.1f,"
        "\"show_to_put_ms\":%.1f,\"first_show_to_painted_ms\":%.1f,\"first_server_put_ms\":%.1f}\n",
        width, height, runs, median(toPaint), median(paint), median(put), median(exposeAndPaint), toPaint.front(),
        put.front());
    return 0;
}
