// SPDX-License-Identifier: MIT
// The empty-state view: its parts, their text and their place.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCoreApplication>
#include <QLabel>
#include <QLayout>

#include "pages/common/AppColors.h"
#include "pages/common/StorageEmptyView.h"

namespace zizarer {
namespace {

// Gives the name that assistive technology reads for a widget. A widget without an accessibility
// interface gives an empty string, so the caller's comparison fails instead of a null pointer
// being followed.
QString accessibleName(QWidget* widget) {
    QAccessibleInterface* interface = QAccessible::queryAccessibleInterface(widget);
    return interface ? interface->text(QAccessible::Name) : QString();
}

// Geometry is only meaningful once the layout has run, so the widget is sized, shown and its
// pending events handled before a test reads any positions.
void layOut(QWidget& widget, QSize size) {
    widget.resize(size);
    widget.show();
    QCoreApplication::processEvents();
}

TEST(StorageEmptyView, TitleAloneIsCentredInTheWholeArea) {
    // Text from outside is shown as written, never as markup.
    StorageEmptyView view(QStringLiteral("No <b>scan</b> yet"), QStringLiteral("externaldrive"));
    // Without a description argument the optional is unset and no label is made for it, so callers
    // must expect a null descriptionLabel().
    EXPECT_FALSE(view.description());
    EXPECT_EQ(view.descriptionLabel(), nullptr);
    EXPECT_EQ(view.titleLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(accessibleName(view.titleLabel()), QStringLiteral("No <b>scan</b> yet"));

    layOut(view, QSize(900, 700));
    const QRect symbol = view.symbolView()->geometry();
    const QRect title = view.titleLabel()->geometry();
    EXPECT_EQ(symbol.size(), QSize(42, 42));
    EXPECT_NEAR(symbol.center().x(), 450, 1);
    EXPECT_NEAR(title.center().x(), 450, 1);
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so the extra 1 is
    // taken off to get the empty rows between the two. A 42-pixel symbol at top 100 has bottom
    // 141, and a title at 142 would leave a gap of 0.
    EXPECT_EQ(title.top() - symbol.bottom() - 1, StorageEmptyView::kSpacing);
    // The column sits in the middle of the height.
    EXPECT_NEAR((symbol.top() + title.bottom()) / 2.0, 350, 2);

    // It paints the page background over its whole area.
    QImage image(view.size(), QImage::Format_ARGB32);
    // Starting from transparent means a pixel the view leaves unpainted cannot pass for the canvas
    // colour.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps render() from filling in the background
    // itself, so the canvas colour has to come from the view's own painting.
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_EQ(image.pixelColor(1, 1), AppColors::canvas());
    EXPECT_EQ(image.pixelColor(898, 698), AppColors::canvas());
}

TEST(StorageEmptyView, ALongDescriptionWrapsWithin420AndIsCentred) {
    const QString text = QStringLiteral(
        "Choose a folder or a disk to scan. The scan reads every file's size and keeps nothing but "
        "the totals; "
        "it can run again at any time and never changes a file on its own.");
    StorageEmptyView view(QStringLiteral("Nothing scanned"), QStringLiteral("folder"), text);
    ASSERT_TRUE(view.description());
    EXPECT_EQ(*view.description(), text);
    QLabel* description = view.descriptionLabel();
    ASSERT_TRUE(description);
    EXPECT_EQ(description->textFormat(), Qt::PlainText);
    EXPECT_TRUE(description->wordWrap());
    EXPECT_TRUE(description->alignment() & Qt::AlignHCenter);
    EXPECT_EQ(accessibleName(description), text);

    // Both widths exceed the description's limit, so the text box stays capped while its centre
    // moves with the view, to about 800 and then 350.
    for (int width : {1600, 700}) {
        layOut(view, QSize(width, 800));
        const QRect box = description->geometry();
        EXPECT_LE(box.width(), StorageEmptyView::kDescriptionWidth) << width;
        // Taller than two line spacings, so a text left on one line or cut to two fails.
        EXPECT_GT(box.height(), description->fontMetrics().lineSpacing() * 2)
            << "wraps onto several lines";
        EXPECT_NEAR(box.center().x(), width / 2, 1) << width;
    }
    // The colours are read when painting: a change of appearance shows on
    // the next paint.
    QImage image(view.size(), QImage::Format_ARGB32);
    for (Appearance appearance : {Appearance::light, Appearance::dark}) {
        AppColors::setCurrent(appearance);
        // The palettes are compared only after this render, because painting is what brings the
        // labels' colours up to date with the appearance just set.
        view.render(&image);
        EXPECT_EQ(description->palette().color(QPalette::WindowText),
                  AppColors::secondaryColor().resolve(appearance));
        EXPECT_EQ(view.titleLabel()->palette().color(QPalette::WindowText),
                  AppColors::inkColor().resolve(appearance));
    }
}

}  // namespace
}  // namespace zizarer
