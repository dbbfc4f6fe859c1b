// SPDX-License-Identifier: MIT
#include "pages/common/TintedLabel.h"

#include <QHash>

namespace zizarer {

namespace {

// Everything QLabel's measurement of a plain text reads.
struct Measurement {
    int kind = 0;  // 0 a height for `width`, 1 the size hint, 2 the minimum size hint
    QString text;
    QFont font;
    int dpi = 0;
    int width = 0;
    int alignment = 0;  // with the word-wrap flag
    int indent = 0;
    int margin = 0;
    int frame = 0;
    int direction = 0;
    bool buddy = false;  // shows the mnemonic
    QMargins contents;
    QSize minimum;
    QSize maximum;

    bool operator==(const Measurement&) const = default;
};

size_t qHash(const Measurement& m, size_t seed = 0) {
    return qHashMulti(seed, m.kind, m.text, m.font, m.dpi, m.width, m.alignment, m.indent, m.margin,
                      m.minimum.height(), m.maximum.width());
}

// The shared measurements; dropped whole when they grow past the bound
// (the texts of a few pages fit many times).
QHash<Measurement, QSize>& measurements() {
    static QHash<Measurement, QSize> shared;
    return shared;
}

constexpr qsizetype kMeasurementBound = 8192;

}  // namespace

TintedLabel::TintedLabel(const QString& text, std::function<QColor()> colour, QWidget* parent)
    : QLabel(parent), m_colour(std::move(colour)) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void TintedLabel::paintEvent(QPaintEvent* event) {
    const QColor wanted = colour();
    if (palette().color(QPalette::WindowText) != wanted) {
        // Unchanged palettes are not set again, so this settles after one
        // paint of a new appearance.
        QPalette colours = palette();
        colours.setColor(QPalette::WindowText, wanted);
        setPalette(colours);
    }
    QLabel::paintEvent(event);
}

}  // namespace zizarer

namespace zizarer {

QSize TintedLabel::sizeHint() const {
    return measured(1, 0, [this] { return QLabel::sizeHint(); });
}

QSize TintedLabel::minimumSizeHint() const {
    return measured(2, 0, [this] { return QLabel::minimumSizeHint(); });
}

int TintedLabel::heightForWidth(int width) const {
    return measured(0, width, [this, width] { return QSize(0, QLabel::heightForWidth(width)); }).height();
}

QSize TintedLabel::measured(int kind, int width, const std::function<QSize()>& measure) const {
    constexpr auto selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    if (textFormat() != Qt::PlainText || (textInteractionFlags() & selectable) || !pixmap().isNull()) {
        return measure();
    }
    ensurePolished();  // as QLabel does before it measures: polishing may set the font
    Measurement key;
    key.kind = kind;
    key.text = text();
    key.font = font();
    key.dpi = logicalDpiY();
    key.width = width;
    key.alignment = int(alignment()) | (wordWrap() ? int(Qt::TextWordWrap) : 0);
    key.indent = indent();
    key.margin = margin();
    key.frame = frameWidth();
    key.direction = int(layoutDirection());
    key.buddy = buddy() != nullptr;
    key.contents = contentsMargins();
    key.minimum = minimumSize();
    key.maximum = maximumSize();
    auto& shared = measurements();
    if (auto found = shared.constFind(key); found != shared.constEnd()) {
        return *found;
    }
    const QSize size = measure();
    if (shared.size() >= kMeasurementBound) {
        shared.clear();
    }
    shared.insert(std::move(key), size);
    return size;
}

}  // namespace zizarer
