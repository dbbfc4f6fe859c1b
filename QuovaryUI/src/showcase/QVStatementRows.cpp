// SPDX-License-Identifier: MIT
#include "quovaryui/showcase/QVStatementRows.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "quovaryui/text/QVFonts.h"
#include "quovaryui/text/QVStyledText.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {
namespace {

using Arrangement = QVStatementRows::Arrangement;

// One entry: lays its three texts out for the width it gets.
class Entry : public QWidget {
public:
    // Each text gets a function that makes its runs from a palette, so fonts and colours are
    // chosen by theme and not fixed here. The functions capture copies of the strings, so they do
    // not need `row` to outlive the constructor.
    explicit Entry(const QVStatementRow& row) {
        m_title = new QVStyledText(
            [text = row.title](const QVPalette& p) {
                QFont font = QVFonts::font(p.displayFont, 22, QVFontWeight::semibold, false,
                                           QVFonts::styleHint(p.displaySerif));
                font.setLetterSpacing(QFont::AbsoluteSpacing, -0.55);
                return QList<QVTextRun>{{text, font, p.foreground}};
            },
            0, this);
        m_body = new QVStyledText(
            [text = row.body](const QVPalette& p) {
                return QList<QVTextRun>{{text,
                                         QVFonts::font(p.textFont, 18, QVFontWeight::regular, false,
                                                       QVFonts::styleHint(p.textSerif)),
                                         p.mutedForeground}};
            },
            3, this);
        if (row.status) {
            m_status = new QVStyledText(
                [text = *row.status, on = row.on](const QVPalette& p) {
                    return QList<QVTextRun>{
                        {text,
                         QVFonts::font(p.displayFont, 13, QVFontWeight::semibold, false,
                                       QVFonts::styleHint(p.displaySerif)),
                         on ? p.brand : qvOpacity(p.mutedForeground, 0.8)}};
                },
                0, this);
        }
        // The entry is given one accessible name made of its parts, such as "Title, Body, Status";
        // a missing status leaves no trailing comma.
        QStringList spoken = {row.title, row.body};
        if (row.status) {
            spoken.append(*row.status);
        }
        setAccessibleName(spoken.join(QStringLiteral(", ")));
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    // Each entry decides from its own body's minimum width, so two entries of the same width may
    // be arranged differently.
    Arrangement arrangementAt(int width) const {
        return QVStatementRows::arrangement(width, m_body->block().minimumWidth());
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Runs the same code that places the texts, but moves nothing, so the height asked for and
        // the layout cannot drift apart. Rounding up keeps a fraction of a pixel from being cut.
        return static_cast<int>(std::ceil(place(width, false)));
    }
    QSize sizeHint() const override {
        const int width = static_cast<int>(QVStatementRows::kWideMinimum);
        return {width, heightForWidth(width)};
    }
    // The height follows the width (heightForWidth); the least is the padding.
    QSize minimumSizeHint() const override {
        return {0, static_cast<int>(2 * QVStatementRows::kPadding) + 1};
    }

protected:
    bool event(QEvent* event) override {
        if (qvIsThemeEvent(event) || event->type() == QEvent::LayoutRequest) {
            // A changed text or font can alter the height while the width stays the same. The
            // parent layout is told, and the texts are placed at once, as no resize event need
            // follow.
            updateGeometry();
            update();
            place(width(), true);
        }
        return QWidget::event(event);
    }
    void resizeEvent(QResizeEvent*) override { place(width(), true); }
    void paintEvent(QPaintEvent*) override {
        // The rule takes the entry's last pixel row, inside the bottom padding, and so parts it
        // from the next entry.
        QPainter(this).fillRect(QRectF(0, height() - 1, width(), 1),
                                QVTheme::paletteOf(this).border);
    }

private:
    // Places the texts for `width` (when `apply`) and returns the height.
    double place(int width, bool apply) const {
        const double pad = QVStatementRows::kPadding;
        const double statusWidth = m_status ? m_status->sizeHint().width() : 0;
        // Skips a missing status and does nothing while only measuring. The width is rounded down
        // and may reach 0, but the height is asked for at a width of at least 1.
        auto put = [apply](QVStyledText* text, double x, double y, double w) {
            if (apply && text != nullptr) {
                const int iw = std::max(0, static_cast<int>(std::floor(w)));
                text->setGeometry(static_cast<int>(std::lround(x)),
                                  static_cast<int>(std::lround(y)), iw,
                                  text->heightForWidth(std::max(1, iw)));
            }
        };
        auto heightOf = [](QVStyledText* text, double w) {
            return text == nullptr ? 0.0 : text->heightForWidth(std::max(1, static_cast<int>(w)));
        };
        const double titleBase = m_title->firstBaseline();
        const double statusBase = m_status ? m_status->firstBaseline() : 0;
        if (arrangementAt(width) == Arrangement::wide) {
            const double gap = QVStatementRows::kWideSpacing;
            const double titleW = QVStatementRows::kTitleColumn;
            const double statusW = QVStatementRows::kStatusColumn;
            const double bodyW = width - titleW - statusW - 2 * gap;
            // The first baselines line up at the lowest of the three.
            const double base = std::max({titleBase, m_body->firstBaseline(), statusBase});
            // With first baselines at 24, 18 and 14, the base is 24: the title starts right at the
            // padding, the body 6 lower and the status 10 lower.
            put(m_title, 0, pad + base - titleBase, titleW);
            put(m_body, titleW + gap, pad + base - m_body->firstBaseline(), bodyW);
            // The status ends at the right edge. A short one keeps its own width, and one wider
            // than its column is held to the column.
            put(m_status, width - std::min(statusW, statusWidth), pad + base - statusBase,
                std::min(statusW, statusWidth));
            // Each text's downward shift counts towards its height: a body 60 high that was moved
            // down 6 reaches 66 and outweighs an unshifted title 64 high.
            const double bottom =
                std::max({base - titleBase + heightOf(m_title, titleW),
                          base - m_body->firstBaseline() + heightOf(m_body, bodyW),
                          base - statusBase + heightOf(m_status, statusW)});
            return pad + bottom + pad;
        }
        // In the compact form the status keeps its full width and the title gets what remains, or
        // the whole width when there is no status. The floor of 1 holds when the status leaves no
        // room.
        const double reserved = m_status ? QVStatementRows::kCompactGap + statusWidth : 0;
        const double titleW = std::max(1.0, width - reserved);
        // The body is left out of this base because it goes on its own line below.
        const double base = std::max(titleBase, statusBase);
        put(m_title, 0, pad + base - titleBase, titleW);
        put(m_status, width - statusWidth, pad + base - statusBase, statusWidth);
        // The first line is as tall as the lower end of title and status, so a title that wraps
        // pushes the body down.
        const double line = std::max(base - titleBase + heightOf(m_title, titleW),
                                     base - statusBase + heightOf(m_status, statusWidth));
        const double bodyTop = pad + line + QVStatementRows::kBodyGap;
        put(m_body, 0, bodyTop, width);
        return bodyTop + heightOf(m_body, width) + pad;
    }

    QVStyledText* m_title;
    QVStyledText* m_body;
    QVStyledText* m_status = nullptr;
};

// The line above the first entry; entries draw only the one at their own bottom edge.
class TopRule : public QWidget {
public:
    TopRule() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QVTheme::paletteOf(this).border);
    }
};

}  // namespace

