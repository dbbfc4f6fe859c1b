// SPDX-License-Identifier: MIT
#include "pages/aiSessions/ConversationArchiveView.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "diskcore/scan/DiskFormat.h"
#include "model/LocaleFormat.h"
#include "model/SpeedFormat.h"
#include "model/aiSessions/ConversationArchiveModel.h"
#include "pages/aiSessions/ConversationArchiveReceiptTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/OutlineFrame.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/TextTone.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {

namespace {

using Provider = ConversationArchiveModel::Provider;
using quovary::QVFontWeight;
namespace Texts = ConversationArchiveReceiptTexts;

// Builds the archive page (plan, selection summary, status and receipt) in three build steps and
// afterwards keeps it in line with ConversationArchiveModel. The controls only call the model; its
// changed signal runs refresh(), which writes the model's state back into the widgets. The
// inventory arrives separately through setInventory, and the estimate made from it is cached by
// report, provider and cutoff. refresh() does nothing until the last step has made the receipt
// card, so an inventory or clock may be set earlier. A one-second timer updates the elapsed time
// alone.
constexpr int kColumnGap = 20;
// Side by side, the columns need 340 + 500 + 20 = 860 including the gap. The width at which
// placeColumns() switches has to be weighed against that sum when one of these numbers changes.
constexpr int kSummaryWidth = 340;
constexpr int kPlanMinimumWidth = 500;
constexpr int kPageMaximumWidth = 1180;
constexpr int kMetricMinimumWidth = 128;

struct Preset {
    const char* title;
    int days;
};
// The days are fixed counts, not calendar months: "3 months" goes back 90 days, and "1 year" back
// over a leap day lands one day later than the same date last year. The loops over the preset
// buttons rely on there being three entries.
constexpr Preset kPresets[3] = {{"30 days", 30}, {"3 months", 90}, {"1 year", 365}};

// The type of the page: the kit's sans for text, Geist Mono for the
// eyebrows and Figtree where a rounded face is wanted.
QFont caption() { return sans(11); }
QFont smallestCaption() { return sans(10); }
QFont callout(std::optional<QVFontWeight> weight = std::nullopt) { return sans(12, weight); }
QFont headline() { return sans(13, QVFontWeight::semibold); }
QFont rounded(double size, QVFontWeight weight) {
    return quovary::QVFonts::font(QStringLiteral("Figtree"), size, weight, false, QFont::SansSerif);
}
QFont eyebrow(double size, double spacing) {
    QFont font = quovary::QVFonts::font(QStringLiteral("Geist Mono"), size, QVFontWeight::semibold,
                                        false, QFont::Monospace);
    font.setCapitalization(QFont::AllUppercase);
    // Absolute spacing adds the same number of pixels after each letter whatever the font size, so
    // every caller picks a value to suit its size.
    font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
    return font;
}

QColor withOpacity(QColor color, double opacity) {
    // Replaces the alpha instead of multiplying it, so a tint that is already translucent loses
    // its own alpha. The colour is a copy, and the caller's stays as it was.
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}

QDateTime localDateTime(diskcore::Date date) {
    // Rounding down instead of towards zero keeps times before 1970 in the right millisecond:
    // -0.0005 s becomes -1 ms, not 0. The result is in local time, which the day comparisons and
    // the preset arithmetic depend on.
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::floor(date.unixSeconds() * 1000.0)));
}

diskcore::Date dateOf(const QDateTime& time) {
    // The way back from localDateTime(), exact to the millisecond: 1500 ms becomes 1.5 s. A finer
    // fraction in the original date is lost on the round trip.
    return diskcore::Date::fromUnix(static_cast<double>(time.toMSecsSinceEpoch()) / 1000.0);
}

// Compares calendar days, not distances: 00:01 and 23:59 of one day match, while 23:59 and 00:01
// two minutes later do not. The preset buttons need this, because a preset's exact time moves on
// with the clock while its day stays.
bool sameLocalDay(diskcore::Date a, diskcore::Date b) {
    return localDateTime(a).date() == localDateTime(b).date();
}

QLabel* wrapping(const QString& text, TextTone tone, const QFont& font) {
    auto* label = makeLabel(text, tone, font);
    label->setWordWrap(true);
    // An explicit minimum takes the place of the label's own minimum width in the layout, so long
    // text wraps in a narrow column instead of holding that column open.
    label->setMinimumWidth(1);
    return label;
}

// A rounded outline in mint on the canvas (or on nothing).
OutlineFrame* outlinePanel(double radius, double opacity, bool filled) {
    // The colours go in as functions, not as values, so the frame can ask for the current colour
    // when it needs one. An unfilled panel passes an empty function. The new frame has no parent
    // here; the layout that receives it settles that.
    return new OutlineFrame(
        {.radius = radius,
         .border = &Tints::mint,
         .borderOpacity = opacity,
         .fill = filled ? std::function<QColor()>(&AppColors::canvas) : nullptr});
}

// An assistant's mark: the kit's symbol of the assistant in its tint.
SymbolGlyph* providerMark(diskcore::AISessionProvider provider, int size) {
    // Everything that is not claude takes the terminal symbol and the blue tint, so a further
    // provider would look like Codex until it gets a case of its own.
    const bool claude = provider == diskcore::AISessionProvider::claude;
    auto* mark =
        new SymbolGlyph(claude ? QStringLiteral("sparkles") : QStringLiteral("terminal.fill"),
                        claude ? Tints::coral : Tints::electricBlue, size, nullptr);
    mark->setInset(0.18);
    return mark;
}

// A filled circle.
class Dot : public QWidget {
public:
    Dot(int size, std::function<QColor()> colour) : m_colour(std::move(colour)) { setFixedSize(size, size); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The colour function is called on every paint, so a changed palette shows at the next
        // repaint without the dot being told.
        painter.setBrush(m_colour());
        painter.drawEllipse(QRectF(rect()));
    }

private:
    std::function<QColor()> m_colour;
};

