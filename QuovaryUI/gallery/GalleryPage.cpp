// SPDX-License-Identifier: MIT
#include "GalleryPage.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "quovaryui/components/QVButton.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/components/QVStatusPill.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/marks/QVAssistantMark.h"
#include "quovaryui/motion/QVReveal.h"
#include "quovaryui/motion/QVZoom.h"
#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/text/QVEyebrow.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/text/QVLede.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary::gallery {
namespace {

// A small caption in the palette's mono font and quiet colour.
class Caption : public QWidget {
public:
    Caption(QString text, QWidget* parent = nullptr) : QWidget(parent), m_text(std::move(text)) {
        // The height stays at the size hint, one line of text, so captions do not absorb spare
        // height in a column.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Measured with the same font that paintEvent uses, so the two have to change together. The 2
    // added to the text's advance is slack at the right edge; the text is neither wrapped nor
    // shortened when the widget is narrower.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(m_text) + 2, metrics.height()};
    }

protected:
    // Hides QWidget::font(), so unqualified calls in this class get the palette's mono font. It is
    // looked up anew on each call, so a repaint picks up whatever palette applies to the widget by
    // then.
    QFont font() const {
        return QVFonts::font(QVTheme::paletteOf(this).monoFont, 11, std::nullopt, false,
                             QFont::Monospace);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(QVTheme::paletteOf(this).mutedForeground);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_text);
    }

private:
    QString m_text;
};

// A colour swatch with its field name.
class Swatch : public QWidget {
public:
    // Keeps a pointer to the palette member, not a colour. The colour is read from the current
    // palette on each paint, so a swatch follows a palette change without being rebuilt.
    Swatch(QString name, QColor QVPalette::*field, QWidget* parent = nullptr)
        : QWidget(parent), m_name(std::move(name)), m_field(field) {
        setFixedSize(128, 58);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QVPalette& palette = QVTheme::paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel offset centres the one-pixel border on whole pixels: its left line runs
        // from 0 to 1 and its right line from 34 to 35. Starting at 0 would spread the border over
        // two pixels and blur it.
        const QRectF chip(0.5, 0.5, 34, 34);
        painter.setPen(QPen(palette.border, 1));
        painter.setBrush(palette.*m_field);
        painter.drawRoundedRect(chip, 8, 8);
        painter.setPen(palette.foreground);
        painter.setFont(QVFonts::font(palette.monoFont, 10, std::nullopt, false, QFont::Monospace));
        // The name sits in the strip from y 38 to 56, below the chip, which ends at 35, and inside
        // the fixed height of 58. Changing one of these numbers means checking the others.
        painter.drawText(QRectF(0, 38, width(), 18), Qt::AlignLeft | Qt::AlignVCenter, m_name);
    }

private:
    QString m_name;
    QColor QVPalette::*m_field;
};

// A symbol drawn in the palette's foreground colour.
class SymbolTile : public QWidget {
public:
    explicit SymbolTile(QString symbol) : m_symbol(std::move(symbol)) { setFixedSize(22, 22); }

protected:
    // The icon is drawn into the whole tile, with the colour looked up at paint time as in Swatch.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QVIcons::paint(&painter, QRectF(rect()), m_symbol, QVTheme::paletteOf(this).foreground);
    }

private:
    QString m_symbol;
};

// Unlike galleryRow, this gives the widgets no share of the spare width. They stay near their
// preferred size at the left, centred on one line, and the closing stretch takes the rest.
QWidget* row(std::initializer_list<QWidget*> widgets, int spacing = 14) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* w : widgets) {
        layout->addWidget(w, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
    return box;
}

// `widget` above a caption; at its preferred width, or the full width when
// `fill` is set.
QWidget* labelled(const QString& caption, QWidget* widget, bool fill = false) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (fill) {
        layout->addWidget(widget);
    } else {
        // With an alignment set, the layout gives the widget its preferred width. Without one, as
        // in the branch above, it would be stretched across the column.
        layout->addWidget(widget, 0, Qt::AlignLeft);
    }
    layout->addWidget(new Caption(caption));
    return box;
}

// Puts a heading over a body, with no closing stretch; the page's own stretch at the end takes
// spare height for all sections.
QWidget* section(const QString& title, QWidget* body) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->addWidget(new QVEyebrow(title));
    layout->addWidget(body);
    return box;
}

