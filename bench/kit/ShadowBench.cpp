// SPDX-License-Identifier: MIT
// A card's shadow made anew (what a page's first paint pays once for each
// card size): the shape's coverage, its blur and its tint, for the card
// sizes the pages show, at device pixel ratios 1 and 2.
#include <QApplication>
#include <QElapsedTimer>
#include <QTextStream>
#include <vector>

#include "KitBench.h"
#include "motion/QVShadowImages.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/theme/QVPalette.h"

using namespace quovary;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
    const QSizeF sizes[] = {{1047, 334}, {520, 260}, {300, 120}, {1171, 263}, {1200, 900}};
    for (const qreal ratio : {1.0, 2.0}) {
        for (const QSizeF size : sizes) {
            const QVShadow shadow = QVCard::shadow(QVPalette::base(), size);
            std::vector<qint64> samples;
            for (int round = 0; round < rounds; ++round) {
                QElapsedTimer timer;
                timer.start();
                const QVShadowImage made = QVShadowImages::render(shadow, ratio);
                samples.push_back(timer.nsecsElapsed());
                if (made.image.isNull() && !size.isEmpty()) {
                    return 1;
                }
            }
            kitbench::report(QStringLiteral("%1 x %2 at %3, blur %4")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .arg(ratio)
                                 .arg(shadow.blur),
                             samples);
        }
    }
    return 0;
}
