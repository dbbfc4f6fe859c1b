// SPDX-License-Identifier: MIT
#include "pages/common/StorageButton.h"

#include <QCache>
#include <QGuiApplication>
#include <QHash>
#include <QPair>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "pages/common/AppColors.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {
namespace {

constexpr int kPadH = 11;
constexpr int kPadV = 7;
constexpr double kRadius = 7;
constexpr int kSymbolGap = 6;

}  // namespace

StorageButton::StorageButton(const QString& title, const QString& accessibleLabel, const QString& symbol,
                             bool prominent, QWidget* parent)
    : QPushButton(title, parent), m_symbol(symbol), m_prominent(prominent) {
    setAccessibleName(accessibleLabel.isEmpty() ? title : accessibleLabel);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    setSymbol(symbol);
}

void StorageButton::setProminent(bool prominent) {
    m_prominent = prominent;
    update();
}

void StorageButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    // The symbol is also the button's icon for whoever reads it (the
    // button paints the symbol itself, in its own colours).
    setIcon(symbol.isEmpty() ? QIcon() : quovary::QVIcons::icon(symbol, AppColors::mint()));
    updateGeometry();
    update();
}

void StorageButton::setFullWidth(bool fullWidth) {
    m_fullWidth = fullWidth;
    setSizePolicy(fullWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateGeometry();
}

void StorageButton::setTitle(const QString& title, const QString& accessibleLabel) {
    setText(title);
    setAccessibleName(accessibleLabel.isEmpty() ? title : accessibleLabel);
    updateGeometry();
}

double StorageButton::opacityFor(bool enabled, bool pressed) {
    if (!enabled) {
        return 0.4;
    }
    return pressed ? 0.7 : 1.0;
}

QFont StorageButton::labelFont() {
    return quovary::QVFonts::font(QStringLiteral("Geist"), 13, quovary::QVFontWeight::medium, false,
                                  QFont::SansSerif);
}

QSize StorageButton::sizeHint() const {
    const QFontMetrics metrics(labelFont());
    int width = metrics.horizontalAdvance(text()) + 2 * kPadH;
    const int symbolSize = metrics.height();
    if (!m_symbol.isEmpty()) {
        width += symbolSize + (text().isEmpty() ? 0 : kSymbolGap);
    }
    return {width, metrics.height() + 2 * kPadV};
}

QSize StorageButton::minimumSizeHint() const { return m_fullWidth ? QSize(40, sizeHint().height()) : sizeHint(); }

bool StorageButton::hitButton(const QPoint& pos) const {
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    return shape.contains(pos);
}

void StorageButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintLook(&painter, rect(),
              {text(), m_symbol, m_prominent, isEnabled(), isDown(), hasFocus() && focusPolicy() != Qt::NoFocus,
               m_fullWidth});
}

// A title's width and its elided form for a width, measured once per
// process (until the fonts change): a page's buttons keep their titles and
// widths from paint to paint, and each measurement shapes the whole title
// again.
struct StorageButton::TitleFits {
    QHash<QString, int> advances;
    QHash<QPair<QString, int>, QString> elided;

    static TitleFits& shared() {
        static TitleFits fits;
        static const bool followed = [] {
            if (qGuiApp) {
                QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, qGuiApp, [] {
                    shared().advances.clear();
                    shared().elided.clear();
                });
            }
            return true;
        }();
        (void)followed;
        if (fits.advances.size() > 4096 || fits.elided.size() > 4096) {
            fits.advances.clear();
            fits.elided.clear();
        }
        return fits;
    }
};

int StorageButton::titleAdvance(const QFontMetrics& metrics, const QString& title) {
    auto& advances = TitleFits::shared().advances;
    if (const auto found = advances.constFind(title); found != advances.constEnd()) {
        return *found;
    }
    return *advances.insert(title, metrics.horizontalAdvance(title));
}

QString StorageButton::elidedTitle(const QFontMetrics& metrics, const QString& title, int width) {
    auto& elided = TitleFits::shared().elided;
    const QPair<QString, int> key(title, width);
    if (const auto found = elided.constFind(key); found != elided.constEnd()) {
        return *found;
    }
    return *elided.insert(key, metrics.elidedText(title, Qt::ElideRight, width));
}

