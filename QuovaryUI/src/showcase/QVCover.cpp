// SPDX-License-Identifier: MIT
#include "quovaryui/showcase/QVCover.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "quovaryui/showcase/QVGalleryPalettes.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/text/QVStyledText.h"
#include "quovaryui/theme/QVTheme.h"
#include "showcase/QVFillImage.h"
#include "showcase/QVGalleryHeader.h"

namespace quovary {
namespace {

// The two shades of sRGB (20, 12, 6) between the photograph and the text.
class Shade : public QWidget {
public:
    // The shade lies over the whole photograph and would otherwise take the mouse events meant for
    // what is beneath it.
    Shade() { setAttribute(Qt::WA_TransparentForMouseEvents); }

protected:
    void paintEvent(QPaintEvent*) override {
        const QColor shade(20, 12, 6);
        const QRectF box(rect());
        QPainter painter(this);
        QLinearGradient across(box.topLeft(), box.topRight());
        across.setColorAt(0, qvOpacity(shade, 0.62));
        across.setColorAt(0.45, qvOpacity(shade, 0.25));
        across.setColorAt(0.7, Qt::transparent);
        across.setColorAt(1, Qt::transparent);
        painter.fillRect(box, across);
        QLinearGradient up(box.bottomLeft(), box.topLeft());
        up.setColorAt(0, qvOpacity(shade, 0.7));
        up.setColorAt(0.55, Qt::transparent);
        up.setColorAt(1, Qt::transparent);
        // Painted over the first gradient, so the two combine: in the bottom left corner 0.38 ×
        // 0.3, about 0.11, of the photograph shows through.
        painter.fillRect(box, up);
    }
};

}  // namespace

QVCover::QVCover(QVGalleryTitle title, std::optional<QImage> image, std::optional<QString> credit,
                 double height, QWidget* parent)
    : QWidget(parent) {
    // Siblings stack in the order they become children, so the photograph, shade, header and
    // credit must be added in this order. The shade joins at setParent(), after the photograph and
    // before the header.
    m_photo = new QVFillImage(image.value_or(QImage()), this);
    m_shade = new Shade;
    m_shade->setParent(this);
    m_header = new QVGalleryHeader(title.eyebrow, title.title, title.accent, title.lede, title.size,
                                   QVHorizontalAlignment::leading, this);
    if (credit) {
        auto* line = new QVStyledText([text = *credit](const QVPalette& p) {
            return QList<QVTextRun>{{text,
                                     QVFonts::font(p.displayFont, 12, QVFontWeight::regular, false,
                                                   QVFonts::styleHint(p.displaySerif)),
                                     qvColor(1, 1, 1, 0.8)}};
        });
        line->setParent(this);
        line->setLineAlignment(Qt::AlignRight);
        m_credit = line;
    }
    // A negative height becomes 0, and so does NaN, because std::max keeps its first argument when
    // the comparison fails; 199.5 rounds to 200.
    setFixedHeight(static_cast<int>(std::lround(std::max(0.0, height))));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    qvThemeDerived(this, &qvOverPhoto);
}

bool QVCover::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        qvThemeDerived(this, &qvOverPhoto);
    }
    // The children are placed by hand, not by a layout. New fonts or a child's changed size hint
    // can alter the heights place() asks for while the cover's own size stays the same, so no
    // resize event would come.
    if (qvIsThemeEvent(event) || event->type() == QEvent::LayoutRequest) {
        place();
    }
    return QWidget::event(event);
}

void QVCover::resizeEvent(QResizeEvent*) {
    place();
}

// Works upward from the bottom edge, so longer text grows towards the top; a header too tall for
// the cover gets a negative y and is cut off there. The widths stay at least 1: a cover 40 wide
// would otherwise give 40 - 48 = -8.
void QVCover::place() {
    m_photo->setGeometry(rect());
    m_shade->setGeometry(rect());
    const int side = 24;
    const int headerWidth = std::max(1, width() - 2 * side);
    const int headerHeight = m_header->heightForWidth(headerWidth);
    m_header->setGeometry(side, height() - headerBottom() - headerHeight, headerWidth,
                          headerHeight);
    if (m_credit != nullptr) {
        const int creditWidth = std::max(1, width() - 2 * side);
        const int creditHeight = m_credit->heightForWidth(creditWidth);
        m_credit->setGeometry(side, height() - 16 - creditHeight, creditWidth, creditHeight);
    }
}

}  // namespace quovary
