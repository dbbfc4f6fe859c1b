// SPDX-License-Identifier: MIT
#include "pages/aiSessions/AIProviderIcon.h"

#include <QPainter>
#include <mutex>

#include "pages/common/Tints.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

using diskcore::AISessionProvider;

// Draws a provider's mark in a fixed square that lets mouse events through and takes no focus.
// paintEvent() hands the widget's area to the static paint(), which other painters can call too.
// That one prefers the shared image from image() and falls back to symbol() and tint() when the
// image is null.
AIProviderIcon::AIProviderIcon(AISessionProvider provider, int size, QWidget* parent)
    : DecorativeWidget(parent), m_provider(provider) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

const QImage& AIProviderIcon::image(AISessionProvider provider) {
    static std::once_flag once;
    static QImage images[2];
    // Loading happens once per process, even with several callers. An image that fails to load
    // stays null and is not tried again.
    std::call_once(once, [] {
        images[0] = QImage(QStringLiteral(":/ClaudeOfficial.png"));
        images[1] = QImage(QStringLiteral(":/ChatGPTOfficial.png"));
    });
    return images[provider == AISessionProvider::claude ? 0 : 1];
}

QString AIProviderIcon::symbol(AISessionProvider provider) {
    return provider == AISessionProvider::claude ? QStringLiteral("sparkles")
                                                 : QStringLiteral("terminal.fill");
}

QColor AIProviderIcon::tint(AISessionProvider provider) {
    return provider == AISessionProvider::claude ? Tints::coral() : Tints::electricBlue();
}

void AIProviderIcon::paint(QPainter* painter, const QRectF& box, AISessionProvider provider) {
    const double side = std::min(box.width(), box.height());
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const QImage& shared = image(provider);
    // Saved and restored because the caller's painter must not keep the changed render hint.
    painter->save();
    if (!shared.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Keeps the proportions: a 200 by 100 image in a square of 24 is drawn 24 by 12, centred.
        QSizeF fitted = QSizeF(shared.size()).scaled(square.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(square.center());
        painter->drawImage(target, shared);
    } else {
        // A side of 24 gives an inset of 4.32 at each edge, leaving 15.36 for the symbol.
        const double inset = side * kSymbolInset;
        quovary::QVIcons::paint(painter, square.adjusted(inset, inset, -inset, -inset),
                                symbol(provider), tint(provider));
    }
    painter->restore();
}

void AIProviderIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(&painter, rect(), m_provider);
}

}  // namespace zizarer
