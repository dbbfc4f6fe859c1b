// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVAskAI.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "quovaryui/footer/QVField.h"
#include "quovaryui/footer/QVFooterSettings.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/marks/QVAssistantMark.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace quovary {

// Offers an editable question about a product and hands it to an assistant through a web address.
// A click on a round button reads the field at that moment, puts the encoded question into the
// query of the assistant's base address and passes the result to m_opener, which starts out asking
// the desktop to open it. The free functions hold names, wording and encoding, and the widgets
// hold layout and painting. Fonts and colours are set at construction and again on a theme event.
QString assistantName(QVAssistant assistant) {
    switch (assistant) {
        case QVAssistant::claude:
            return QStringLiteral("Claude");
        case QVAssistant::chatgpt:
            return QStringLiteral("ChatGPT");
        case QVAssistant::perplexity:
            return QStringLiteral("Perplexity");
        case QVAssistant::grok:
            break;
    }
    return QStringLiteral("Grok");
}

// Gives the base address without the question; assistantURL then sets the query on it.
QUrl assistantAction(QVAssistant assistant) {
    switch (assistant) {
        case QVAssistant::claude:
            return QUrl(footer::claudeURL());
        case QVAssistant::chatgpt:
            return QUrl(footer::chatgptURL());
        case QVAssistant::perplexity:
            return QUrl(footer::perplexityURL());
        case QVAssistant::grok:
            break;
    }
    return QUrl(footer::grokURL());
}

QString assistantQuestion(const QString& product, const QString& url) {
    return QStringLiteral("What does ") + product + QStringLiteral(" (") + url +
           QStringLiteral(") do, and who is it best for? Keep it concise.");
}

QUrl assistantURL(QVAssistant assistant, const QString& question) {
    // Spaces are left out of the encoding so that the next line can turn them into plus signs. A
    // plus typed by the user is already %2B by then, so the two stay apart: "a + b" becomes
    // "a+%2B+b".
    QByteArray value = question.toUtf8().toPercentEncoding(" ");
    value.replace(' ', '+');
    QUrl url = assistantAction(assistant);
    // Replaces a query the base address may carry. Strict mode takes the percent codes as already
    // encoded.
    url.setQuery(QStringLiteral("q=") + QString::fromLatin1(value), QUrl::StrictMode);
    return url;
}

QVAssistantButton::QVAssistantButton(QVAssistant assistant, QWidget* parent)
    : QAbstractButton(parent), m_assistant(assistant) {
    const QString ask = QStringLiteral("Ask ") + assistantName(assistant);
    setAccessibleName(ask);
    setToolTip(ask);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(40, 40);
}

bool QVAssistantButton::hitButton(const QPoint& pos) const {
    // Clicks count inside the circle of radius 20, not in the corners of the square: at (2, 2) the
    // offset is (-18, -18), and 324 + 324 = 648 exceeds 400.
    const QPointF centre = QRectF(rect()).center();
    const QPointF d = QPointF(pos) - centre;
    return d.x() * d.x() + d.y() * d.y() <= 20.0 * 20.0;
}

void QVAssistantButton::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline, which is centred on its path, inside the
    // widget.
    const QRectF circle = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(palette.background);
    painter.setPen(QPen(hasFocus() ? palette.brand : palette.border, 1));
    painter.drawEllipse(circle);
    // An 18-pixel mark is centred in the 40-pixel button by (40 - 18) / 2 = 11.
    QPainterPath mark = QVAssistantMark(m_assistant).path(QRectF(11, 11, 18, 18));
    // With the odd-even rule, an outline lying inside another cuts a hole in the mark, whatever
    // its direction.
    mark.setFillRule(Qt::OddEvenFill);
    painter.fillPath(mark, palette.foreground);
}

