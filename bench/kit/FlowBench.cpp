// SPDX-License-Identifier: MIT
// kit_flow_bench: how long the footer's flow layout takes to lay out 1,000
// labels (height for width, then placement), and the row builder alone.
// Prints the median and the worst of 200 rounds in microseconds.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTextStream>
#include <algorithm>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "KitBench.h"

#include "quovaryui/footer/QVFlow.h"

using quovary::QVFlow;

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: kit_flow_bench\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QWidget host;
    auto* flow = new QVFlow(18, 8, &host);
    for (int i = 0; i < 1000; ++i) {
        auto* label = new QLabel(QStringLiteral("Product %1").arg(i * 7919 % 100000));
        flow->addWidget(label);
    }
    // The labels' first size hints (font loading, text shaping) are the cost
    // of any first layout of new widgets; measured on their own.
    QElapsedTimer cold;
    cold.start();
    for (int i = 0; i < flow->count(); ++i) {
        flow->itemAt(i)->widget()->sizeHint();
    }
    QTextStream(stdout) << "first size hints of 1000 labels (cold): " << cold.nsecsElapsed() / 1000.0
                        << " us\n";
    constexpr int kRounds = 200;
    std::vector<qint64> layout;
    std::vector<qint64> rows;
    std::vector<QSizeF> sizes;
    for (int i = 0; i < 1000; ++i) {
        sizes.emplace_back(40 + i % 90, 16 + i % 5);
    }
    for (int round = 0; round < kRounds; ++round) {
        const int width = 900 + round % 7 * 20;
        QElapsedTimer timer;
        timer.start();
        const int height = flow->heightForWidth(width);
        flow->setGeometry(QRect(0, 0, width, height));
        layout.push_back(timer.nsecsElapsed());
        timer.restart();
        const auto built = QVFlow::rows(sizes, width, 18);
        rows.push_back(timer.nsecsElapsed() + static_cast<qint64>(built.size() & 0));
    }
    kitbench::report("flow of 1000 labels, height for width + placement", layout);
    kitbench::report("row builder alone, 1000 sizes", rows);
    return 0;
}