// The number of a plan step on a circle of its accent colour.
class StepBadge : public QWidget {
public:
    explicit StepBadge(QString number) : m_number(std::move(number)) {
        setFixedSize(26, 26);
        // The number is painted and not held by a label, so assistive tools learn it only through
        // this name.
        setAccessibleName(m_number);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Tints::mint());
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(AppColors::canvas());
        painter.setFont(rounded(12, QVFontWeight::bold));
        painter.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

// A small spinning arc while it is shown.
class Spinner : public QWidget {
public:
    Spinner() {
        setFixedSize(16, 16);
        setAccessibleName(QStringLiteral("In progress"));
        // One step of 30 degrees every 80 ms makes 12 steps, or 960 ms, for a full turn.
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }

protected:
    // Show and hide events also arrive when a parent is shown or hidden. The timer therefore runs
    // only while the spinner is shown, and callers just toggle the row around it without starting
    // or stopping anything.
    void showEvent(QShowEvent*) override { m_timer.start(); }
    void hideEvent(QHideEvent*) override { m_timer.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        painter.setPen(QPen(withOpacity(Tints::secondaryText(), 0.25), 2));
        painter.drawEllipse(box);
        painter.setPen(QPen(Tints::secondaryText(), 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree and anticlockwise, so the minus sign
        // makes the arc turn clockwise. The arc spans 100 degrees, which is 1600 units.
        painter.drawArc(box, -m_angle * 16, 100 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

// An assistant's share of the selection's on-disk bytes. The filled width
// is kept as the property "fillWidth" for whoever reads the page.
class ShareBar : public QWidget {
public:
    explicit ShareBar(std::function<QColor()> colour) : m_colour(std::move(colour)) {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setShare(int64_t bytes, int64_t total, bool hasRecords) {
        m_bytes = bytes;
        m_total = total;
        m_hasRecords = hasRecords;
        // The property is a stored copy of a computed width, so it has to be renewed whenever one
        // of its inputs changes: here for new figures, in resizeEvent() for a new width.
        setProperty("fillWidth", fillWidth());
        update();
    }
    double fillWidth() const {
        return ConversationArchiveEstimate::shareWidth(width(), m_bytes, m_total, m_hasRecords);
    }

protected:
    void resizeEvent(QResizeEvent*) override { setProperty("fillWidth", fillWidth()); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(m_colour(), 0.22));
        painter.drawRoundedRect(QRectF(rect()), 3, 3);
        // The minimum fill for an assistant with records can be wider than a very narrow bar. A
        // bar 3 wide with a fill of 4 is painted 3 wide, while the property keeps the unclamped 4.
        const double fill = std::min<double>(fillWidth(), width());
        if (fill > 0) {
            painter.setBrush(m_colour());
            painter.drawRoundedRect(QRectF(0, 0, fill, height()), 3, 3);
        }
    }

private:
    std::function<QColor()> m_colour;
    int64_t m_bytes = 0;
    int64_t m_total = 0;
    bool m_hasRecords = false;
};

// One line of text shortened in the middle to fit, with the whole text as
// its hover help and accessible name.
class MiddleElidedLabel : public QWidget {
public:
    explicit MiddleElidedLabel(const QFont& font) {
        setFont(font);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setText(const QString& text, const QString& help) {
        m_text = text;
        setToolTip(help);
        setAccessibleName(text);
        // The size hint is measured from the text, so the layout has to be told that it changed.
        // The shortened form is not stored: painting works it out from the current width, and a
        // resize needs no further handling.
        updateGeometry();
        update();
    }
    const QString& text() const { return m_text; }
    QString shownText() const { return fontMetrics().elidedText(m_text, Qt::ElideMiddle, width()); }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_text), fontMetrics().height()};
    }
    // A small minimum lets the layout make the label narrower than its text, which is the case the
    // shortening exists for. With the full text width as the minimum, a long name would widen the
    // card.
    QSize minimumSizeHint() const override { return {20, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(AppColors::ink());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shownText());
    }

private:
    QString m_text;
};

// Metrics in as many columns as fit at a minimum column width.
class MetricGrid : public QWidget {
public:
    explicit MetricGrid() : m_grid(new QGridLayout(this)) {
        m_grid->setContentsMargins(0, 0, 0, 0);
        m_grid->setHorizontalSpacing(20);
        m_grid->setVerticalSpacing(14);
        m_grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The layout puts no size limit of its own on the widget. The two hint overrides below
        // decide its size, and they ask for the width of a single column.
        m_grid->setSizeConstraint(QLayout::SetNoConstraint);
        // The fixed vertical policy takes the height from sizeHint(), which follows the rows of
        // the layout, so folding into fewer columns makes the grid taller.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // The list only refers to the widgets; they belong to their Qt parent. The same widgets may be
    // passed again, and refreshReceipt() does so after hiding or showing one, since a change of
    // visibility does not rearrange the grid by itself.
    void setItems(std::vector<QWidget*> items) {
        m_items = std::move(items);
        arrange();
    }
    int columns() const { return m_columns; }
    // Never wider than one column asks: the grid folds into fewer columns
    // instead of widening the card.
    QSize minimumSizeHint() const override { return {kMetricMinimumWidth, m_grid->minimumSize().height()}; }
    QSize sizeHint() const override { return {kMetricMinimumWidth, m_grid->sizeHint().height()}; }

protected:
    void resizeEvent(QResizeEvent*) override { arrange(); }

private:
    void arrange() {
        // Columns n wide need n * 128 + (n - 1) * 20, so one gap is added to the width before
        // dividing by 148. A width of 572 gives 592 / 148 = 4 columns, and 571 gives 3. The lower
        // bound keeps one column in a very narrow card.
        const int fit = std::max(1, (width() + 20) / (kMetricMinimumWidth + 20));
        std::vector<QWidget*> shown;
        for (QWidget* item : m_items) {
            // isHidden() reports only an item that was itself hidden. isVisible() would also be
            // false while the whole receipt card is hidden, and the grid would then drop every
            // metric.
            if (!item->isHidden()) {
                shown.push_back(item);
            }
        }
        // There are no more columns than shown items, so three metrics in a wide card share its
        // width in three columns. The inner bound of 1 matters for an empty list, because the
        // column count divides the index below.
        const int columns = std::min<int>(fit, std::max<int>(1, static_cast<int>(shown.size())));
        m_columns = columns;
        while (QLayoutItem* item = m_grid->takeAt(0)) {
            delete item;  // the layout's holder, not the widget
        }
        // QGridLayout keeps column widths and stretches after its items are gone, so columns left
        // over from a wider arrangement would still take 128 each. The range of 8 covers the four
        // metrics; a grid of more than 8 columns would need a larger one.
        for (int c = 0; c < 8; ++c) {
            m_grid->setColumnMinimumWidth(c, 0);
            m_grid->setColumnStretch(c, 0);
        }
        for (size_t i = 0; i < shown.size(); ++i) {
            const int index = static_cast<int>(i);
            // Fills row by row: with 3 columns, the item at index 3 goes to row 1, column 0.
            m_grid->addWidget(shown[i], index / columns, index % columns, Qt::AlignLeft | Qt::AlignTop);
        }
        for (int c = 0; c < columns; ++c) {
            m_grid->setColumnMinimumWidth(c, kMetricMinimumWidth);
            m_grid->setColumnStretch(c, 1);
        }
        setProperty("columns", columns);
    }

    QGridLayout* m_grid;
    std::vector<QWidget*> m_items;
    int m_columns = 1;
};

// The rows of the originals under review: name (shortened in the middle),
// size and a plain "Reveal" button, 9 points apart.
class OriginalsDelegate : public QStyledItemDelegate {
public:
    // The item's display text is only the file name. The full path and the formatted size travel
    // in these two roles, which refreshReceipt() sets and paint() and editorEvent() read.
    static constexpr int kPathRole = Qt::UserRole + 1;
    static constexpr int kSizeRole = Qt::UserRole + 2;

    explicit OriginalsDelegate(std::function<void(const QString&)> reveal, QObject* parent)
        : QStyledItemDelegate(parent), m_reveal(std::move(reveal)) {}

    // Painting and click handling both take the rectangle from here, so the area that reacts is
    // the area where the word is drawn. Changing one of them alone would move the target away from
    // the text.
    static QRect revealRect(const QRect& row) {
        const QFontMetrics metrics(caption());
        const int width = metrics.horizontalAdvance(QStringLiteral("Reveal")) + 12;
        // QRect::right() is the last pixel inside the rectangle, hence the + 1: in a row from 0 to
        // 299, a width of 50 starts at 250 and ends at 299. The bottom 9 pixels are the gap to the
        // next row and do not react to clicks.
        return {row.right() - width + 1, row.top(), width, row.height() - 9};
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        // Four pixels of padding and the 9 of the gap are added to the text height.
        // refreshReceipt() uses the same sum to size the list, so the two have to change together.
        return {100, QFontMetrics(caption()).height() + 4 + 9};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setFont(caption());
        const QFontMetrics metrics(caption());
        const QRect line(option.rect.left(), option.rect.top(), option.rect.width(), option.rect.height() - 9);
        const QRect reveal = revealRect(option.rect);
        const QString size = index.data(kSizeRole).toString();
        const int sizeWidth = metrics.horizontalAdvance(size);
        const QRect sizeBox(reveal.left() - 10 - sizeWidth, line.top(), sizeWidth, line.height());
        // The row is laid out from the right: Reveal, a gap of 10, the size, a gap of 12, and the
        // name takes what is left. In a row too narrow for that the width stops at 0 instead of
        // going negative.
        const QRect nameBox(line.left(), line.top(), std::max(0, sizeBox.left() - 12 - line.left()), line.height());
        painter->setPen(AppColors::ink());
        painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                          metrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, nameBox.width()));
        painter->drawText(sizeBox, Qt::AlignRight | Qt::AlignVCenter, size);
        painter->setPen(Tints::mint());
        painter->drawText(reveal, Qt::AlignCenter, QStringLiteral("Reveal"));
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // The row holds no real button, so a left-button release is tested against the drawn word,
        // and a hit passes on the full path. The list view hands mouse events to its delegate even
        // with edit triggers switched off, which is what makes this work. Other events return
        // false and stay with the view.
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && revealRect(option.rect).contains(mouse->position().toPoint())) {
                m_reveal(index.data(kPathRole).toString());
                return true;
            }
        }
        return false;
    }

private:
    std::function<void(const QString&)> m_reveal;
};

// A symbol before a text, both in one colour.
QWidget* symbolText(const QString& symbol, const QString& text, const QFont& font, TextTone tone,
                    std::function<QColor()> colour, int symbolSize, QLabel** label = nullptr) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(7);
    // Top alignment keeps the symbol beside the first line when the text wraps; centred, it would
    // drift down with every further line.
    layout->addWidget(new SymbolGlyph(symbol, std::move(colour), symbolSize, nullptr), 0,
                      Qt::AlignTop);
    auto* shown = wrapping(text, tone, font);
    layout->addWidget(shown, 1);
    if (label) {
        *label = shown;
    }
    return row;
}