QWidget* paletteSection() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(8);
    layout->setVerticalSpacing(10);
    int index = 0;
    for (const auto& entry : QVPalette::colorFields()) {
        // Fills rows of seven: entry 9 goes to row 9 / 7 = 1, column 9 % 7 = 2. Seven swatches
        // need 7 x 128 + 6 x 8 = 944, which fits the 1084 between the page margins at a page width
        // of 1180. The divisor, the remainder and the stretch column below have to change
        // together.
        layout->addWidget(new Swatch(QString::fromLatin1(entry.name), entry.member), index / 7,
                          index % 7);
        ++index;
    }
    // Column 7 is the first one without swatches. Giving it the stretch keeps the spare width out
    // of the gaps between swatches.
    layout->setColumnStretch(7, 1);
    return section(QStringLiteral("Palette"), grid);
}

QWidget* textSection() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(18);
    layout->addWidget(labelled(QStringLiteral("QVEyebrow"),
                               new QVEyebrow(QStringLiteral("Storage at a glance"))));
    layout->addWidget(labelled(QStringLiteral("QVDisplay, size 40, no accent"),
                               new QVDisplay(QStringLiteral("Where Did The Space Go"))));
    layout->addWidget(labelled(
        QStringLiteral("QVDisplay, size 40, with accent"),
        new QVDisplay(QStringLiteral("Free Space"), QStringLiteral("Without Surprises"), 40)));
    auto* lede = new QVLede(QStringLiteral(
        "Every removal is staged, reviewed, checked against the disk again and then moved to "
        "the Trash. Nothing is deleted behind your back, and a file name such as <b>not bold</b> "
        "shows exactly as written."));
    lede->setMaximumWidth(720);
    // Filling lets the text follow the column's width up to its limit of 720, so the wrapping
    // depends on the room available and not on a preferred width.
    layout->addWidget(labelled(QStringLiteral("QVLede, wrapped at 720"), lede, true));
    return section(QStringLiteral("Text views"), box);
}

QWidget* buttonSection() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(18);
    layout->setVerticalSpacing(14);
    const std::pair<QVButtonStyle::Kind, const char*> kinds[] = {
        {QVButtonStyle::Kind::brand, "brand"},
        {QVButtonStyle::Kind::solid, "solid"},
        {QVButtonStyle::Kind::outline, "outline"},
        {QVButtonStyle::Kind::link, "link"}};
    const char* states[] = {"normal", "pressed", "disabled", "with symbol"};
    for (int column = 0; column < 4; ++column) {
        // Row 0 holds the state names. They are shifted by one column because column 0 is kept for
        // the kind names.
        layout->addWidget(new Caption(QString::fromLatin1(states[column])), 0, column + 1);
    }
    // Starts below the heading row, so brand lands in row 1 and link in row 4.
    int r = 1;
    for (const auto& [kind, name] : kinds) {
        layout->addWidget(new Caption(QString::fromLatin1(name)), r, 0);
        auto* normal = new QVButton(QStringLiteral("Scan Folder"), kind);
        auto* pressed = new QVButton(QStringLiteral("Scan Folder"), kind);
        // Holds the pressed look without a mouse press, so it can be seen in a still picture.
        pressed->setDown(true);
        auto* disabled = new QVButton(QStringLiteral("Scan Folder"), kind);
        disabled->setEnabled(false);
        auto* symbol = new QVButton(QStringLiteral("Send Feedback"), kind);
        symbol->setSymbol(QStringLiteral("paperplane"));
        // The four buttons have to follow the order of the state names above, since nothing but
        // the column number ties a button to its heading.
        layout->addWidget(normal, r, 1, Qt::AlignLeft);
        layout->addWidget(pressed, r, 2, Qt::AlignLeft);
        layout->addWidget(disabled, r, 3, Qt::AlignLeft);
        layout->addWidget(symbol, r, 4, Qt::AlignLeft);
        ++r;
    }
    // Columns 0 to 4 are taken by the kind names and the four states, so the empty column 5 takes
    // the spare width.
    layout->setColumnStretch(5, 1);
    return section(QStringLiteral("Buttons"), grid);
}

QWidget* metric(const QString& value, const QString& caption) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(new QVEyebrow(caption));
    layout->addWidget(new QVDisplay(value, std::nullopt, 32));
    // Left alignment keeps the pill at its preferred width; otherwise the column would stretch it
    // across the card.
    layout->addWidget(
        new QVStatusPill(QStringLiteral("updated just now"), QVStatusPill::Tone::success), 0,
        Qt::AlignLeft);
    return box;
}

