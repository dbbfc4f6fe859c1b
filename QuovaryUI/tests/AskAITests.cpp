// SPDX-License-Identifier: MIT
// Ask-AI links: the question address rule and the card's buttons.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include "TestApp.h"
#include "quovaryui/footer/QVAskAI.h"

using namespace quovary;

namespace {

// The address is compared in its fully encoded form, as a decoded one could hide a missing escape.
// A space becomes "+", so a typed plus has to become %2B: "a + b" gives a+%2B+b. Other characters
// are escaped as UTF-8 bytes, é as %C3%A9, and an empty question leaves a bare "q=".
TEST(AskAI, QuestionAddressTable) {
    struct Case {
        QVAssistant assistant;
        QString question;
        QString expected;
    };
    const Case cases[] = {
        {QVAssistant::claude, "a + b", "https://claude.ai/new?q=a+%2B+b"},
        {QVAssistant::chatgpt, "", "https://chatgpt.com/?q="},
        {QVAssistant::perplexity, " é?", "https://www.perplexity.ai/search?q=+%C3%A9%3F"},
        // A question cannot add a parameter or cut the address short.
        {QVAssistant::grok, "x&q=evil#frag", "https://grok.com/?q=x%26q%3Devil%23frag"},
        {QVAssistant::claude, "100%", "https://claude.ai/new?q=100%25"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(assistantURL(c.assistant, c.question).toString(QUrl::FullyEncoded).toStdString(),
                  c.expected.toStdString())
            << c.question.toStdString();
    }
}

TEST(AskAI, CardOpensTheCurrentQuestion) {
    test::app();
    QVAskAI card("Zizarer", "https://zizarer.example");
    EXPECT_EQ(card.questionField()->toPlainText(),
              "What does Zizarer (https://zizarer.example) do, and who is it best for? Keep it "
              "concise.");
    std::vector<QUrl> opened;
    card.setOpener([&](const QUrl& url) { opened.push_back(url); });
    // Replacing the text after construction shows that the address is built from the field's text
    // at the click, not from the opening question.
    card.questionField()->setPlainText("is it fast?");
    QVAssistantButton* perplexity = card.button(QVAssistant::perplexity);
    ASSERT_NE(perplexity, nullptr);
    EXPECT_EQ(perplexity->accessibleName(), "Ask Perplexity");
    EXPECT_EQ(perplexity->toolTip(), "Ask Perplexity");
    QTest::mouseClick(perplexity, Qt::LeftButton, {}, QPoint(20, 20));
    QTest::mouseClick(perplexity, Qt::LeftButton, {}, QPoint(1, 1));  // outside the circle
    // One address from two clicks means the second click was refused. The check is fatal because
    // opened[0] is read next.
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(QUrl::FullyEncoded).toStdString(),
              "https://www.perplexity.ai/search?q=is+it+fast%3F");
}

}  // namespace
