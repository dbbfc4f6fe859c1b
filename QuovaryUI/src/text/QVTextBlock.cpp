// SPDX-License-Identifier: MIT
#include "quovaryui/text/QVTextBlock.h"

#include <QPainter>
#include <QTextLayout>
#include <cmath>

namespace quovary {
namespace {

// Lays out and paints styled text runs with QTextLayout and caches what it measures. The setters
// store their input and drop the caches; the const measuring methods and draw fill them again on
// demand, mostly through layoutFor, which keeps one layout for the last width asked. Heights are
// remembered apart from that layout for a bounded number of widths, so queries that alternate
// between widths need not lay out again. This constant is the width that stands for no limit.
constexpr double kUnbounded = 1.0e7;

QString shownText(const QList<QVTextRun>& runs) {
    QString text;
    for (const auto& run : runs) {
        text += run.text;
    }
    // QTextLayout breaks lines at the separator character, not at a newline. One character
    // replaces one, so the run offsets in makeLayout still match.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

std::unique_ptr<QTextLayout> makeLayout(const QList<QVTextRun>& runs, QTextOption::WrapMode wrap) {
    const QFont base = runs.isEmpty() ? QFont() : runs.front().font;
    auto layout = std::make_unique<QTextLayout>(shownText(runs), base);
    QList<QTextLayout::FormatRange> formats;
    int start = 0;
    for (const auto& run : runs) {
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = static_cast<int>(run.text.size());
        range.format.setFont(run.font);
        range.format.setForeground(run.color);
        formats.append(range);
        // Formats address the joined text: runs of 3 and 5 characters cover positions 0 to 2 and 3
        // to 7.
        start += range.length;
    }
    layout->setFormats(formats);
    QTextOption option;
    option.setWrapMode(wrap);
    option.setUseDesignMetrics(true);
    layout->setTextOption(option);
    layout->setCacheEnabled(true);
    return layout;
}

}  // namespace

QVTextBlock::QVTextBlock() = default;
QVTextBlock::~QVTextBlock() = default;

void QVTextBlock::setRuns(QList<QVTextRun> runs) {
    m_runs = std::move(runs);
    invalidate();
}

void QVTextBlock::setLineSpacing(double spacing) {
    m_lineSpacing = spacing;
    invalidate();
}

void QVTextBlock::setLineAlignment(Qt::Alignment alignment) {
    m_alignment = alignment & Qt::AlignHorizontal_Mask;
    invalidate();
}

// Joins the runs as they were given, with newlines intact, unlike shownText.
QString QVTextBlock::text() const {
    QString text;
    for (const auto& run : m_runs) {
        text += run.text;
    }
    return text;
}

void QVTextBlock::invalidate() {
    m_layout.reset();
    m_layoutWidth = -1;
    // minimumWidth() takes a negative value to mean not yet computed.
    m_minimumWidth = -1;
    m_natural.reset();
    m_heights.clear();
}

QTextLayout& QVTextBlock::layoutFor(double width) const {
    if (m_layout && m_layoutWidth == width) {
        return *m_layout;
    }
    m_layout = makeLayout(m_runs, QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_layoutWidth = width;
    double y = 0;
    bool first = true;
    m_layout->beginLayout();
    for (QTextLine line = m_layout->createLine(); line.isValid(); line = m_layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(width);
        if (!first) {
            // Spacing goes between lines only: three lines of height 20 with spacing 4 end at 68.
            y += m_lineSpacing;
        }
        first = false;
        double x = 0;
        // Aligning within the unbounded width would push right-aligned text millions of pixels
        // away.
        if (width < kUnbounded) {
            const double free = width - line.naturalTextWidth();
            if (m_alignment & Qt::AlignRight) {
                x = free;
            } else if (m_alignment & Qt::AlignHCenter) {
                x = free / 2;
            }
        }
        // A line wider than the width has negative free space. It then starts at 0 and overflows
        // to the right, so its beginning stays visible.
        line.setPosition(QPointF(std::max(0.0, x), y));
        y += line.height();
    }
    m_layout->endLayout();
    m_layoutHeight = y;
    rememberHeight(width, y);
    return *m_layout;
}

void QVTextBlock::rememberHeight(double width, double height) const {
    for (const auto& known : m_heights) {
        if (known.first == width) {
            return;
        }
    }
    if (m_heights.size() == kRememberedHeights) {
        // The entry added first makes room, whether or not it was used lately.
        m_heights.erase(m_heights.begin());
    }
    m_heights.emplace_back(width, height);
}

QSizeF QVTextBlock::naturalSize() const {
    if (!m_natural) {
        // This call also sets m_layoutHeight, read below, and replaces the cached layout, so the
        // next draw at a real width lays out again.
        QTextLayout& layout = layoutFor(kUnbounded);
        double width = 0;
        for (int i = 0; i < layout.lineCount(); ++i) {
            width = std::max(width, layout.lineAt(i).naturalTextWidth());
        }
        m_natural = QSizeF(width, m_layoutHeight);
    }
    return *m_natural;
}

double QVTextBlock::minimumWidth() const {
    if (m_minimumWidth < 0) {
        // Needs a layout of its own, because WordWrap keeps words whole while the drawing layout
        // may split them anywhere. Width 0 forces a break at each chance, and the result is the
        // widest piece that cannot be broken.
        auto layout = makeLayout(m_runs, QTextOption::WordWrap);
        layout->beginLayout();
        for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
            line.setLineWidth(0);
        }
        layout->endLayout();
        m_minimumWidth = layout->minimumWidth();
    }
    return m_minimumWidth;
}

double QVTextBlock::heightForWidth(double width) const {
    for (const auto& known : m_heights) {
        if (known.first == width) {
            return known.second;
        }
    }
    layoutFor(width);
    return m_layoutHeight;
}

int QVTextBlock::lineCount(double width) const {
    return layoutFor(width).lineCount();
}

void QVTextBlock::draw(QPainter* painter, const QPointF& origin, double width) const {
    layoutFor(width).draw(painter, origin);
}

}  // namespace quovary
