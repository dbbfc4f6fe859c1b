// SPDX-License-Identifier: MIT
// The look of every text field of the footer's forms.
#pragma once

#include <QObject>

class QWidget;

namespace quovary {

// Styles a QLineEdit or QPlainTextEdit: the palette's sans font at 15 points,
// padding 18 (capsule) or 12 points across and 11 down, the background colour
// inside a 1-point `input` border, a capsule or corners of radius × 0.6.
// Follows palette changes. Owned by the field. GUI thread.
class QVField : public QObject {
    Q_OBJECT

public:
    QVField(QWidget* field, bool capsule);

    static QVField* apply(QWidget* field, bool capsule) { return new QVField(field, capsule); }

    bool isCapsule() const { return m_capsule; }
    double horizontalPadding() const { return m_capsule ? 18 : 12; }
    static constexpr double kVerticalPadding = 11;
    static constexpr double kFontSize = 15;
    // Corner radius for a field `height` points tall.
    double cornerRadius(double height) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();

    QWidget* m_field;
    bool m_capsule;
};

}  // namespace quovary
