// SPDX-License-Identifier: MIT
// Ask-AI links: a question about the product, opened in an outside assistant.
#pragma once

#include <QAbstractButton>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <vector>

#include "quovaryui/marks/QVAssistant.h"

class QLabel;
class QPlainTextEdit;

namespace quovary {

// "Claude", "ChatGPT", "Perplexity", "Grok".
QString assistantName(QVAssistant assistant);
// The assistant's public page (https, no query): claude.ai/new, chatgpt.com/,
// www.perplexity.ai/search, grok.com/.
QUrl assistantAction(QVAssistant assistant);
// "What does <product> (<url>) do, and who is it best for? Keep it concise."
QString assistantQuestion(const QString& product, const QString& url);
// The page with the question, as typed, in the query item "q": spaces travel
// as "+", a plus sign as "%2B", every other character outside letters,
// digits and "-._~" percent-encoded (so "&" or "#" cannot end the value).
QUrl assistantURL(QVAssistant assistant, const QString& question);

// A round button with an assistant's mark: "Ask <name>" to screen readers
// and as its tool tip. GUI thread.
class QVAssistantButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit QVAssistantButton(QVAssistant assistant, QWidget* parent = nullptr);
    QVAssistant assistant() const { return m_assistant; }
    QSize sizeHint() const override { return {40, 40}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    QVAssistant m_assistant;
};

// The ask-AI card: "Ask AI about <product>", an editable question (prefilled
// with assistantQuestion) and one button per assistant, which opens its page
// with the current question in the browser (QDesktopServices). The kit sends
// nothing itself. `opener` replaces the browser (tests). GUI thread.
class QVAskAI : public QWidget {
    Q_OBJECT

public:
    QVAskAI(const QString& product, const QString& url, QWidget* parent = nullptr);

    QPlainTextEdit* questionField() const { return m_question; }
    QVAssistantButton* button(QVAssistant assistant) const;
    void setOpener(std::function<void(const QUrl&)> opener) { m_opener = std::move(opener); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    void restyle();

    QPlainTextEdit* m_question;
    QLabel* m_title;
    QLabel* m_note;
    std::vector<QVAssistantButton*> m_buttons;
    std::function<void(const QUrl&)> m_opener;
};

}  // namespace quovary