// The parameters share the members' names; inside each initialiser the name means the parameter,
// which is moved from.
QVStatementRow::QVStatementRow(QString title, QString body, std::optional<QString> status, bool on)
    : title(std::move(title)), body(std::move(body)), status(std::move(status)), on(on) {}

QVStatementRows::Arrangement QVStatementRows::arrangement(double width, double bodyMinimum) {
    // A body with a large minimum raises the threshold, so in the wide form its column is at least
    // `bodyMinimum` wide. A width equal to the threshold is already wide.
    const double wideMinimum = std::max(
        kWideMinimum, kTitleColumn + kWideSpacing + bodyMinimum + kWideSpacing + kStatusColumn);
    return width >= wideMinimum ? Arrangement::wide : Arrangement::compact;
}

QVStatementRows::QVStatementRows(QList<QVStatementRow> rows, QWidget* parent)
    : QWidget(parent), m_rows(std::move(rows)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new TopRule);
    for (const QVStatementRow& row : m_rows) {
        auto* entry = new Entry(row);
        // Kept in the order of the rows, so an index into one list fits the other.
        m_entries.append(entry);
        column->addWidget(entry);
    }
}

QVStatementRows::Arrangement QVStatementRows::arrangementOf(int entry) const {
    // The cast rests on the constructor appending only Entry widgets. `entry` must be a valid
    // index, as at() requires, and the answer is for the entry's present width.
    const auto* widget = static_cast<const Entry*>(m_entries.at(entry));
    return widget->arrangementAt(widget->width());
}

}  // namespace quovary
