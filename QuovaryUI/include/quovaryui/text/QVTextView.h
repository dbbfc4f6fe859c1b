// SPDX-License-Identifier: MIT
// The common base of the kit's three header text views.
#pragma once

#include <QWidget>

#include "quovaryui/text/QVTextBlock.h"
#include "quovaryui/theme/QVPalette.h"

namespace quovary {

class QVTheme;

// A widget that shows a QVTextBlock built from the palette of its window. It
// wraps within the width it is given and is always as tall as its lines
// (height for width); its preferred width is that of its longest line. The
// text is plain: nothing from outside is read as markup. GUI thread.
class QVTextView : public QWidget {
    Q_OBJECT

public:
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // How wrapped lines sit in the view: Qt::AlignLeft (default),
    // Qt::AlignHCenter or Qt::AlignRight.
    void setLineAlignment(Qt::Alignment alignment);
    Qt::Alignment lineAlignment() const { return m_alignment; }

    // The text as shown, with the palette's case applied.
    QString displayedText() const;
    // The laid-out block for the current palette (for measuring and tests).
    const QVTextBlock& block() const;

protected:
    explicit QVTextView(QWidget* parent);

    // Fills `block` with the runs and line spacing for `palette`.
    virtual void buildBlock(const QVPalette& palette, QVTextBlock& block) const = 0;
    // Call after a field that changes the text or its look has changed.
    void invalidateText();

    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    mutable QVTextBlock m_block;
    mutable const QVTheme* m_builtTheme = nullptr;
    mutable quint64 m_builtGeneration = 0;
    mutable bool m_dirty = true;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

}  // namespace quovary
