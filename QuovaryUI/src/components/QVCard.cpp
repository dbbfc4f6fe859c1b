// SPDX-License-Identifier: MIT
#include "quovaryui/components/QVCard.h"

#include <QChildEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "quovaryui/components/QVShapes.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// The hairline, drawn over the content: a transparent child kept on top.
class QVCard::Border : public QWidget {
public:
    explicit Border(QVCard* card) : QWidget(card) {
        // The border covers the whole card, so without this it would take the clicks meant for the
        // content below it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QVPalette& palette = QVTheme::paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A stroke is centred on its path. Pulling the edge in by half the pen width keeps the
        // full line inside the widget, and the radius shrinks equally so the curve stays parallel
        // to the card's fill.
        const double inset = kHairlineWidth / 2;
        const QRectF edge = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(palette.hairline, kHairlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(QVShapes::continuousRoundedRect(edge, cornerRadius(palette) - inset));
    }
};

// The order matters: setPadding() and setContent() use the layout, and setContent() also raises
// m_border, so both must exist first.
QVCard::QVCard(double padding, QWidget* content, QWidget* parent)
    : QWidget(parent), m_padding(padding) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    setPadding(padding);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The card paints its own rounded background; its square corners show
    // whatever lies under the card.
    setAttribute(Qt::WA_NoSystemBackground);
    m_border = new Border(this);
    setContent(content);
    QVLayerEffect::ensure(this);
    updateShadow();
}

// Takes ownership of the new content and deletes the old. Null leaves the card empty.
void QVCard::setContent(QWidget* content) {
    // Without this test, passing the current content again would delete it and then add the dead
    // pointer to the layout.
    if (content == m_content) {
        return;
    }
    if (m_content) {
        delete m_content;
    }
    m_content = content;
    if (content != nullptr) {
        layout()->addWidget(content);
    }
    m_border->raise();
}

void QVCard::setPadding(double padding) {
    m_padding = padding;
    // Layout margins are whole pixels: 12.5 becomes 13 and -4 becomes 0, while m_padding keeps the
    // value as passed.
    const int margin = static_cast<int>(std::lround(std::max(0.0, padding)));
    layout()->setContentsMargins(margin, margin, margin, margin);
}

QVShadow QVCard::shadow(const QVPalette& palette, const QSizeF& size) {
    QVShadow result;
    result.shape =
        QVShapes::continuousRoundedRect(QRectF(QPointF(0, 0), size), cornerRadius(palette));
    result.color = qvColor(0, 0, 0, shadowOpacity(palette));
    result.blur = kShadowBlur;
    result.offset = QPointF(0, kShadowOffsetY);
    return result;
}

void QVCard::updateShadow() {
    if (auto* effect = qobject_cast<QVLayerEffect*>(graphicsEffect())) {
        effect->setShadow(shadow(QVTheme::paletteOf(this), size()));
    }
}

bool QVCard::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        // Corner radius and shadow opacity both come from the palette, so the shadow is rebuilt as
        // well as the fill.
        updateShadow();
        update();
    }
    return QWidget::event(event);
}

void QVCard::resizeEvent(QResizeEvent* event) {
    // The border is in no layout, so it is sized by hand; the shadow's outline also depends on the
    // size.
    m_border->setGeometry(rect());
    updateShadow();
    QWidget::resizeEvent(event);
}

void QVCard::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // A new child stacks above its older siblings and would hide the hairline. The null test
    // matters because the border's own arrival is reported before m_border is assigned.
    if (event->added() && m_border != nullptr && event->child() != m_border &&
        event->child()->isWidgetType()) {
        m_border->raise();
    }
}

void QVCard::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(QVShapes::continuousRoundedRect(QRectF(rect()), cornerRadius(palette)),
                     palette.card);
}

}  // namespace quovary
