// SPDX-License-Identifier: MIT
// The logo mark of an outside AI assistant, drawn from SVG path data.
#pragma once

#include <QPainterPath>
#include <QWidget>
#include <string_view>

#include "quovaryui/marks/QVAssistant.h"
#include "quovaryui/marks/SVGPath.h"

namespace quovary {

// The segments as a QPainterPath (odd-even fill, as the marks are drawn).
QPainterPath qvPainterPath(const std::vector<SVGSegment>& segments);

// An assistant's mark: its path data parsed (again for every mark created)
// into a path in a 24 × 24 box, origin top left, y downward.
class QVAssistantMark {
public:
    explicit QVAssistantMark(QVAssistant assistant);

    QVAssistant assistant() const { return m_assistant; }
    // The path in its own 24-unit box.
    const QPainterPath& path() const { return m_path; }
    // The path fitted into `rect`: scaled by s = min(width, height) / 24 and
    // centred, so a point (x, y) goes to (midX + (x − 12)·s, midY + (y − 12)·s).
    QPainterPath path(const QRectF& rect) const;

    // The built-in path data of an assistant (MIT-licensed artwork, see the
    // kit's Licenses folder).
    static std::string_view pathData(QVAssistant assistant);

    static constexpr double kBox = 24;

private:
    QVAssistant m_assistant;
    QPainterPath m_path;
};

// A widget that fills an assistant's mark (odd-even rule) into the largest
// centred square of its rectangle, in the palette's foreground colour unless
// a colour is set. GUI thread.
class QVAssistantMarkView : public QWidget {
    Q_OBJECT

public:
    explicit QVAssistantMarkView(QVAssistant assistant, int size = 24, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QVAssistantMark m_mark;
    int m_size;
    QColor m_color;
};

}  // namespace quovary
