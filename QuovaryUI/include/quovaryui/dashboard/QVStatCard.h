// SPDX-License-Identifier: MIT
// A card with one metric: label, large figure, delta pill, trend and hint.
#pragma once

#include <QWidget>
#include <optional>
#include <vector>

#include "quovaryui/dashboard/QVDelta.h"

class QLabel;

namespace quovary {

struct QVPalette;
class QVSparkline;

// The delta's arrow and value in the mono font at 11 points with even
// digits, in its tone's colour, padded 6 across and 2 down on a 6-point
// rounded fill: `muted` for flat, else the tone's colour at 14 %. GUI thread.
class QVDeltaPill : public QWidget {
    Q_OBJECT

public:
    explicit QVDeltaPill(QVDelta delta, QWidget* parent = nullptr);

    const QVDelta& delta() const { return m_delta; }
    // The text colour and the fill of `delta` under `palette`.
    static QColor ink(const QVPalette& palette, const QVDelta& delta);
    static QColor fill(const QVPalette& palette, const QVDelta& delta);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QVDelta m_delta;
};

// The figure of a stat card: the display font at 34 points and the display
// weight, tracking 34 × displayTracking × 0.6, even digits, one line; when it
// does not fit it shrinks down to 60 % and is then cut with "…". GUI thread.
class QVStatFigure : public QWidget {
    Q_OBJECT

public:
    explicit QVStatFigure(const QString& text, QWidget* parent = nullptr);

    const QString& text() const { return m_text; }
    static constexpr double kSize = 34;
    static constexpr double kSmallest = 0.6;
    // The point size `text` is drawn at within `available` (kSize down to
    // kSize × kSmallest), and the text as drawn.
    static std::pair<double, QString> fit(const QVPalette& palette, const QString& text,
                                          double available);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    QString m_text;
};

// The card: a row of the label (sans 13, muted) and, at the trailing edge,
// the delta pill; the figure; a 36-point trend sparkline 4 points below it
// (an empty list still keeps its room, an absent one takes none); the hint
// (sans 12, muted). Padded 20 on a card-coloured rounded rectangle
// (radius + 4) with a 1-point border. Screen readers hear label, delta,
// figure and hint as one. GUI thread.
class QVStatCard : public QWidget {
    Q_OBJECT

public:
    QVStatCard(const QString& label, const QString& value,
               std::optional<QVDelta> delta = std::nullopt,
               std::optional<std::vector<double>> trend = std::nullopt,
               std::optional<QString> hint = std::nullopt, QWidget* parent = nullptr);

    QVDeltaPill* pill() const { return m_pill; }
    QVStatFigure* figure() const { return m_figure; }
    QVSparkline* trend() const { return m_trend; }
    QLabel* hint() const { return m_hint; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void restyle();

    QLabel* m_label;
    QVDeltaPill* m_pill = nullptr;
    QVStatFigure* m_figure;
    QVSparkline* m_trend = nullptr;
    QLabel* m_hint = nullptr;
};

}  // namespace quovary