// A block that fills its card edge to edge, to show padding 0.
class EdgeBlock : public QWidget {
public:
    // The block paints itself and has neither a layout nor a size hint, so without a minimum it
    // could shrink to no height at all.
    EdgeBlock() { setMinimumHeight(120); }

protected:
    void paintEvent(QPaintEvent*) override {
        const QVPalette& palette = QVTheme::paletteOf(this);
        QPainter painter(this);
        QPen edge(palette.brand, 1, Qt::DashLine);
        painter.setPen(edge);
        // Pulls the frame in by half a pixel so the whole line lies inside the widget. At 300 by
        // 120 it runs from 0.5 to 299.5 and from 0.5 to 119.5; drawn on the bare rectangle, the
        // right and bottom lines would be cut off.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(palette.foreground);
        painter.setFont(QVFonts::font(palette.monoFont, 12, std::nullopt, false, QFont::Monospace));
        painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("content up to the edge"));
    }
};

QWidget* cardSection() {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 28);
    layout->setSpacing(28);
    layout->addWidget(labelled(QStringLiteral("QVCard, padding 20"),
                               new QVCard(20, metric(QStringLiteral("1,204 files"),
                                                     QStringLiteral("Scanned on this computer"))),
                               true));
    // With no padding the dashed frame of the block should meet the card's edge, so a gap between
    // them would show up at once.
    layout->addWidget(
        labelled(QStringLiteral("QVCard, padding 0"), new QVCard(0, new EdgeBlock), true));
    return section(QStringLiteral("Cards"), box);
}

QWidget* headerSection() {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(26);
    const QString lede = QStringLiteral(
        "Scans stay on this computer. Pick a folder or a whole disk and the map shows what "
        "takes the room.");
    // Extends the short text, so the centred and trailing samples have more to wrap and their
    // alignment is easier to judge.
    const QString longLede =
        lede +
        QStringLiteral(
            " Nothing is removed until you have reviewed it, and every item is checked against the "
            "disk once more right before it moves to the Trash.");
    layout->addWidget(labelled(QStringLiteral("title only, size 28"),
                               new QVSectionHeader(QStringLiteral("Storage")), true));
    layout->addWidget(labelled(
        QStringLiteral("eyebrow + title"),
        new QVSectionHeader(QStringLiteral("History"), QStringLiteral("Saved Scans")), true));
    // The missing eyebrow is passed as nullopt because it comes before the title in the argument
    // list.
    layout->addWidget(labelled(QStringLiteral("title + accent"),
                               new QVSectionHeader(std::nullopt, QStringLiteral("Duplicates"),
                                                   QStringLiteral("Found Twice")),
                               true));
    layout->addWidget(labelled(
        QStringLiteral("eyebrow + title + accent + lede, size 40"),
        new QVSectionHeader(QStringLiteral("Welcome"), QStringLiteral("See Your Disk"),
                            QStringLiteral("Clearly"), lede, QVHorizontalAlignment::leading, 40),
        true));
    layout->addWidget(
        labelled(QStringLiteral("centre aligned"),
                 new QVSectionHeader(QStringLiteral("Agents"), QStringLiteral("Agent Access"),
                                     std::nullopt, longLede, QVHorizontalAlignment::center),
                 true));
    auto* trailing =
        new QVSectionHeader(QStringLiteral("Cleanup"), QStringLiteral("Quick Cleanup"),
                            QStringLiteral("Reviewed"), longLede, QVHorizontalAlignment::trailing);
    layout->addWidget(
        labelled(QStringLiteral("trailing aligned (lines stay leading)"), trailing, true));
    return section(QStringLiteral("Section headers"), box);
}

QWidget* pillSection() {
    using Tone = QVStatusPill::Tone;
    // The last pill has an empty text, to show what remains of the shape when there is nothing to
    // write in it.
    return section(
        QStringLiteral("Status pills"),
        row({labelled(QStringLiteral("neutral"),
                      new QVStatusPill(QStringLiteral("idle"), Tone::neutral)),
             labelled(QStringLiteral("success"),
                      new QVStatusPill(QStringLiteral("verified"), Tone::success)),
             labelled(QStringLiteral("danger"),
                      new QVStatusPill(QStringLiteral("in use"), Tone::danger)),
             labelled(QStringLiteral("warning"),
                      new QVStatusPill(QStringLiteral("caution"), Tone::warning)),
             labelled(QStringLiteral("brand"),
                      new QVStatusPill(QStringLiteral("new"), Tone::brand)),
             labelled(QStringLiteral("empty text"), new QVStatusPill(QString(), Tone::brand))},
            24));
}

QWidget* markSection() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(28);
    layout->setVerticalSpacing(10);
    // These names have to match kAllAssistants in order and number, because column indexes this
    // array as well as the grid. An assistant added there needs a name at the same position here.
    const char* names[] = {"claude", "chatgpt", "perplexity", "grok"};
    int column = 0;
    for (QVAssistant assistant : kAllAssistants) {
        auto* sizes =
            row({new QVAssistantMarkView(assistant, 16), new QVAssistantMarkView(assistant, 24),
                 new QVAssistantMarkView(assistant, 48)});
        layout->addWidget(labelled(QString::fromLatin1(names[column]), sizes), 0, column);
        ++column;
    }
    // Column 4 is the first free one after the four marks and takes the spare width.
    layout->setColumnStretch(4, 1);
    return section(QStringLiteral("Assistant marks"), grid);
}