// The frame (fill, outline, focus ring) drawn at `opacity` into `painter`'s
// `area`, as both ways of painting it draw it.
void StorageButton::paintFrame(QPainter* painter, const QRectF& area, bool prominent, bool focused,
                               double opacity) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(opacity);
    const QColor mint = AppColors::mint();
    const QColor canvas = AppColors::canvas();
    const QRectF frame = area.adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(prominent ? mint : quovary::qvOpacity(mint, 0.35), 1));
    painter->setBrush(prominent ? mint : canvas);
    painter->drawRoundedRect(frame, kRadius, kRadius);
    if (focused) {
        painter->setPen(QPen(quovary::qvOpacity(mint, 0.9), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(area.adjusted(1, 1, -1, -1), kRadius, kRadius);
    }
}

// The frame of a button of this size and state, drawn once into a picture
// and kept: Qt's raster painter shares out every antialiased fill and
// outline of a button's size to its pool of threads and waits for them,
// which a page of buttons paid twice per button on each paint, and more
// while other work held the cores. The picture is the same drawing in the
// same order at the same opacity, put down in one blend. Null where the
// painter moves by other than whole pixels (it is then drawn in place).
QImage StorageButton::framePicture(const QPainter* painter, const QRect& area, bool prominent, bool focused,
                                   double opacity) {
    const QTransform& transform = painter->worldTransform();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPointF at = transform.map(QPointF(area.topLeft()));
    if (transform.type() > QTransform::TxTranslate || at != QPointF(std::round(at.x()), std::round(at.y())) ||
        ratio != std::round(ratio) || area.isEmpty()) {
        return {};
    }
    // Small pictures (a 120 × 30 button is 14 KiB): the budget holds hundreds.
    static QCache<QString, QImage> kept(4 * 1024 * 1024);
    const QString key = QStringLiteral("%1x%2@%3|%4%5|%6|%7|%8")
                            .arg(area.width())
                            .arg(area.height())
                            .arg(ratio)
                            .arg(prominent ? 'p' : 'o')
                            .arg(focused ? 'f' : '-')
                            .arg(opacity)
                            .arg(quint64(AppColors::mint().rgba64()), 0, 16)
                            .arg(quint64(AppColors::canvas().rgba64()), 0, 16);
    if (const QImage* image = kept.object(key)) {
        return *image;
    }
    QImage image(area.size() * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        paintFrame(&p, QRectF(QPointF(0, 0), QSizeF(area.size())), prominent, focused, opacity);
    }
    kept.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    return image;
}

void StorageButton::paintLook(QPainter* painter, const QRect& area, const Look& look) {
    painter->save();
    const double opacity = opacityFor(look.enabled, look.pressed);
    if (const QImage picture = framePicture(painter, area, look.prominent, look.focused, opacity);
        !picture.isNull()) {
        painter->setOpacity(1.0);
        painter->drawImage(area.topLeft(), picture);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setOpacity(opacity);
    } else {
        paintFrame(painter, QRectF(area), look.prominent, look.focused, opacity);
    }

    const QColor mint = AppColors::mint();
    const QColor canvas = AppColors::canvas();
    const QColor foreground = look.prominent ? canvas : mint;
    const QFont font = labelFont();
    const QFontMetrics metrics(font);
    const int symbolSize = metrics.height() - 2;
    int contentWidth = titleAdvance(metrics, look.title);
    if (!look.symbol.isEmpty()) {
        contentWidth += symbolSize + (look.title.isEmpty() ? 0 : kSymbolGap);
    }
    int x = area.left() + (look.fullWidth ? kPadH : (area.width() - contentWidth) / 2);
    if (!look.symbol.isEmpty()) {
        quovary::QVIcons::paint(painter,
                                QRectF(x, area.top() + (area.height() - symbolSize) / 2.0, symbolSize, symbolSize),
                                look.symbol, foreground);
        x += symbolSize + kSymbolGap;
    }
    painter->setFont(font);
    painter->setPen(foreground);
    const QRect textRect(x, area.top(), area.right() + 1 - x - kPadH / 2, area.height());
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft, elidedTitle(metrics, look.title, textRect.width()));
    painter->restore();
}

}  // namespace zizarer
