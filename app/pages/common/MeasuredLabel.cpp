// SPDX-License-Identifier: MIT
#include "pages/common/MeasuredLabel.h"

#include <QHash>
#include <QResizeEvent>
#include <algorithm>

namespace zizarer {

namespace {

// Everything QLabel's measurement of a plain text reads.
struct Measurement {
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

    // Equality compares every field, so labels that differ only in a field the hash leaves out,
    // such as direction or frame, still get separate entries.
    bool operator==(const Measurement&) const = default;
};

size_t qHash(const Measurement& m, size_t seed = 0) {
    return qHashMulti(seed, m.text, m.font, m.dpi, m.width, m.alignment, m.indent, m.margin,
                      m.minimum.height(), m.maximum.width());
}

// The shared measurements; dropped whole when they grow past the bound
// (the texts of a few pages fit many times).
QHash<Measurement, int>& measurements() {
    static QHash<Measurement, int> shared;
    return shared;
}

constexpr qsizetype kMeasurementBound = 8192;

}  // namespace

MeasuredLabel::MeasuredLabel(QWidget* parent) : QLabel(parent) {}

QSize MeasuredLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    // WA_Resized is set once the widget has been given a size; before that, width() is only a
    // default and would yield a meaningless height.
    if (wordWrap() && testAttribute(Qt::WA_Resized) && width() > 0 && !text().isEmpty()) {
        hint.setHeight(std::max(hint.height(), heightForWidth(width())));
    }
    return hint;
}

void MeasuredLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Only a width change asks the layout again. Reacting to height too would let the layout's own
    // answer trigger another round.
    if (wordWrap() && event->oldSize().width() != event->size().width()) {
        updateGeometry();
    }
}

int MeasuredLabel::heightForWidth(int width) const {
    constexpr auto selectable = Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable;
    // These labels bypass the shared table, because the key describes plain text only: it holds no
    // picture, text format or interaction flags.
    if (textFormat() != Qt::PlainText || (textInteractionFlags() & selectable) || !pixmap().isNull()) {
        return QLabel::heightForWidth(width);
    }
    Measurement key;
    key.text = text();
    key.font = font();
    key.dpi = logicalDpiY();
    key.width = width;
    // alignment() does not report word wrap, so the flag is added here; otherwise wrapped and
    // unwrapped labels with the same text would share a height.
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
    const int height = QLabel::heightForWidth(width);
    // Clearing before the insert keeps the table at 8192 entries or fewer. Dropped heights are
    // simply measured again when next asked for.
    if (shared.size() >= kMeasurementBound) {
        shared.clear();
    }
    shared.insert(std::move(key), height);
    return height;
}

}  // namespace zizarer