// A plan step: its number beside the title, the detail and the controls.
QWidget* stepCard(const QString& number, const QString& title, QLabel* detail, QWidget* content) {
    auto* card = outlinePanel(14, 0.20, true);
    card->setObjectName(QStringLiteral("archive-step-") + number);
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(12);
    row->addWidget(new StepBadge(number), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    column->addWidget(makeLabel(title, TextTone::ink, headline()));
    // The detail label and the controls are made by the caller, which keeps its pointers for later
    // refreshes. Adding them to the layout places them under the card, and the card then owns
    // them.
    column->addWidget(detail);
    column->addSpacing(8);
    column->addWidget(content);
    row->addLayout(column, 1);
    return card;
}

// Lists the lines under the title, each with a dot in the title symbol's colour. The content is
// fixed when the card is built, so no refresh touches these cards.
QWidget* infoCard(const QString& title, const QString& symbol, std::function<QColor()> colour, TextTone tone,
                  const QStringList& lines) {
    auto* card = outlinePanel(14, 0.18, true);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(8);
    // The colour function is copied here and not moved, because the loop below needs it again for
    // every dot.
    column->addWidget(symbolText(symbol, title, headline(), tone, colour, 16));
    for (const QString& line : lines) {
        auto* item = new QHBoxLayout;
        item->setSpacing(8);
        auto* text = wrapping(line, TextTone::secondary, callout());
        // The dot sits on the middle of the text's first line.
        const int lineHeight = QFontMetrics(callout()).height();
        auto* dotBox = new QVBoxLayout;
        // With a line height of 15 the margin is 5, so the 5-pixel dot has its middle at 7.5, half
        // the line. The stretch after the dot keeps it there when the text wraps.
        dotBox->setContentsMargins(0, (lineHeight - 5) / 2, 0, 0);
        dotBox->addWidget(new Dot(5, colour));
        dotBox->addStretch();
        item->addLayout(dotBox);
        item->addWidget(text, 1);
        column->addLayout(item);
    }
    return card;
}

}  // namespace

