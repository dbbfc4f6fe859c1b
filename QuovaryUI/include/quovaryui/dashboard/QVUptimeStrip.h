// SPDX-License-Identifier: MIT
// A labelled row of day cells coloured by availability.
#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>
#include <optional>
#include <vector>

namespace quovary {

struct QVPalette;

// The label (mono 13, foreground) with the summary (mono 12, even digits,
// muted) at the trailing edge, and 8 points below a 28-point row of equal
// cells 2 points apart, oldest first, each rounded 2 and coloured by its
// day. Screen readers hear "<label>" or "<label>: <summary>". GUI thread.
class QVUptimeStrip : public QWidget {
    Q_OBJECT

public:
    enum class Day { up, degraded, down };

    QVUptimeStrip(const QString& label, std::vector<Day> days,
                  std::optional<QString> summary = std::nullopt, QWidget* parent = nullptr);

    // up: success at 80 %; degraded: warning; down: destructive.
    static QColor colour(const QVPalette& palette, Day day);
    // The cells of `count` days across `width`: each (width − 2 × (count −
    // 1)) ÷ count wide, 2 apart.
    static std::vector<QRectF> cells(double width, double top, std::size_t count);
    static QString accessibleLabel(const QString& label, const std::optional<QString>& summary);

    static constexpr double kRowHeight = 28;
    static constexpr double kCellGap = 2;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    double headerHeight() const;

    QString m_label;
    std::vector<Day> m_days;
    std::optional<QString> m_summary;
};

}  // namespace quovary