// The child widgets start without a parent and get this one through column, which is installed on
// it.
QVAskAI::QVAskAI(const QString& product, const QString& url, QWidget* parent)
    : QWidget(parent),
      m_question(new QPlainTextEdit(assistantQuestion(product, url))),
      m_title(new QLabel(tr("Ask AI about ") + product)),
      m_note(new QLabel(tr("Opens in your browser"))),
      m_opener([](const QUrl& target) { QDesktopServices::openUrl(target); }) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    auto* badge = new QLabel;
    badge->setObjectName(QStringLiteral("askBadge"));
    badge->setFixedSize(26, 26);
    badge->setAlignment(Qt::AlignCenter);
    // Plain text keeps a product name that contains markup from being rendered as such.
    m_title->setTextFormat(Qt::PlainText);
    header->addWidget(badge);
    header->addWidget(m_title, 1);
    column->addLayout(header);

    m_question->setPlaceholderText(tr("Your question"));
    m_question->setAccessibleName(tr("Question for the assistant"));
    // Tab moves on to the buttons instead of being typed into the question.
    m_question->setTabChangesFocus(true);
    QVField::apply(m_question, false);
    column->addWidget(m_question);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    for (const QVAssistant assistant : kAllAssistants) {
        auto* button = new QVAssistantButton(assistant);
        connect(button, &QAbstractButton::clicked, this, [this, assistant] {
            // The text and m_opener are both read at the click, so edits made after construction
            // count.
            m_opener(assistantURL(assistant, m_question->toPlainText()));
        });
        m_buttons.push_back(button);
        row->addWidget(button);
    }
    row->addSpacing(8);
    row->addStretch(1);
    m_note->setTextFormat(Qt::PlainText);
    row->addWidget(m_note);
    column->addLayout(row);
    // Has to come after the layouts are joined: restyle looks for the badge among this widget's
    // descendants, and the badge becomes one when header is added to column.
    restyle();
}

QVAssistantButton* QVAskAI::button(QVAssistant assistant) const {
    for (QVAssistantButton* b : m_buttons) {
        if (b->assistant() == assistant) {
            return b;
        }
    }
    // Reached when no button was made for this assistant, so callers have to expect null.
    return nullptr;
}

bool QVAskAI::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        restyle();
    }
    return QWidget::event(event);
}

void QVAskAI::restyle() {
    const QVPalette& palette = QVTheme::paletteOf(this);
    m_title->setFont(QVFonts::font(palette.sansFont, 14, QVFontWeight::medium, false));
    m_note->setFont(QVFonts::font(palette.sansFont, 11, std::nullopt, false));
    // Changing one role on a copy keeps the label's other palette colours.
    QPalette muted = m_note->palette();
    muted.setColor(QPalette::WindowText, palette.mutedForeground);
    m_note->setPalette(muted);
    QPalette plain = m_title->palette();
    plain.setColor(QPalette::WindowText, palette.foreground);
    m_title->setPalette(plain);
    // Two to five lines of the field's font, with its padding.
    const double line = QFontMetricsF(m_question->font()).lineSpacing();
    // The limits follow the font: with a line spacing of 17 the text gets from 34 to 85 pixels,
    // before padding and the extra 2.
    m_question->setMinimumHeight(
        static_cast<int>(std::ceil(2 * line + 2 * QVField::kVerticalPadding + 2)));
    m_question->setMaximumHeight(
        static_cast<int>(std::ceil(5 * line + 2 * QVField::kVerticalPadding + 2)));
    if (auto* badge = findChild<QLabel*>(QStringLiteral("askBadge"))) {
        badge->setPixmap(
            QVIcons::pixmap(QStringLiteral("sparkles"), 12, palette.brand, devicePixelRatioF()));
        // HexArgb carries the colour's alpha into the style sheet; the default form of name()
        // would drop it.
        badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;")
                                 .arg(palette.brandSoft.name(QColor::HexArgb)));
    }
    update();
}

void QVAskAI::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(palette.card);
    painter.setPen(QPen(palette.hairline, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.radius,
                            palette.radius);
}

}  // namespace quovary
