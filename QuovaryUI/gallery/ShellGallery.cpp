// SPDX-License-Identifier: MIT
#include "ShellGallery.h"

#include "SectionParts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "quovaryui/components/QVButton.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/components/QVStatusPill.h"
#include "quovaryui/dashboard/QVAppShell.h"
#include "quovaryui/dashboard/QVPage.h"
#include "quovaryui/dashboard/QVPageHeader.h"
#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/text/QVEyebrow.h"
#include "quovaryui/text/QVLede.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary::gallery {
namespace {

// Builds a page of sample application shells and page headers from fixed data.
// buildShellGalleryPage() stacks the examples in one column, while the helpers supply the metric
// cards, the detail page, the sidebar's sections, a painted mark and a bordered frame. Widgets
// start without a parent and are handed on to a layout or to the kit widget that shows them. The
// selections differ: they are children of the page, and each shell is given a pointer to its own.
QWidget* metric(const QString& caption, const QString& value, const QString& pill) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new QVEyebrow(caption));
    layout->addWidget(new QVDisplay(value, std::nullopt, 28));
    // The alignment keeps the pill at its own width; without it the layout would stretch it across
    // the card.
    layout->addWidget(new QVStatusPill(pill, QVStatusPill::Tone::success), 0, Qt::AlignLeft);
    return new QVCard(20, box);
}

// The page shown in the shell's detail: three cards and a lede.
QWidget* overviewPage() {
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    grid->setContentsMargins(0, 0, 0, 24);
    grid->setHorizontalSpacing(20);
    grid->setVerticalSpacing(20);
    grid->addWidget(
        metric(QStringLiteral("Scanned"), QStringLiteral("1.8 TB"), QStringLiteral("just now")), 0,
        0);
    grid->addWidget(
        metric(QStringLiteral("Reclaimable"), QStringLiteral("42 GB"), QStringLiteral("reviewed")),
        0, 1);
    grid->addWidget(
        metric(QStringLiteral("Duplicates"), QStringLiteral("3,204"), QStringLiteral("verified")),
        0, 2);
    auto* lede = new QVLede(QStringLiteral(
        "The detail column shows whatever the caller builds for the selected item; here, a page "
        "with a fixed header and scrolling content."));
    // Row 1, column 0, spanning one row and three columns, so the lede runs under all three cards.
    grid->addWidget(lede, 1, 0, 1, 3);
    return new QVPage(
        QStringLiteral("Overview"),
        QStringLiteral("Everything on this computer, by what takes the room."),
        {QVButton::qvOutline(QStringLiteral("Export")), QVButton::qvBrand(QStringLiteral("Scan"))},
        content);
}

QList<QVNavSection> sections() {
    // The counts cover the cases a row has to draw: small (12), four digits (1204), zero, negative
    // (-3) and none at all, as for History. The value "overview" is also what
    // buildShellGalleryPage() puts in its first selection, so the two must change together.
    return {
        QVNavSection(
            QStringLiteral("Workspace"),
            {QVNavItem(QStringLiteral("Overview"), QStringLiteral("overview"),
                       QStringLiteral("chart.bar"), 12),
             QVNavItem(QStringLiteral("Folders"), std::nullopt, QStringLiteral("folder"), 1204),
             QVNavItem(QStringLiteral("Duplicates"), std::nullopt, QStringLiteral("doc.on.doc"), 0),
             QVNavItem(QStringLiteral("History"), std::nullopt, QStringLiteral("clock"))}),
        QVNavSection(
            QStringLiteral("Cleanup"),
            {QVNavItem(QStringLiteral("Review before moving to the Trash"),
                       QStringLiteral("review"), QStringLiteral("checkmark.circle"), -3),
             QVNavItem(QStringLiteral("Settings"), std::nullopt, QStringLiteral("gearshape"))}),
        QVNavSection(std::nullopt, {QVNavItem(QStringLiteral("Untitled section row")),
                                    QVNavItem(QStringLiteral("A row without a symbol"),
                                              std::nullopt, std::nullopt, 7)})};
}

