// SPDX-License-Identifier: MIT
// The footer's form controls: flow rows, status line, consent check, fields.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <cmath>
#include <limits>

#include "TestApp.h"
#include "quovaryui/footer/QVConsentCheck.h"
#include "quovaryui/footer/QVField.h"
#include "quovaryui/footer/QVFlow.h"
#include "quovaryui/footer/QVFooterCopy.h"
#include "quovaryui/footer/QVSendState.h"
#include "quovaryui/theme/QVTheme.h"

using namespace quovary;

namespace {

// Checks the form controls against fixed numbers and strings. Row breaking is tested first as a
// plain function over sizes, then through a layout that places real widgets. The status line,
// consent check and fields are driven by their own calls and by simulated clicks and keys, then
// read back from their text, accessible descriptions and style sheets. The tests that create
// widgets call test::app() first, since a QWidget needs a running QApplication.
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Keeps just the item positions, so that the table can state its rows as plain nested lists.
std::vector<std::vector<int>> indices(const std::vector<QVFlow::Row>& rows) {
    std::vector<std::vector<int>> result;
    for (const auto& row : rows) {
        result.push_back(row.items);
    }
    return result;
}

TEST(FlowRows, Table) {
    using Rows = std::vector<std::vector<int>>;
    struct Case {
        const char* name;
        std::vector<QSizeF> sizes;
        double width;
        Rows expected;
    };
    // The gap is 10, so two items of 40 need 40 + 10 + 40 = 90: they share a row at 90 and split
    // at 89. A row takes its first item whatever the width, so even at zero no item is lost.
    const Case cases[] = {
        {"no items", {}, 100, {}},
        {"exact fit stays", {{40, 10}, {40, 10}}, 90, {{0, 1}}},
        {"one point less wraps", {{40, 10}, {40, 10}}, 89, {{0}, {1}}},
        {"wide first item stays alone", {{300, 10}, {10, 10}}, 100, {{0}, {1}}},
        {"unspecified width is one row", {{300, 10}, {10, 10}, {50, 5}}, kInfinity, {{0, 1, 2}}},
        {"zero width still places", {{10, 10}, {10, 10}}, 0, {{0}, {1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(indices(QVFlow::rows(c.sizes, c.width, 10)), c.expected) << c.name;
    }
    // The width includes the gaps, 300 + 10 + 10 + 10 + 50 = 380, and the height is that of the
    // tallest item.
    const auto one = QVFlow::rows({{300, 10}, {10, 30}, {50, 5}}, kInfinity, 10);
    EXPECT_DOUBLE_EQ(one.at(0).width, 380);
    EXPECT_DOUBLE_EQ(one.at(0).height, 30);
    // At width 10 each item gets its own row, so the height is 10 + 8 + 20 = 38. No rows means no
    // gap either.
    EXPECT_DOUBLE_EQ(QVFlow::height(QVFlow::rows({{10, 10}, {10, 20}}, 10, 5), 8), 38);
    EXPECT_DOUBLE_EQ(QVFlow::height({}, 8), 0);
}

// The parent owns the box, so callers do not delete it. The fixed size keeps the expected
// positions exact.
QWidget* fixedBox(QWidget* parent, int w, int h) {
    auto* box = new QWidget(parent);
    box->setFixedSize(w, h);
    return box;
}

TEST(FlowLayout, PlacesItemsCentredAndOverflowing) {
    test::app();
    QWidget host;
    auto* flow = new QVFlow(18, 8, &host);
    QWidget* a = fixedBox(&host, 50, 10);
    QWidget* b = fixedBox(&host, 50, 30);
    QWidget* wide = fixedBox(&host, 400, 20);
    for (QWidget* w : {a, b, wide}) {
        flow->addWidget(w);
    }
    // The first two need 50 + 18 + 50 = 118 of 200 and share a row; the wide one goes below them.
    EXPECT_EQ(flow->heightForWidth(200), 30 + 8 + 20);
    // Lays out directly, without showing the window.
    flow->setGeometry(QRect(0, 0, 200, 58));
    EXPECT_EQ(a->geometry(), QRect(0, 10, 50, 10));  // centred on the 30-point row
    EXPECT_EQ(b->geometry(), QRect(68, 0, 50, 30));
    EXPECT_EQ(wide->geometry(), QRect(0, 38, 400, 20));  // overflows, not shrunk
    // The preferred size is that of a single unbroken row.
    EXPECT_EQ(flow->sizeHint(), QSize(50 + 18 + 50 + 18 + 400, 30));

    QVFlow empty(18, 8);
    EXPECT_EQ(empty.heightForWidth(300), 0);
    EXPECT_EQ(empty.sizeHint(), QSize(0, 0));
}

TEST(StatusLine, TakesNoRoomIdleAndAnnouncesNewSentences) {
    test::app();
    QVStatusLine line;
    EXPECT_TRUE(line.isHidden());
    line.setState(QVSendState::sending());
    EXPECT_FALSE(line.isHidden());
    EXPECT_EQ(line.text(), QString::fromUtf8("Sending\u2026"));
    EXPECT_TRUE(line.wordWrap());
    // Sending is shown but not announced; only finished sentences count.
    EXPECT_EQ(line.announcements(), 0);

    const QString sentence = QVFooterCopy::subscribed();
    line.setState(QVSendState::done(sentence));
    line.setState(QVSendState::done(sentence));  // the same again: silent
    EXPECT_EQ(line.announcements(), 1);
    line.setState(QVSendState::sending());
    line.setState(QVSendState::done(sentence));  // after a new send: heard again
    EXPECT_EQ(line.announcements(), 2);
    line.setState(QVSendState::done("<b>verbatim</b>"));
    EXPECT_EQ(line.textFormat(), Qt::PlainText);
    EXPECT_EQ(line.text(), "<b>verbatim</b>");
    line.setState(QVSendState::idle());
    EXPECT_TRUE(line.isHidden());
    // The differing sentence above was the third announcement, and going idle adds none.
    EXPECT_EQ(line.announcements(), 3);
}

TEST(ConsentCheck, TogglesAndReadsOut) {
    test::app();
    QVConsentCheck check("I agree <b>fully</b>", QUrl("https://example.test/privacy?a=1&b=2"));
    bool consent = false;
    QObject::connect(&check, &QVConsentCheck::toggled, [&](bool on) { consent = on; });
    EXPECT_EQ(check.box()->accessibleName(), "I agree <b>fully</b>");
    EXPECT_EQ(check.box()->accessibleDescription(), "Unchecked");
    QTest::mouseClick(check.box(), Qt::LeftButton);
    EXPECT_TRUE(consent);
    EXPECT_EQ(check.box()->accessibleDescription(), "Checked");
    // The space key reaches the box through keyboard focus and takes back the consent given by the
    // click.
    check.box()->setFocus();
    QTest::keyClick(check.box(), Qt::Key_Space);
    EXPECT_FALSE(consent);

    // The sentence is text, never markup; the address is quoted safely.
    const QString rich = QVConsentCheck::richText("I agree <b>fully</b>",
                                                  QUrl("https://example.test/p?a=1&b=\"2\""));
    EXPECT_TRUE(rich.startsWith("I agree &lt;b&gt;fully&lt;/b&gt; <a href=\""));
    // A bare quote in the address would end the href attribute early.
    EXPECT_FALSE(rich.contains("b=\"2"));
    // An empty sentence still yields the link, with the separating space kept in front.
    EXPECT_TRUE(QVConsentCheck::richText("", QUrl("https://e.test")).startsWith(" <a href="));
    EXPECT_TRUE(rich.endsWith(">Privacy</a>"));
}

TEST(Field, CapsuleOrRoundedCorners) {
    test::app();
    QWidget root;
    QVPalette palette = QVPalette::base();
    palette.radius = 10;
    // The palette is set on the root, and the fields pick it up as its children.
    qvTheme(&root, palette);
    auto* capsule = new QLineEdit(&root);
    auto* plain = new QLineEdit(&root);
    QVField* round = QVField::apply(capsule, true);
    QVField* square = QVField::apply(plain, false);
    EXPECT_DOUBLE_EQ(round->horizontalPadding(), 18);
    EXPECT_DOUBLE_EQ(square->horizontalPadding(), 12);
    // A capsule's radius is half its height, 44 / 2 = 22. The other field follows the palette: 6
    // for a radius of 10, and 12 for 20 further down.
    EXPECT_DOUBLE_EQ(round->cornerRadius(44), 22);
    EXPECT_DOUBLE_EQ(square->cornerRadius(44), 6);
    EXPECT_TRUE(plain->styleSheet().contains("border-radius: 6.0px"));
    // A new palette restyles the field.
    palette.radius = 20;
    // The field is not applied again; changing the palette alone has to rewrite its style sheet.
    QVTheme::of(&root)->setPalette(palette);
    EXPECT_TRUE(plain->styleSheet().contains("border-radius: 12.0px"));
    EXPECT_TRUE(plain->styleSheet().contains(palette.input.name(QColor::HexArgb)));
}

}  // namespace
