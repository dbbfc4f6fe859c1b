// SPDX-License-Identifier: MIT
// A ruled list of short statements with an optional status label.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

namespace quovary {

class QVStyledText;

// One statement; its title is its identity in a list. Plain value.
struct QVStatementRow {
    QString title;
    QString body;
    std::optional<QString> status;
    bool on = false;  // the status is the active one (brand colour)

    QVStatementRow(QString title, QString body, std::optional<QString> status = std::nullopt,
                   bool on = false);
    bool operator==(const QVStatementRow&) const = default;
};

// A 1-point rule in the border colour, then one entry per row, each padded 22
// above and below and closed by a 1-point rule. An entry is wide when the
// width it is offered reaches the wide arrangement's minimum: the title in a
// 200-point column (wrapping), the body in the rest and the status in a
// 120-point column at the trailing edge, 24 points apart, on the first
// baseline; else compact: the title, at least 12 points, the status on one
// baseline, and the body 6 points below. Title: display font 22 semibold,
// tracking -0.55; body: text font 18, muted, lines 3 apart; status: display
// font 13 semibold, brand when on, else muted at 0.8. Texts are plain. Each
// entry is one accessible element named by its texts. GUI thread.
class QVStatementRows : public QWidget {
    Q_OBJECT

public:
    explicit QVStatementRows(QList<QVStatementRow> rows, QWidget* parent = nullptr);

    const QList<QVStatementRow>& rows() const { return m_rows; }
    // The entries in row order (their widgets, for tests and accessibility).
    const QList<QWidget*>& entries() const { return m_entries; }

    enum class Arrangement { wide, compact };

    // The first arrangement that fits `width`: wide when `width` reaches
    // max(620, 200 + 24 + bodyMinimum + 24 + 120), the minimum width of the
    // wide arrangement with a body whose longest word is `bodyMinimum` wide;
    // compact otherwise (also for a width that is not a number). Pure.
    static Arrangement arrangement(double width, double bodyMinimum);
    // The arrangement an entry shows at its current width.
    Arrangement arrangementOf(int entry) const;

    static constexpr double kWideMinimum = 620;
    static constexpr double kTitleColumn = 200;
    static constexpr double kStatusColumn = 120;
    static constexpr double kWideSpacing = 24;
    static constexpr double kCompactGap = 12;
    static constexpr double kBodyGap = 6;
    static constexpr double kPadding = 22;

private:
    QList<QVStatementRow> m_rows;
    QList<QWidget*> m_entries;
};

}  // namespace quovary