// Makes only the scroll area, the empty column layout and the stopped clock. The regions come from
// the build steps registered at the end, so their pointers must not be used before those have run;
// placeColumns() and refresh() check for that themselves.
ConversationArchiveView::ConversationArchiveView(ConversationArchiveModel& model, QWidget* parent)
    : SteppedPage(parent), m_model(model), m_now(diskcore::Date::now) {
    setAccessibleName(QStringLiteral("Conversation archive"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("archive-scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The content is resized to the viewport's width and cannot be scrolled sideways, so anything
    // wider would be cut off. That is why the columns stack in a narrow page and the labels may
    // shrink.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(m_scroll);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* centring = new QHBoxLayout(content);
    centring->setContentsMargins(0, 0, 0, 24);
    auto* page = new QWidget;
    page->setMaximumWidth(kPageMaximumWidth);
    // The page's stretch of 1 gives it all the width up to its maximum of 1180. Beyond that the
    // two spacers share the rest, which centres it.
    centring->addStretch(0);
    centring->addWidget(page, 1);
    centring->addStretch(0);
    auto* regions = new QVBoxLayout(page);
    regions->setContentsMargins(0, 0, 0, 0);
    regions->setSpacing(20);
    // A plain QBoxLayout and not a QHBoxLayout, because placeColumns() switches its direction when
    // the page gets narrow.
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight);
    m_columns->setSpacing(kColumnGap);
    regions->addLayout(m_columns);
    m_scroll->setWidget(content);

    m_clock = new QTimer(this);
    m_clock->setObjectName(QStringLiteral("archive-clock"));
    m_clock->setInterval(1000);
    // The timer is only connected here; followClock() decides when it runs.
    connect(m_clock, &QTimer::timeout, this, &ConversationArchiveView::refreshElapsed);

    // The regions, top to bottom: one build step each (kBuildSteps).
    addBuildStep([this] {
        m_planColumn = buildPlanColumn();
        m_columns->addWidget(m_planColumn, 1, Qt::AlignTop);
    });
    addBuildStep([this] {
        m_summaryColumn = buildSummaryColumn();
        m_columns->addWidget(m_summaryColumn, 0, Qt::AlignTop);
    });
    // This step has to stay last. refresh() takes m_receipt as the sign that all widgets exist, so
    // creating the receipt before another region would let a refresh reach null pointers.
    addBuildStep([this, regions] {
        regions->addWidget(buildStatusRegion());
        m_receipt = buildReceiptCard();
        regions->addWidget(m_receipt);
        regions->addStretch(1);
        // The model is connected only now that there are widgets to update. The direct refresh()
        // below makes up for earlier model changes and for an inventory set in the meantime, and
        // placeColumns() for resizes that came before the summary column existed.
        connect(&m_model, &ConversationArchiveModel::changed, this,
                &ConversationArchiveView::refresh);
        placeColumns();
        refresh();
    });
}

// Creates the three step cards without any state. Highlights, the date, the sentence of the third
// step and the enabled states come from refreshPlan(), so a click changes the model first and the
// look follows from there.
QWidget* ConversationArchiveView::buildPlanColumn() {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("archive-plan"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* header = new QVBoxLayout;
    header->setSpacing(6);
    header->addWidget(makeLabel(QStringLiteral("ARCHIVE PLAN"), TextTone::mint, eyebrow(10, 1.8)));
    header->addWidget(makeLabel(QStringLiteral("Make old conversations lighter."), TextTone::ink,
                                rounded(29, QVFontWeight::semibold)));
    header->addWidget(wrapping(QStringLiteral("Save a compact reading copy of older Claude and Codex "
                                              "conversations. Your recent sessions and every original "
                                              "stay where they are."),
                               TextTone::secondary, sans(13)));
    layout->addLayout(header);
    layout->addSpacing(4);

    // 1: the agents.
    m_agentRow = new QWidget;
    auto* agents = new QHBoxLayout(m_agentRow);
    agents->setContentsMargins(0, 0, 0, 0);
    agents->setSpacing(8);
    for (size_t i = 0; i < 3; ++i) {
        // The button at index i stands for allProviders[i]. refreshPlan() uses the same index to
        // pick the highlighted button, so the order must be the same in both places.
        const Provider provider = ConversationArchiveModel::allProviders[i];
        const QString title = qs(ConversationArchiveModel::title(provider));
        m_providers[i] = new StorageButton(title, title);
        m_providers[i]->setObjectName(QStringLiteral("archive-provider-") + title);
        connect(m_providers[i], &QPushButton::clicked, this, [this, provider] { m_model.setProvider(provider); });
        if (provider == Provider::all) {
            agents->addWidget(m_providers[i]);
            continue;
        }
        // The mark stands before the label, inside the button.
        auto* inner = new QHBoxLayout(m_providers[i]);
        inner->setContentsMargins(11, 0, 0, 0);
        inner->addWidget(providerMark(provider == Provider::claude ? diskcore::AISessionProvider::claude
                                                                   : diskcore::AISessionProvider::codex,
                                      16),
                         0, Qt::AlignLeft | Qt::AlignVCenter);
        // The mark is a child widget laid over the button, and the button's own text does not make
        // way for it. The leading spaces push the label clear of the mark.
        m_providers[i]->setText(QStringLiteral("     ") + title);
        agents->addWidget(m_providers[i]);
    }
    agents->addStretch();
    layout->addWidget(stepCard(QStringLiteral("1"), QStringLiteral("Choose the agents"),
                               wrapping(QStringLiteral("Include one history or combine both."), TextTone::secondary,
                                        callout()),
                               m_agentRow));

    // 2: the age.
    m_ageControls = new QWidget;
    auto* age = new QVBoxLayout(m_ageControls);
    age->setContentsMargins(0, 0, 0, 0);
    age->setSpacing(10);
    auto* presets = new QHBoxLayout;
    presets->setSpacing(8);
    for (size_t i = 0; i < 3; ++i) {
        const Preset preset = kPresets[i];
        m_presets[i] = new StorageButton(QString::fromUtf8(preset.title));
        m_presets[i]->setObjectName(QStringLiteral("archive-preset-%1").arg(preset.days));
        // The date is worked out at the click and not when the button is made, so a page left open
        // past midnight still counts back from the current day.
        connect(m_presets[i], &QPushButton::clicked, this,
                [this, preset] { m_model.setBefore(presetDate(m_now(), preset.days)); });
        presets->addWidget(m_presets[i]);
    }
    presets->addStretch();
    age->addLayout(presets);
    auto* exact = new QHBoxLayout;
    exact->addWidget(makeLabel(QStringLiteral("Exact cutoff"), TextTone::secondary, caption()));
    exact->addStretch();
    m_before = new QDateEdit;
    m_before->setObjectName(QStringLiteral("archive-before"));
    m_before->setAccessibleName(QStringLiteral("Archive sessions modified before"));
    m_before->setCalendarPopup(true);
    // The locale's short date, always with the whole year.
    QString dateFormat = QLocale().dateFormat(QLocale::ShortFormat);
    // Turns a format such as "M/d/yy" into "M/d/yyyy". The check is needed because replacing "yy"
    // in a format that already has "yyyy" would double it to eight letters.
    if (!dateFormat.contains(QStringLiteral("yyyy"))) {
        dateFormat.replace(QStringLiteral("yy"), QStringLiteral("yyyy"));
    }
    m_before->setDisplayFormat(dateFormat);
    // Goes below QDateEdit's default earliest date in 1752, so an older cutoff in the model is
    // shown as it is and not moved up to that limit.
    m_before->setMinimumDate(QDate(100, 1, 1));
    m_before->setFont(caption());
    m_before->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(m_before, &QDateEdit::dateChanged, this, [this](QDate day) {
        const QDateTime current = localDateTime(m_model.before());
        // An unchanged day is ignored, so the model hears only of real changes. Below, the new day
        // keeps the old time of day: a cutoff of 3 May 14:30 moved to 1 May becomes 1 May 14:30.
        if (!day.isValid() || current.date() == day) {
            return;
        }
        m_model.setBefore(dateOf(QDateTime(day, current.time())));
    });
    exact->addWidget(m_before);
    age->addLayout(exact);
    layout->addWidget(stepCard(QStringLiteral("2"), QStringLiteral("Choose an age"),
                               wrapping(QStringLiteral("Sessions modified before the cutoff qualify."),
                                        TextTone::secondary, callout()),
                               m_ageControls));

    // 3: the export.
    auto* save = new QWidget;
    auto* saveLayout = new QVBoxLayout(save);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    saveLayout->setSpacing(8);
    m_export = new StorageButton(QStringLiteral("Choose location and export"),
                                 QStringLiteral("Choose location and export"), QStringLiteral("archivebox"), true);
    m_export->setObjectName(QStringLiteral("archive-export"));
    m_export->setFullWidth(true);
    connect(m_export, &QPushButton::clicked, this, [this] { m_model.chooseDestination(); });
    saveLayout->addWidget(m_export);
    saveLayout->addWidget(wrapping(QStringLiteral("Desktop is suggested. You can save the ZIP anywhere you choose."),
                                   TextTone::secondary, caption()));
    m_cancel = new QPushButton(quovary::QVIcons::icon(QStringLiteral("xmark"), Tints::secondaryText()),
                               QStringLiteral("Cancel Export"));
    m_cancel->setObjectName(QStringLiteral("archive-cancel"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelExport(); });
    saveLayout->addWidget(m_cancel, 0, Qt::AlignLeft);
    m_selectionDetail = wrapping(QString(), TextTone::secondary, callout());
    m_selectionDetail->setObjectName(QStringLiteral("archive-selection-sentence"));
    layout->addWidget(stepCard(QStringLiteral("3"), QStringLiteral("Save the archive"), m_selectionDetail, save));
    layout->addStretch();
    return column;
}

// The first card holds both a loading row and the estimate, and refreshSummary() shows one or the
// other. The cards below it are fixed text and take no part in refreshes.
QWidget* ConversationArchiveView::buildSummaryColumn() {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("archive-summary"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    // The selection.
    auto* selection = outlinePanel(14, 0.28, true);
    selection->setObjectName(QStringLiteral("archive-selection"));
    auto* card = new QVBoxLayout(selection);
    card->setContentsMargins(17, 17, 17, 17);
    card->setSpacing(10);
    card->addWidget(makeLabel(QStringLiteral("YOUR SELECTION"), TextTone::mint, eyebrow(10, 1.6)));

    m_loadingRow = new QWidget;
    auto* loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 4, 0, 4);
    loading->setSpacing(8);
    loading->addWidget(new Spinner);
    loading->addWidget(makeLabel(QStringLiteral("Reading local session metadata…"), TextTone::secondary, sans(13)), 1);
    m_loadingRow->setObjectName(QStringLiteral("archive-loading"));
    card->addWidget(m_loadingRow);

    m_estimateBox = new QWidget;
    auto* estimate = new QVBoxLayout(m_estimateBox);
    estimate->setContentsMargins(0, 0, 0, 0);
    estimate->setSpacing(10);
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(8);
    m_count = makeLabel(QString(), TextTone::ink, rounded(36, QVFontWeight::semibold));
    m_count->setObjectName(QStringLiteral("archive-count"));
    m_countNoun = makeLabel(QString(), TextTone::secondary, sans(13));
    m_countNoun->setObjectName(QStringLiteral("archive-count-noun"));
    // Baseline alignment puts the large figure and the small noun on one line of writing; centred,
    // the noun would float beside the middle of the digits.
    countRow->addWidget(m_count, 0, Qt::AlignBaseline);
    countRow->addWidget(m_countNoun, 0, Qt::AlignBaseline);
    countRow->addStretch();
    estimate->addLayout(countRow);
    m_modifiedBefore = makeLabel(QString(), TextTone::secondary, caption());
    m_modifiedBefore->setObjectName(QStringLiteral("archive-modified-before"));
    estimate->addWidget(m_modifiedBefore);

    auto* metrics = new QHBoxLayout;
    metrics->setSpacing(16);
    // Builds one titled figure and stores its value label through the pointer it is given, so that
    // refreshSummary() can fill the label later. The title never changes and is not kept.
    const auto metric = [](const QString& label, std::function<QColor()> colour, QLabel** value,
                           const QString& name) {
        auto* box = new QVBoxLayout;
        box->setSpacing(3);
        auto* title = new TintedLabel(label, std::move(colour));
        title->setFont(eyebrow(9, 1));
        box->addWidget(title);
        *value = makeLabel(QString(), TextTone::ink, headline());
        (*value)->setObjectName(name);
        box->addWidget(*value);
        return box;
    };
    metrics->addLayout(metric(QStringLiteral("ON DISK"), Tints::mint, &m_onDisk, QStringLiteral("archive-on-disk")),
                       1);
    metrics->addLayout(metric(QStringLiteral("LOGICAL"), Tints::cyan, &m_logical, QStringLiteral("archive-logical")),
                       1);
    estimate->addLayout(metrics);

    // Figures and bars are stored by position, Claude first and Codex second. refreshSummary()
    // repeats this order, and changing it in one place only would swap the assistants' numbers.
    const diskcore::AISessionProvider providers[2] = {diskcore::AISessionProvider::claude,
                                                      diskcore::AISessionProvider::codex};
    for (size_t i = 0; i < 2; ++i) {
        const bool claude = providers[i] == diskcore::AISessionProvider::claude;
        auto* row = new QVBoxLayout;
        row->setSpacing(6);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        line->addWidget(providerMark(providers[i], 20));
        line->addWidget(makeLabel(claude ? QStringLiteral("Claude") : QStringLiteral("Codex"), TextTone::ink,
                                  callout(QVFontWeight::medium)));
        line->addStretch();
        m_providerFigures[i] = makeLabel(QString(), TextTone::secondary, caption());
        m_providerFigures[i]->setObjectName(claude ? QStringLiteral("archive-claude-figures")
                                                   : QStringLiteral("archive-codex-figures"));
        line->addWidget(m_providerFigures[i]);
        row->addLayout(line);
        auto* bar = new ShareBar(claude ? Tints::coral : Tints::electricBlue);
        bar->setObjectName(claude ? QStringLiteral("archive-claude-bar") : QStringLiteral("archive-codex-bar"));
        // refreshSummary() casts this pointer back with static_cast, which checks nothing, so only
        // a ShareBar may be stored here.
        m_shareBars[i] = bar;
        row->addWidget(bar);
        estimate->addLayout(row);
    }
    estimate->addWidget(
        wrapping(QStringLiteral("Estimate from transcript-file metadata. The verified export receipt is final."),
                 TextTone::secondary, smallestCaption()));
    card->addWidget(m_estimateBox);
    layout->addWidget(selection);

    layout->addWidget(infoCard(QStringLiteral("The archive keeps"), QStringLiteral("text.bubble"), Tints::mint,
                               TextTone::mint,
                               {QStringLiteral("Prompts and replies"), QStringLiteral("Project and session details"),
                                QStringLiteral("Readable conversation metadata")}));
    layout->addWidget(infoCard(QStringLiteral("It leaves out"), QStringLiteral("eye.slash"), Tints::secondaryText,
                               TextTone::secondary,
                               {QStringLiteral("Tool payloads and attachments"), QStringLiteral("Reasoning traces"),
                                QStringLiteral("Unsupported or malformed records")}));

    auto* originals = outlinePanel(14, 0.28, true);
    auto* text = new QVBoxLayout(originals);
    text->setContentsMargins(16, 16, 16, 16);
    text->setSpacing(8);
    text->addWidget(symbolText(QStringLiteral("checkmark.shield.fill"), QStringLiteral("Originals stay untouched"),
                               headline(), TextTone::mint, Tints::mint, 16));
    text->addWidget(wrapping(QStringLiteral("Exporting frees no space. After verification, removing originals is a "
                                            "separate review with its own confirmation."),
                             TextTone::secondary, callout()));
    text->addWidget(wrapping(QStringLiteral("Runs locally with Larkspool. No AI calls or uploads."),
                             TextTone::secondary, caption()));
    layout->addWidget(originals);
    layout->addStretch();
    return column;
}

// Holds three rows that refreshStatus() shows or hides. The helper warning depends only on the
// packer, while the running row and the plain status line exclude each other: the first belongs to
// a busy model, the second to an idle one with something to say.
QWidget* ConversationArchiveView::buildStatusRegion() {
    auto* region = new QWidget;
    region->setObjectName(QStringLiteral("archive-status-region"));
    auto* layout = new QVBoxLayout(region);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);

    m_helperMissing = symbolText(QStringLiteral("exclamationmark.triangle"),
                                 QStringLiteral("The archiving helper is missing from this build. Install a "
                                                "complete zizarer app to export conversations."),
                                 sans(13), TextTone::yellow, Tints::yellow, 16);
    m_helperMissing->setObjectName(QStringLiteral("archive-helper-missing"));
    layout->addWidget(m_helperMissing);

    m_runningRow = outlinePanel(12, 0.25, false);
    m_runningRow->setObjectName(QStringLiteral("archive-running"));
    auto* running = new QHBoxLayout(m_runningRow);
    running->setContentsMargins(14, 14, 14, 14);
    running->setSpacing(10);
    running->addWidget(new Spinner, 0, Qt::AlignVCenter);
    m_runningStatus = wrapping(QString(), TextTone::secondary, sans(13));
    m_runningStatus->setObjectName(QStringLiteral("archive-running-status"));
    running->addWidget(m_runningStatus, 1);
    m_elapsed = makeLabel(QString(), TextTone::secondary, sans(13));
    m_elapsed->setObjectName(QStringLiteral("archive-elapsed"));
    running->addWidget(m_elapsed, 0, Qt::AlignVCenter);
    layout->addWidget(m_runningRow);

    m_status = wrapping(QString(), TextTone::secondary, sans(13));
    m_status->setObjectName(QStringLiteral("archive-status"));
    m_status->setContentsMargins(0, 4, 0, 4);
    m_status->setAccessibleName(QStringLiteral("Archive status"));
    layout->addWidget(m_status);
    return region;
}

// The card is built once and reused for every export. refreshReceipt() fills in the values and
// hides the rows that have nothing to show, and the card itself stays hidden until the model has a
// completed export.
QWidget* ConversationArchiveView::buildReceiptCard() {
    auto* card = outlinePanel(12, 0.35, false);
    card->setObjectName(QStringLiteral("archive-receipt"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    layout->addWidget(symbolText(QStringLiteral("checkmark.circle.fill"), QStringLiteral("Your archive is ready"),
                                 sans(17, QVFontWeight::semibold), TextTone::mint, Tints::mint, 20));

    auto* grid = new MetricGrid;
    grid->setObjectName(QStringLiteral("archive-metrics"));
    m_metrics = grid;
    const QString titles[4] = {QStringLiteral("Source text"), QStringLiteral("Compact archive"),
                               QStringLiteral("Export time"), QStringLiteral("Size reduction")};
    std::vector<QWidget*> boxes;
    for (size_t i = 0; i < 4; ++i) {
        // The grid is the parent from the start. A hidden metric is taken out of the layout when
        // the grid rearranges, and the parent still owns it until it is shown again.
        auto* box = new QWidget(grid);
        box->setObjectName(QStringLiteral("archive-metric-") + titles[i]);
        auto* stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(5);
        stack->addWidget(makeLabel(titles[i], TextTone::secondary, caption()));
        m_metricValues[i] = makeLabel(QString(), TextTone::ink, rounded(23, QVFontWeight::semibold));
        stack->addWidget(m_metricValues[i]);
        m_metricBoxes[i] = box;
        boxes.push_back(box);
    }
    grid->setItems(boxes);
    layout->addWidget(grid);

    m_counts = makeLabel(QString(), TextTone::secondary, callout());
    m_counts->setObjectName(QStringLiteral("archive-counts"));
    layout->addWidget(m_counts);
    m_exclusions = wrapping(QString(), TextTone::yellow, caption());
    m_exclusions->setObjectName(QStringLiteral("archive-exclusions"));
    layout->addWidget(m_exclusions);
    m_peak = makeLabel(QString(), TextTone::secondary, caption());
    m_peak->setObjectName(QStringLiteral("archive-peak"));
    layout->addWidget(m_peak);
    auto* name = new MiddleElidedLabel(sans(13));
    name->setObjectName(QStringLiteral("archive-file-name"));
    m_fileName = name;
    layout->addWidget(name);
    m_showArchive = new StorageButton(QStringLiteral("Show Archive in File Manager"),
                                      QStringLiteral("Show Archive in File Manager"),
                                      QStringLiteral("arrow.up.forward.square"));
    m_showArchive->setObjectName(QStringLiteral("archive-show-archive"));
    connect(m_showArchive, &QPushButton::clicked, this, [this] {
        // The result is looked up at the click, since the card outlives a single export and the
        // button must open the latest archive. With no completed export the click does nothing.
        if (const auto& completed = m_model.completed()) {
            m_model.reveal({completed->url});
        }
    });
    layout->addWidget(m_showArchive, 0, Qt::AlignLeft);
    m_review = buildReview();
    layout->addWidget(m_review);

    m_trashedBox = new QWidget;
    m_trashedBox->setObjectName(QStringLiteral("archive-trashed"));
    auto* trashed = new QVBoxLayout(m_trashedBox);
    trashed->setContentsMargins(0, 0, 0, 0);
    trashed->setSpacing(6);
    auto* showTrashed = new StorageButton(QStringLiteral("Show Originals in Trash"),
                                          QStringLiteral("Show Originals in Trash"), QStringLiteral("trash"));
    showTrashed->setObjectName(QStringLiteral("archive-show-trashed"));
    connect(showTrashed, &QPushButton::clicked, this, [this] { m_model.reveal(m_model.trashedURLs()); });
    trashed->addWidget(showTrashed, 0, Qt::AlignLeft);
    trashed->addWidget(wrapping(QStringLiteral("To recover an original, use the file manager\u2019s Restore action "
                                               "in Trash."),
                                TextTone::secondary, caption()));
    layout->addWidget(m_trashedBox);
    return card;
}

// Whether the review is open is kept in the model and not in the toggle. The click asks the model
// to flip it, and refreshReceipt() then sets the button's title and the body's visibility.
QWidget* ConversationArchiveView::buildReview() {
    auto* review = new QWidget;
    review->setObjectName(QStringLiteral("archive-review"));
    auto* layout = new QVBoxLayout(review);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    m_reviewToggle = new StorageButton(QStringLiteral("Review Originals for Cleanup…"), {},
                                       QStringLiteral("checkmark.shield"));
    m_reviewToggle->setObjectName(QStringLiteral("archive-review-toggle"));
    connect(m_reviewToggle, &QPushButton::clicked, this,
            [this] { m_model.setReviewCleanup(!m_model.reviewCleanup()); });
    layout->addWidget(m_reviewToggle, 0, Qt::AlignLeft);

    m_reviewBody = new QWidget;
    m_reviewBody->setObjectName(QStringLiteral("archive-review-body"));
    auto* body = new QVBoxLayout(m_reviewBody);
    body->setContentsMargins(0, 4, 0, 0);
    body->setSpacing(10);
    m_reviewHeadline = makeLabel(QString(), TextTone::ink, headline());
    m_reviewHeadline->setObjectName(QStringLiteral("archive-review-headline"));
    body->addWidget(m_reviewHeadline);
    body->addWidget(wrapping(QStringLiteral("Only files represented in this export are listed. Changed files block "
                                            "cleanup. This does not guarantee these sessions are inactive: close "
                                            "them before proceeding."),
                             TextTone::secondary, callout()));
    m_originalRows = new QStandardItemModel(this);
    m_originals = new QListView;
    m_originals->setObjectName(QStringLiteral("archive-originals"));
    m_originals->setAccessibleName(QStringLiteral("Verified originals"));
    m_originals->setModel(m_originalRows);
    // A view does not take ownership of its delegate, so the delegate gets the list as its parent
    // and is deleted with it. The item model is in the same position and belongs to the page.
    m_originals->setItemDelegate(new OriginalsDelegate(
        [this](const QString& path) { m_model.reveal({path.toStdString()}); }, m_originals));
    m_originals->setFrameShape(QFrame::NoFrame);
    m_originals->setSelectionMode(QAbstractItemView::NoSelection);
    m_originals->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_originals->setFocusPolicy(Qt::NoFocus);
    // The delegate gives every row the same height, so the view may measure one row and use it for
    // all, which keeps a long list quick. Rows of differing height would make this setting wrong.
    m_originals->setUniformItemSizes(true);
    m_originals->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_originals->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_originals->setMouseTracking(true);
    m_originals->viewport()->setAutoFillBackground(false);
    m_originals->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    body->addWidget(m_originals);
    m_acknowledge = new QCheckBox(
        QStringLiteral("I no longer need to resume these sessions, and accept the omitted data."));
    m_acknowledge->setObjectName(QStringLiteral("archive-acknowledge"));
    m_acknowledge->setFont(callout());
    // Only the user's own clicks get here, because refreshReceipt() blocks the signal while it
    // copies the model's value into the box.
    connect(m_acknowledge, &QCheckBox::toggled, this, [this](bool on) { m_model.setCleanupAcknowledged(on); });
    body->addWidget(m_acknowledge);
    m_move = new StorageButton(QStringLiteral("Move Verified Originals to Trash…"), {}, QStringLiteral("trash"), true);
    m_move->setObjectName(QStringLiteral("archive-move"));
    connect(m_move, &QPushButton::clicked, this, [this] { m_model.trashVerifiedOriginals(); });
    body->addWidget(m_move, 0, Qt::AlignLeft);
    layout->addWidget(m_reviewBody);
    return review;
}

// Takes a share in the report without copying its records. A null report brings back the loading
// row, as there is no estimate without an inventory.
void ConversationArchiveView::setInventory(ConversationArchiveEstimate::Report report) {
    m_report = std::move(report);
    refresh();
}

void ConversationArchiveView::setInventory(diskcore::AISessionInventoryReport report) {
    // Each call creates a new shared object with its own address, so the cached estimate is made
    // again even when the contents equal the previous report's.
    setInventory(std::make_shared<const diskcore::AISessionInventoryReport>(std::move(report)));
}

void ConversationArchiveView::setClock(std::function<diskcore::Date()> now) {
    // An empty function selects the system clock. m_now is called elsewhere without a check, and
    // calling an empty std::function throws.
    m_now = now ? std::move(now) : std::function<diskcore::Date()>(diskcore::Date::now);
    refresh();
}

ConversationArchiveView::EstimateKey ConversationArchiveView::estimateKey() const {
    // The report is compared by address, not by content. An estimate holds the report it points
    // into, so while its key is cached that address cannot pass to a newer report and make an
    // outdated estimate look current.
    return {m_report.get(), m_model.provider(), m_model.before()};
}

// The selection runs only when report, provider or cutoff differ from the last call, so the many
// changed signals of a running export cost no new pass over the records. The reference points at
// the member and its value changes with the next recalculation, so it should not be kept.
const std::optional<ConversationArchiveEstimate>& ConversationArchiveView::currentEstimate() {
    const EstimateKey key = estimateKey();
    if (m_estimateKey != key) {
        m_estimate = ConversationArchiveEstimate::of(m_report, key.provider, key.before);
        m_estimateKey = key;
    }
    return m_estimate;
}

// Uses the cached estimate if its key still fits; otherwise it computes a fresh one without
// storing it, since the method is const. Callers therefore get the current answer even before the
// page is built or refreshed.
std::optional<ConversationArchiveEstimate> ConversationArchiveView::estimate() const {
    if (m_estimateKey == estimateKey()) {
        return m_estimate;
    }
    return ConversationArchiveEstimate::of(m_report, m_model.provider(), m_model.before());
}

std::string ConversationArchiveView::selectionSentence() const {
    return ConversationArchiveEstimate::selectionSentence(estimate());
}

// Applies the same rule as refreshPlan() does for the export button, but to the model's present
// state, so the answer does not depend on the button existing or being up to date.
bool ConversationArchiveView::exportEnabled() const {
    return ConversationArchiveEstimate::exportEnabled(m_model.busy(), m_model.helperIsExecutable(),
                                                      m_report.get(), estimate());
}

bool ConversationArchiveView::isSideBySide() const {
    // The layout's direction is the only record of the arrangement. It starts as LeftToRight, so
    // this is true even before placeColumns() has run.
    return m_columns->direction() == QBoxLayout::LeftToRight;
}

diskcore::Date ConversationArchiveView::presetDate(diskcore::Date now, int days) {
    // Counts back in local calendar days and keeps the time of day: 30 days before 31 March 10:00
    // is 1 March 10:00. Subtracting 30 times 24 hours would be an hour off when the clocks change
    // in between. If Qt cannot represent the result, the current time is returned.
    const QDateTime moved = localDateTime(now).addDays(-days);
    return moved.isValid() ? dateOf(moved) : now;
}

void ConversationArchiveView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeColumns();
}

// Sets the direction and the width limits of the two columns together. It runs on every resize and
// once from the last build step, and returns early when the arrangement already fits.
void ConversationArchiveView::placeColumns() {
    if (!m_summaryColumn) {
        return;  // placed when built
    }
    const bool sideBySide = width() >= kSideBySideWidth;
    // The layout starts out side by side, so on a wide page the first call would find nothing to
    // change and leave the widths unset. The property is missing until the first pass and forces
    // that pass through.
    if (sideBySide == isSideBySide() && m_summaryColumn->property("placed").isValid()) {
        return;
    }
    m_summaryColumn->setProperty("placed", true);
    m_columns->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (sideBySide) {
        m_summaryColumn->setFixedWidth(kSummaryWidth);
        m_planColumn->setMinimumWidth(kPlanMinimumWidth);
        // In a row, top alignment lets the shorter column keep its own height. When stacked, the
        // alignment is cleared below so that each column fills its cell.
        m_columns->setAlignment(m_planColumn, Qt::AlignTop);
        m_columns->setAlignment(m_summaryColumn, Qt::AlignTop);
    } else {
        // setFixedWidth() set both the minimum and the maximum to 340, so both have to be
        // released, or the stacked summary would stay at that width.
        m_summaryColumn->setMinimumWidth(0);
        m_summaryColumn->setMaximumWidth(QWIDGETSIZE_MAX);
        m_planColumn->setMinimumWidth(0);
        m_columns->setAlignment(m_planColumn, Qt::Alignment());
        m_columns->setAlignment(m_summaryColumn, Qt::Alignment());
    }
}

void ConversationArchiveView::refresh() {
    if (!m_receipt) {
        return;  // refreshed when built
    }
    // The estimate is fetched once and handed to both parts, so the sentence, the export button
    // and the summary all speak of the same selection.
    const auto& shown = currentEstimate();
    refreshPlan(shown);
    refreshSummary(shown);
    refreshStatus();
    refreshReceipt();
}

void ConversationArchiveView::refreshPlan(const std::optional<ConversationArchiveEstimate>& shown) {
    const bool busy = m_model.busy();
    for (size_t i = 0; i < 3; ++i) {
        m_providers[i]->setProminent(ConversationArchiveModel::allProviders[i] == m_model.provider());
    }
    m_agentRow->setEnabled(!busy);
    // The clock is read once for the whole pass, so the three presets and the latest allowed date
    // agree even if midnight falls in between.
    const diskcore::Date now = m_now();
    for (size_t i = 0; i < 3; ++i) {
        // The highlight follows the day, not the button last clicked: a date picked by hand lights
        // a preset when it falls on the same day, and a date between the presets lights none.
        m_presets[i]->setProminent(sameLocalDay(m_model.before(), presetDate(now, kPresets[i].days)));
    }
    {
        // Without the blocker, setting the date here would run the dateChanged handler as if the
        // user had picked it. The maximum is set first, because the editor limits dates to its
        // range: after midnight the new day must be allowed before it can be shown.
        const QSignalBlocker block(m_before);
        m_before->setMaximumDate(localDateTime(now).date());
        m_before->setDate(localDateTime(m_model.before()).date());
    }
    m_ageControls->setEnabled(!busy);
    m_selectionDetail->setText(qs(ConversationArchiveEstimate::selectionSentence(shown)));
    m_export->setEnabled(ConversationArchiveEstimate::exportEnabled(
        busy, m_model.helperIsExecutable(), m_report.get(), shown));
    // Being busy is not enough, because cancelling concerns the packer alone; the button is there
    // only while that process runs.
    m_cancel->setVisible(busy && m_model.isPackerRunning());
}

void ConversationArchiveView::refreshSummary(
    const std::optional<ConversationArchiveEstimate>& shown) {
    // An estimate is missing only while there is no inventory. A selection that matches nothing
    // still has one, so the page then shows a count of 0 and not the loading row.
    m_loadingRow->setVisible(!shown);
    m_estimateBox->setVisible(shown.has_value());
    if (!shown) {
        return;
    }
    const auto count = static_cast<int64_t>(shown->sessions.size());
    m_count->setText(qs(LocaleFormat::grouped(count)));
    m_countNoun->setText(count == 1 ? QStringLiteral("transcript file") : QStringLiteral("transcript files"));
    m_modifiedBefore->setText(qs("modified before " + LocaleFormat::abbreviatedDate(m_model.before())));
    const int64_t total = shown->allocatedBytes();
    m_onDisk->setText(qs(ConversationArchiveEstimate::bytes(total)));
    m_logical->setText(qs(ConversationArchiveEstimate::bytes(shown->logicalBytes())));
    const diskcore::AISessionProvider providers[2] = {diskcore::AISessionProvider::claude,
                                                      diskcore::AISessionProvider::codex};
    for (size_t i = 0; i < 2; ++i) {
        // Both bars are measured against the total of the whole selection: with 30 of 40 bytes on
        // one side and 10 on the other, they fill three quarters and one quarter. The count is
        // passed as well, so an assistant whose files take no space on disk still gets a visible
        // sliver.
        const auto part = shown->share(providers[i]);
        m_providerFigures[i]->setText(qs(LocaleFormat::grouped(part.count) + " · " +
                                         ConversationArchiveEstimate::bytes(part.allocatedBytes)));
        static_cast<ShareBar*>(m_shareBars[i])
            ->setShare(part.allocatedBytes, total, part.count > 0);
    }
}

void ConversationArchiveView::refreshStatus() {
    const bool busy = m_model.busy();
    m_helperMissing->setVisible(!m_model.helperIsExecutable());
    m_runningRow->setVisible(busy);
    m_runningStatus->setText(qs(m_model.status()));
    m_status->setVisible(!busy && !m_model.status().empty());
    m_status->setText(qs(m_model.status()));
    // A completed export decides the colour first, a failed one second, and everything else stays
    // neutral. If both were set, the text would appear in mint.
    setTextTone(m_status, m_model.completed()      ? TextTone::mint
                          : m_model.exportFailed() ? TextTone::coral
                                                   : TextTone::secondary);
    refreshElapsed();
    followClock();
}

// The elapsed time ticks while an export runs and the section is on screen.
void ConversationArchiveView::followClock() {
    const bool ticking = m_model.busy() && isVisible();
    // Starting a running QTimer restarts its interval. refreshStatus() comes here on every model
    // change, and without this check changes less than a second apart would keep the clock from
    // ever ticking.
    if (ticking && !m_clock->isActive()) {
        m_clock->start();
    } else if (!ticking) {
        m_clock->stop();
    }
}

void ConversationArchiveView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The text is renewed at once, because the clock was stopped while the page was hidden and the
    // next tick is a full second away.
    refreshElapsed();
    followClock();
}

void ConversationArchiveView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // The page no longer counts as visible when this event arrives, so followClock() stops the
    // timer even though the export goes on.
    followClock();
}

// This is all a tick does, so the clock never touches the estimate or the receipt. When nothing
// runs the text is empty.
void ConversationArchiveView::refreshElapsed() {
    m_elapsed->setText(m_model.busy() ? qs(Texts::elapsed(m_model.started(), m_now())) : QString());
}

void ConversationArchiveView::refreshReceipt() {
    const auto& completed = m_model.completed();
    m_receipt->setVisible(completed.has_value());
    if (!completed) {
        // No export's originals are listed any more. Resetting the mark makes the next receipt
        // with a review build its list anew.
        m_listedCleanup = -1;
        return;
    }
    const auto& receipt = completed->receipt;
    m_metricValues[0]->setText(qs(diskcore::DiskFormat::bytes(receipt.sourceBytes)));
    m_metricValues[1]->setText(qs(diskcore::DiskFormat::bytes(completed->bytes)));
    m_metricValues[2]->setText(qs(SpeedFormat::duration(completed->elapsed)));
    const auto reduction = Texts::sizeReduction(receipt.sourceBytes, completed->bytes);
    m_metricValues[3]->setText(reduction ? qs(*reduction) : QString());
    // The metric has to be hidden or shown before setItems() below, because the grid leaves out
    // hidden items at the moment it rearranges. The other way round, an archive without a ratio
    // would keep an empty column.
    m_metricBoxes[3]->setHidden(!reduction);
    static_cast<MetricGrid*>(m_metrics)->setItems({m_metricBoxes[0], m_metricBoxes[1], m_metricBoxes[2],
                                                   m_metricBoxes[3]});
    m_counts->setText(qs(Texts::counts(receipt)));
    const auto exclusions = Texts::exclusions(receipt);
    m_exclusions->setVisible(exclusions.has_value());
    m_exclusions->setText(exclusions ? qs(*exclusions) : QString());
    const auto peak = Texts::peakMemory(receipt);
    m_peak->setVisible(peak.has_value());
    m_peak->setText(peak ? qs(*peak) : QString());
    static_cast<MiddleElidedLabel*>(m_fileName)->setText(qs(Texts::fileName(completed->url)), qs(completed->url));

    const bool busy = m_model.busy();
    // The review is offered only when the export brought a list of verified originals, and it goes
    // away once the cleanup has finished.
    const bool offered = completed->cleanup.has_value() && !m_model.cleanupFinished();
    m_review->setVisible(offered);
    if (offered) {
        const auto& cleanup = *completed->cleanup;
        const bool open = m_model.reviewCleanup();
        m_reviewToggle->setTitle(open ? QStringLiteral("Hide Original Review")
                                      : QStringLiteral("Review Originals for Cleanup…"));
        m_reviewToggle->setEnabled(!busy);
        m_reviewBody->setVisible(open);
        // A removal publishes after every original: the list and its
        // headline are built again only for another export's originals.
        if (m_listedCleanup != m_model.completedRevision()) {
            m_listedCleanup = m_model.completedRevision();
            m_reviewHeadline->setText(qs(Texts::reviewHeadline(cleanup)));
            m_originalRows->clear();
            for (const auto& item : cleanup.items) {
                auto* row = new QStandardItem(qs(Texts::fileName(item.source.path)));
                // Two originals in different folders can share a file name. The tooltip tells them
                // apart, and Reveal uses the path stored in the next line and not the visible
                // name.
                row->setToolTip(qs(item.source.path));
                row->setData(qs(item.source.path), OriginalsDelegate::kPathRole);
                row->setData(qs(diskcore::DiskFormat::bytes(item.source.size)), OriginalsDelegate::kSizeRole);
                row->setEditable(false);
                m_originalRows->appendRow(row);
            }
            const int rowHeight = QFontMetrics(caption()).height() + 4 + 9;
            // The list is as tall as its rows up to 180 and scrolls beyond that. With a text
            // height of 15 a row takes 28, so 3 rows give 84, while 7 rows would need 196 and are
            // cut to 180. An empty list keeps the height of one row.
            m_originals->setFixedHeight(std::min(180, std::max(1, m_originalRows->rowCount()) * rowHeight));
        }
        {
            // Setting the box from code would otherwise emit toggled and write the value straight
            // back to the model in the middle of this refresh.
            const QSignalBlocker block(m_acknowledge);
            m_acknowledge->setChecked(m_model.cleanupAcknowledged());
        }
        // The button follows the model's acknowledgement, not the box itself, and is also locked
        // while an export or a removal is under way.
        m_move->setEnabled(m_model.cleanupAcknowledged() && !busy);
    }
    // Stands outside the review's condition on purpose: once the cleanup has finished the review
    // is hidden, but the way to the trashed originals must remain.
    m_trashedBox->setVisible(!m_model.trashedURLs().empty());
}

}  // namespace zizarer