QWidget* iconSection() {
    auto* grid = new QWidget;
    auto* layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(8);
    QStringList names = QVIcons::knownSymbols();
    // The two extra names go through the same paint call as the known ones, so the section also
    // shows how names supplied from elsewhere are drawn.
    names.append(QStringLiteral("folder.fill"));
    names.append(QStringLiteral("not.a.symbol"));
    int index = 0;
    for (const QString& name : names) {
        auto* icon = new SymbolTile(name);
        // Four symbols to a row: entry 5 goes to row 5 / 4 = 1, column 5 % 4 = 1.
        layout->addWidget(row({icon, new Caption(name)}, 8), index / 4, index % 4);
        ++index;
    }
    return section(QStringLiteral("Symbols"), grid);
}

// Builds a small scroll area inside the page to show the zoom and reveal effects. motionScroll is
// the starting position of its vertical scroll bar; zero or less leaves it at the top.
QWidget* motionSection(int motionScroll) {
    auto* area = new QScrollArea;
    // The height has to stay below that of the content or there is nothing to scroll. The margins
    // (16 + 40), six gaps of 24 and the padding of seven cards (7 x 40) already come to 480,
    // before any text.
    area->setFixedHeight(260);
    area->setFrameShape(QFrame::NoFrame);
    // Makes the inner widget follow the width of the viewport, so the cards fill it and their text
    // wraps.
    area->setWidgetResizable(true);
    // A scroll area's viewport is normally filled with the Base colour; the Window role makes it
    // match an ordinary widget's background.
    area->viewport()->setBackgroundRole(QPalette::Window);
    auto* inner = new QWidget;
    auto* layout = new QVBoxLayout(inner);
    layout->setContentsMargins(24, 16, 24, 40);
    layout->setSpacing(24);
    auto* zoomed =
        new QVCard(20, new QVDisplay(QStringLiteral("Zoom"), QStringLiteral("Scroll Me"), 28));
    layout->addWidget(zoomed);
    // The card already has its parent here, but inner joins the scroll area after the loop. The
    // same holds for the reveal calls, so neither effect can find the scroll area among the card's
    // ancestors at the moment it is called.
    qvZoom(zoomed);
    for (int i = 1; i <= 6; ++i) {
        auto* card = new QVCard(
            20, new QVLede(
                    QStringLiteral("Revealed card %1 fades in as it scrolls into view.").arg(i)));
        layout->addWidget(card);
        qvReveal(card);
    }
    area->setWidget(inner);
    // A scroll bar clamps its value to its range, so a position set too early would end up as 0,
    // and one beyond the end stops at the end. Passing area as the context drops the delayed call
    // if the area is destroyed first, so the lambda does not use a dead pointer.
    if (motionScroll > 0) {
        // After the first layout, so the scroll range exists.
        QTimer::singleShot(
            200, area, [area, motionScroll] { area->verticalScrollBar()->setValue(motionScroll); });
    }
    return section(QStringLiteral("Motion (scroll inside)"), area);
}

}  // namespace

// Builds the main page from top to bottom; the order of the calls is the order on screen. The page
// has no parent, and the sections become its children as the layout takes them. The preset name is
// used just for the heading texts: the widgets in this file take their colours from QVTheme, so
// the theme has to be set to the same preset separately.
QWidget* buildGalleryPage(const QString& presetName, int motionScroll) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 44, 48, 56);
    layout->setSpacing(44);
    layout->addWidget(new QVSectionHeader(
        QStringLiteral("QuovaryUI · ") + presetName, QStringLiteral("The Kit"),
        QStringLiteral("In Every State"),
        QStringLiteral("Palette, type, buttons, cards, section headers, status pills, assistant "
                       "marks and symbols, drawn from the %1 preset.")
            .arg(presetName),
        QVHorizontalAlignment::leading, 44));
    layout->addWidget(paletteSection());
    layout->addWidget(textSection());
    layout->addWidget(buttonSection());
    layout->addWidget(cardSection());
    layout->addWidget(headerSection());
    layout->addWidget(pillSection());
    layout->addWidget(markSection());
    layout->addWidget(iconSection());
    layout->addWidget(motionSection(motionScroll));
    // Takes the height left over when the window is taller than the content; otherwise it would be
    // shared out among the sections.
    layout->addStretch(1);
    return page;
}

}  // namespace quovary::gallery