// A small square logo for the brand row's mark.
QImage markImage() {
    QImage image(96, 96, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size starts with undefined pixels, so the fill has to come before any
    // drawing.
    image.fill(QColor(24, 24, 28));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 196, 64));
    // 18 + 60 / 2 = 48, half of 96, so the disc sits in the middle of the mark.
    painter.drawEllipse(QRectF(18, 18, 60, 60));
    painter.setBrush(QColor(24, 24, 28));
    // Painted in the background colour, this reads as a hole. Its centre is (53, 43), up and to
    // the right of the disc's, and it stays wholly inside the disc.
    painter.drawEllipse(QRectF(40, 30, 26, 26));
    return image;
}

// A 1-point border around its content, so that the edges of a shell's
// detail column show (a card would nest the cards of the detail's page in
// its shadow effect, which Qt cannot draw).
class Outline : public QWidget {
public:
    explicit Outline(QWidget* content) {
        auto* layout = new QVBoxLayout(this);
        // Children are painted over their parent, so without this 1-point margin the content would
        // cover the border.
        layout->setContentsMargins(1, 1, 1, 1);
        layout->addWidget(content);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is looked up at each paint rather than stored, because the outline is built
        // before the page is given its theme.
        painter.setPen(QPen(QVTheme::paletteOf(this).border, 1));
        // A 1-point pen straddles its line, so the rectangle is drawn half a point inside the
        // edge. In a widget 100 wide the sides lie at 0.5 and 99.5, and the strokes cover 0 to 1
        // and 99 to 100, just the margin left free by the layout.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

QWidget* shellFrame(QVAppShell* shell, int height) {
    // The height is that of the shell alone; the outline adds a point above and below, so 560
    // takes up 562 on the page.
    shell->setFixedHeight(height);
    return new Outline(shell);
}

}  // namespace

QWidget* buildShellGalleryPage(const QString& presetName) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 44, 48, 56);
    layout->setSpacing(36);
    layout->addWidget(sectionIntro(
        presetName, QStringLiteral("The Shell"), QStringLiteral("And Its Pages"),
        QStringLiteral("A sidebar of sections with a selection and a user, a page with a fixed "
                       "header, and headers at narrow widths, drawn from the %1 preset.")));

    // Parented to the page, the selection lives as long as the page that holds the shell pointing
    // to it.
    auto* selection = new QVSelection(page);
    selection->setValue(QStringLiteral("overview"));
    layout->addWidget(titled(
        QStringLiteral("Shell: selection, counts, symbols and a user"),
        shellFrame(new QVAppShell(QStringLiteral("Zizarer"), std::nullopt, sections(), selection,
                                  QVShellUser{QStringLiteral("Ada King Lovelace"),
                                              QStringLiteral("ada@example.com")},
                                  overviewPage()),
                   560)));

    auto* none = new QVSelection(page);
    // The value matches no row of the section shown, which gives a selection that is set but
    // points nowhere, not an empty one.
    none->setValue(QStringLiteral("no such item"));
    auto* empty = new QWidget;
    layout->addWidget(titled(
        QStringLiteral("Shell: a mark, nothing selected, no user"),
        shellFrame(new QVAppShell(QStringLiteral("A brand name longer than the sidebar is wide"),
                                  markImage(), {sections().front()}, none, std::nullopt, empty),
                   300)));

    auto* headers = new QWidget;
    auto* column = new QVBoxLayout(headers);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    auto* bare = new QVPageHeader(QStringLiteral("Title Alone"));
    column->addWidget(new Outline(bare));
    auto* narrow = new QVPageHeader(
        QStringLiteral("Storage across every volume"),
        QStringLiteral("A long description wraps under the title and keeps its case."),
        {QVButton::qvOutline(QStringLiteral("Export")), QVButton::qvSolid(QStringLiteral("Scan"))});
    auto* narrowCard = new Outline(narrow);
    // The width includes the border, so the header itself gets 458 points.
    narrowCard->setFixedWidth(460);
    // In a row beside a stretch, so that the row asks the card's height for
    // the width it really gets.
    auto* line = new QWidget;
    auto* across = new QHBoxLayout(line);
    across->setContentsMargins(0, 0, 0, 0);
    across->addWidget(narrowCard);
    across->addStretch(1);
    column->addWidget(line);
    layout->addWidget(
        titled(QStringLiteral("Page headers: title alone; narrow with actions"), headers));
    // Takes up the spare height when the window is taller than the page, so that the examples are
    // not pulled apart.
    layout->addStretch(1);
    return page;
}

}  // namespace quovary::gallery
