// SPDX-License-Identifier: MIT
#include "pages/common/TextTone.h"

#include <QLabel>
#include <QWidget>

#include "pages/common/AppColors.h"
#include "pages/common/MeasuredLabel.h"
#include "pages/common/Tints.h"

namespace zizarer {
namespace {

// Text tones are remembered on the widget itself, as a dynamic property under this name, so no
// separate list of toned widgets is kept. setTextTone() stores the tone and colours the widget;
// refreshTextTones() later finds the property again and works out the colour anew.
constexpr const char* kToneProperty = "zzTextTone";

// Sets three roles because Qt widgets differ in which one they draw text with: labels use
// WindowText, text fields Text and buttons ButtonText.
void applyColor(QWidget* widget, TextTone tone) {
    QPalette palette = widget->palette();
    const QColor color = textToneColor(tone);
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

}  // namespace

QColor textToneColor(TextTone tone) {
    switch (tone) {
    case TextTone::ink:
        return AppColors::ink();
    case TextTone::secondary:
        return Tints::secondaryText();
    case TextTone::mint:
        return Tints::mint();
    case TextTone::coral:
        return Tints::coral();
    case TextTone::yellow:
        return Tints::yellow();
    }
    // Reached only by a value outside the enum, which the cast from a stored int in
    // refreshTextTones() could produce.
    return AppColors::ink();
}

void setTextTone(QWidget* widget, TextTone tone) {
    if (!widget) {
        return;
    }
    widget->setProperty(kToneProperty, static_cast<int>(tone));
    applyColor(widget, tone);
}

void refreshTextTones(QWidget* root) {
    if (!root) {
        return;
    }
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren() searches all levels but leaves out `root` itself.
    widgets.prepend(root);
    for (QWidget* widget : widgets) {
        const QVariant tone = widget->property(kToneProperty);
        if (tone.isValid()) {
            applyColor(widget, static_cast<TextTone>(tone.toInt()));
        }
    }
}

QLabel* makeLabel(const QString& text, TextTone tone, const QFont& font, QWidget* parent) {
    auto* label = new MeasuredLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    setTextTone(label, tone);
    return label;
}

QLabel* makeWrappingLabel(const QString& text, TextTone tone, const QFont& font, QWidget* parent, bool selectable) {
    auto* label = makeLabel(text, tone, font, parent);
    label->setWordWrap(true);
    // Lets a layout shrink the label below the width of its longest word.
    label->setMinimumWidth(1);
    if (selectable) {
        label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    return label;
}

}  // namespace zizarer
