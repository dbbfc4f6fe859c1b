// SPDX-License-Identifier: MIT
// Wrapped, plain text in runs of their own font and colour.
#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QPainter;
class QTextLayout;

namespace quovary {

struct QVTextRun {
    QString text;
    QFont font;
    QColor color;
};

// Lays out runs of plain text (never rich text: tags show as written) into
// lines that wrap at word boundaries, or anywhere inside a word longer than
// the width. Line feeds start new lines. Lines are `lineSpacing` points apart
// beyond their own height (leading included) and placed by the line
// alignment (left, centre or right) inside the width. GUI thread.
class QVTextBlock {
public:
    QVTextBlock();
    ~QVTextBlock();
    QVTextBlock(const QVTextBlock&) = delete;
    QVTextBlock& operator=(const QVTextBlock&) = delete;

    void setRuns(QList<QVTextRun> runs);
    void setLineSpacing(double spacing);
    void setLineAlignment(Qt::Alignment alignment);

    const QList<QVTextRun>& runs() const { return m_runs; }
    // The runs' texts joined, as shown.
    QString text() const;
    double lineSpacing() const { return m_lineSpacing; }

    // Width of the longest line without wrapping, and the height then.
    QSizeF naturalSize() const;
    // The widest word: the least width that wraps only between words.
    double minimumWidth() const;
    // Height of the lines wrapped within `width`.
    double heightForWidth(double width) const;
    int lineCount(double width) const;
    // Draws the lines wrapped within `width` with their top left at `origin`.
    void draw(QPainter* painter, const QPointF& origin, double width) const;

private:
    // A layout asks a block for its natural size and its height at a few
    // widths over and over, in turns: each laying out shapes the whole text
    // again, so the answers are kept until the text or its settings change.
    static constexpr size_t kRememberedHeights = 4;

    QTextLayout& layoutFor(double width) const;
    void rememberHeight(double width, double height) const;
    void invalidate();

    QList<QVTextRun> m_runs;
    double m_lineSpacing = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft;
    mutable std::unique_ptr<QTextLayout> m_layout;
    mutable double m_layoutWidth = -1;
    mutable double m_layoutHeight = 0;
    mutable double m_minimumWidth = -1;
    mutable std::optional<QSizeF> m_natural;
    mutable std::vector<std::pair<double, double>> m_heights;  // (width, height), oldest first
};

}  // namespace quovary
