// SPDX-License-Identifier: MIT
// The dashboard page and its header.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>

#include "TestApp.h"
#include "quovaryui/dashboard/QVPage.h"
#include "quovaryui/dashboard/QVPageHeader.h"
#include "quovaryui/text/QVStyledText.h"
#include "quovaryui/theme/QVTheme.h"

using namespace quovary;

namespace {

// Gives the widget's rectangle in the header's coordinates, so parts with different parents can be
// compared. mapTo() needs the header to be an ancestor of the widget.
QRect inHeader(QWidget* widget, QWidget* header) {
    return QRect(widget->mapTo(header, QPoint(0, 0)), widget->size());
}

}  // namespace

// Runs ten headers, five widths with and without a description, and checks the geometry that the
// layout really produced. Both the wrapped text and the fixed 64 of the button can decide the
// height, depending on the width.
TEST(PageHeader, TitleWrapsBesideTheActionsAtEveryWidth) {
    test::app();
    const QString title = QStringLiteral("Storage across every volume on this computer");
    for (const bool described : {true, false}) {
        for (const int width : {330, 420, 520, 800, 1400}) {
            auto* button = new QPushButton(QStringLiteral("Export"));
            button->setFixedHeight(64);  // taller than a one-line title
            QVPageHeader header(title,
                                described ? std::optional<QString>(QStringLiteral(
                                                "Everything scanned in the last week, by size."))
                                          : std::nullopt,
                                {button, new QPushButton(QStringLiteral("Scan"))});
            // The theme comes before the measuring, because the title's font is made from the
            // palette and the wrapped height depends on that font.
            qvTheme(&header, QVPalette::paper());
            const int height = header.heightForWidth(width);
            header.resize(width, height);
            header.show();
            QApplication::processEvents();
            const QRect titleBox = inHeader(header.title(), &header);
            const QRect actionBox = inHeader(button, &header);
            const QRect lastAction = inHeader(header.actions().back(), &header);
            SCOPED_TRACE(testing::Message() << width << (described ? " described" : ""));
            // The title is never cut: it gets the height its wrapped lines need.
            EXPECT_EQ(titleBox.height(), header.title()->heightForWidth(titleBox.width()));
            // QRect::right() is the last pixel inside, one less than left plus width, hence the
            // extra 1. A title ending at pixel 199 beside a button at 220 leaves 20 free pixels.
            EXPECT_GE(actionBox.left() - titleBox.right() - 1, QVPageHeader::kGap);
            EXPECT_LE(lastAction.right(), width - QVPageHeader::kSide);
            // Bottom edges line up; the taller part sets the height.
            const QWidget* block = described ? header.description() : header.title();
            // The cast is needed only because the helper takes a plain pointer; it reads the
            // geometry and changes nothing.
            const int blockBottom = inHeader(const_cast<QWidget*>(block), &header).bottom();
            EXPECT_EQ(blockBottom, actionBox.bottom());
            // The bottom is an inclusive pixel too, so a block from 20 to 89 is 70 tall and
            // outweighs the button's 64.
            EXPECT_EQ(header.height(),
                      QVPageHeader::kTop + QVPageHeader::kBottom +
                          std::max(blockBottom - titleBox.top() + 1, actionBox.height()));
            EXPECT_EQ(described, header.description() != nullptr);
        }
    }
}

TEST(PageHeader, ALayoutGivesItTheHeightItsWidthNeeds) {
    test::app();
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(0, 0, 0, 0);
    auto* header = new QVPageHeader(QStringLiteral("Storage across every volume"),
                                    QStringLiteral("A description that wraps at this width."),
                                    {new QPushButton(QStringLiteral("Scan"))});
    column->addWidget(header);
    qvTheme(&host, QVPalette::base());
    // QWidget::heightForWidth() passes the question to the layout, which in turn asks the header,
    // so the host gets exactly the height the header needs at 420.
    host.resize(420, host.heightForWidth(420));
    host.show();
    QApplication::processEvents();
    // Guards the next check: if the text fitted without wrapping, a layout that used only the size
    // hint could pass as well.
    ASSERT_GT(header->heightForWidth(420), header->sizeHint().height());  // it wraps here
    EXPECT_EQ(header->height(), header->heightForWidth(420));
}

TEST(PageHeader, TitleFollowsThePalettesCaseAndTracking) {
    test::app();
    QVPageHeader header(QStringLiteral("Disk Usage"), QStringLiteral("Keeps Its Case"));
    QVPalette palette = QVPalette::base();
    palette.displayLowercase = true;
    palette.displayTracking = -0.02;
    qvTheme(&header, palette);
    EXPECT_EQ(header.title()->displayedText(), QStringLiteral("disk usage"));
    EXPECT_EQ(header.description()->displayedText(), QStringLiteral("Keeps Its Case"));
    // The tracking is a share of the font size, so at 30 it becomes 30 * -0.02 = -0.6.
    EXPECT_NEAR(QVPageHeader::titleFont(palette).letterSpacing(), 30 * -0.02,
                1.0 / 64);  // Qt keeps 1/64 steps
    palette.displayLowercase = false;
    qvTheme(&header, palette);
    // Theming again brings the capitals back, so lowering the case must affect only the displayed
    // text and keep the original title.
    EXPECT_EQ(header.title()->displayedText(), QStringLiteral("Disk Usage"));
}

TEST(Page, HeaderStaysWhileTheContentScrolls) {
    test::app();
    auto* content = new QWidget;
    content->setFixedHeight(200);
    QVPage page(QStringLiteral("Runs"), std::nullopt, {}, content);
    qvTheme(&page, QVPalette::ink());
    page.resize(700, 500);
    page.show();
    QApplication::processEvents();
    // Short content sits at the top-leading corner, padded 32, full width.
    EXPECT_EQ(content->mapTo(page.scrollArea()->viewport(), QPoint(0, 0)), QPoint(32, 32));
    // The 64 is the padding of 32 on both sides.
    EXPECT_EQ(content->width(), page.scrollArea()->viewport()->width() - 64);

    content->setFixedHeight(2000);
    for (int i = 0; i < 3; ++i) {  // the content's, the column's and the scroll area's layouts
        QApplication::processEvents();
    }
    // Taken after the content has grown, so a move caused by the new layout is not mistaken for
    // one caused by scrolling.
    const QPoint headerAt = page.header()->pos();
    // A scroll bar clamps its value to its maximum. Stopping here keeps a layout that has not
    // caught up from looking like a wrong scroll offset.
    ASSERT_GE(page.scrollArea()->verticalScrollBar()->maximum(), 900);
    page.scrollArea()->verticalScrollBar()->setValue(900);
    QApplication::processEvents();
    EXPECT_EQ(page.header()->pos(), headerAt);
    // The top padding scrolls away with the content: 32 - 900 = -868.
    EXPECT_EQ(content->mapTo(page.scrollArea()->viewport(), QPoint(0, 0)).y(), 32 - 900);
}
