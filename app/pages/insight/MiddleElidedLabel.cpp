// SPDX-License-Identifier: MIT
#include "pages/insight/MiddleElidedLabel.h"

#include <algorithm>

namespace zizarer {

// Keeps the full text apart from the shown text and elides it again on each resize, so widening
// the label brings hidden characters back.
MiddleElidedLabel::MiddleElidedLabel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    // Ignoring the width hint keeps a long path from widening the layout around it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void MiddleElidedLabel::setFullText(const QString& text) {
    m_full = text;
    setToolTip(text);
    setAccessibleName(text);
    updateElision();
}

QSize MiddleElidedLabel::minimumSizeHint() const { return {1, QLabel::minimumSizeHint().height()}; }

void MiddleElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    updateElision();
}

void MiddleElidedLabel::updateElision() {
    setText(fontMetrics().elidedText(m_full, Qt::ElideMiddle, std::max(1, width())));
}

}  // namespace zizarer
