// SPDX-License-Identifier: MIT
// A card's shadow for a card size not drawn before (what a page's first
// paint pays once for each card size), for the card sizes the pages show,
// at device pixel ratios 1 and 2:
// - "made anew": the whole shape's image (coverage, blur, tint);
// - "whole, drawn": that image made and drawn onto a window-sized surface;
// - "sliced, drawn": the kept image of a shorter card (made once, before
//   the rounds) drawn in slices onto the same surface.
// Each of these rounds draws a card one point wider than the last, so every
// round is a size not drawn before. And what every later repaint pays:
// - "whole kept, redrawn": one whole image, made before, drawn again.
// - "sliced, redrawn": one sliced picture drawn again.
#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTextStream>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "KitBench.h"
#include "motion/QVShadowImages.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/theme/QVPalette.h"

using namespace quovary;

namespace {

QImage surface(QSizeF size, qreal ratio) {
    QImage image((size + QSizeF(200, 200)).toSize() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::white);
    return image;
}

void drawOn(QImage& image, const QVShadowPicture& picture, const QVShadow& shadow) {
    QPainter p(&image);
    p.translate(80, 80);
    p.setOpacity(shadow.color.alphaF());
    picture.draw(&p, shadow.offset);
}

template <typename Round>
void measure(const QString& name, int rounds, Round round) {
    std::vector<qint64> samples;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer timer;
        timer.start();
        round(i);
        samples.push_back(timer.nsecsElapsed());
    }
    kitbench::report(name, samples);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: kit_shadow_bench [ROUNDS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int rounds = argc > 1 ? static_cast<int>(values.whole("ROUNDS", argv[1], 1, 100'000)) : 15;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    QApplication app(argc, argv);
    const QSizeF sizes[] = {{1047, 334}, {520, 260}, {300, 120}, {1171, 263}, {1200, 900}};
    QVShadowImages& images = QVShadowImages::shared();
    for (const qreal ratio : {1.0, 2.0}) {
        for (const QSizeF size : sizes) {
            const QVShadow shadow = QVCard::shadow(QVPalette::base(), size);
            const QString card =
                QStringLiteral("%1 x %2 at %3, blur %4").arg(size.width()).arg(size.height()).arg(ratio).arg(shadow.blur);
            auto sized = [&](int i) { return QVCard::shadow(QVPalette::base(), size + QSizeF(i, 0)); };
            QImage canvas = surface(size + QSizeF(rounds, 0), ratio);
            measure(card + QStringLiteral(", made anew"), rounds,
                    [&](int) { (void)QVShadowImages::render(shadow, ratio); });
            measure(card + QStringLiteral(", whole, drawn"), rounds, [&](int i) {
                const QVShadow next = sized(i);
                drawOn(canvas, QVShadowPicture{QVShadowImages::render(next, ratio)}, next);
            });
            images.picture(sized(-1), ratio);  // the shorter card's image, kept
            measure(card + QStringLiteral(", sliced, drawn"), rounds, [&](int i) {
                const QVShadow next = sized(i);
                drawOn(canvas, images.picture(next, ratio), next);
            });
            const QVShadowPicture whole{QVShadowImages::render(shadow, ratio)};
            measure(card + QStringLiteral(", whole kept, redrawn"), rounds, [&](int) { drawOn(canvas, whole, shadow); });
            const QVShadowPicture sliced = images.picture(shadow, ratio);
            measure(card + QStringLiteral(", sliced, redrawn"), rounds, [&](int) { drawOn(canvas, sliced, shadow); });
        }
    }
    return 0;
}
