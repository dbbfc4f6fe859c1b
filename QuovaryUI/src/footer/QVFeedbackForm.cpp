// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVFeedbackForm.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "quovaryui/components/QVButton.h"
#include "quovaryui/components/QVShapes.h"
#include "quovaryui/footer/QVConsentCheck.h"
#include "quovaryui/footer/QVField.h"
#include "quovaryui/footer/QVFooterClient.h"
#include "quovaryui/footer/QVFooterCopy.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"
#include "QVTextLook.h"

namespace quovary {
namespace {

// Builds the feedback form with its hand-drawn controls and sends the filled-in draft through
// QVFooterClient. Field edits, consent and the send state feed canSend, which enables the Send
// button and is asked again in submit. Submitting copies the draft, marks the form as sending and
// gives the client a callback, which clears the draft after success and keeps it after a preview
// or failure. A chosen screenshot is read at once, held as bytes and shown by name on the chip.
// The painted controls look up the theme whenever they measure or paint.
QFont chipFont(const QVPalette& palette) {
    return QVFonts::font(palette.sansFont, 13, QVFontWeight::medium, false);
}

// A hand-drawn button that measures again when the theme (and so its font)
// changes.
class QVMeasuredButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    bool event(QEvent* event) override {
        if (qvIsThemeEvent(event)) {
            // The derived buttons work out their size hints from the theme's font, so the layout
            // must ask for them again; a repaint alone would leave the old width.
            updateGeometry();
            update();
        }
        return QAbstractButton::event(event);
    }
};

// A plain button drawing one symbol in a circle-shaped hit area.
class QVSymbolButton : public QAbstractButton {
public:
    // The size is the side of the symbol's square in pixels; the button itself stays 32 by 32, so
    // a small symbol keeps a larger target.
    QVSymbolButton(const QString& symbol, double size, QWidget* parent = nullptr)
        : QAbstractButton(parent), m_symbol(symbol), m_size(size) {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QVPalette& palette = QVTheme::paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (hasFocus()) {
            painter.setPen(QPen(palette.brand, 1));
            painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        }
        // Centres the symbol on (16, 16): a size of 13 gives a box from 9.5 to 22.5 on both axes.
        const QRectF box(QPointF(16 - m_size / 2, 16 - m_size / 2), QSizeF(m_size, m_size));
        QVIcons::paint(&painter, box, m_symbol, palette.mutedForeground);
    }
    bool hitButton(const QPoint& pos) const override {
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        // The corners do not react: at (3, 3) the offset is (-13, -13), and 169 + 169 = 338
        // exceeds 256.
        return d.x() * d.x() + d.y() * d.y() <= 16.0 * 16.0;
    }

private:
    QString m_symbol;
    double m_size;
};

// An underlined text button ("Remove").
class QVUnderlinedButton : public QVMeasuredButton {
public:
    explicit QVUnderlinedButton(const QString& text, QWidget* parent = nullptr)
        : QVMeasuredButton(parent) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(labelFont());
        // The extra 4 leaves 2 pixels on each side of the centred text. Painting uses the same
        // labelFont, so the measured width matches what is drawn.
        return {metrics.horizontalAdvance(text()) + 4, metrics.height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QVPalette& palette = QVTheme::paletteOf(this);
        QPainter painter(this);
        painter.setFont(labelFont());
        painter.setPen(hasFocus() ? palette.brand : palette.mutedForeground);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    // Built anew on each call, so it follows the palette in force without being stored.
    QFont labelFont() const {
        QFont font = QVFonts::font(QVTheme::paletteOf(this).sansFont, 12, std::nullopt, false);
        font.setUnderline(true);
        return font;
    }
};

// One segment of the type picker.
class QVSegment : public QVMeasuredButton {
public:
    explicit QVSegment(const QString& text, QWidget* parent = nullptr) : QVMeasuredButton(parent) {
        setText(text);
        setCheckable(true);
        // Exclusion works among buttons with the same parent, so the segments of one picker must
        // share theirs. A click on the checked segment leaves it checked.
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        const QFontMetrics metrics(segmentFont());
        return {metrics.horizontalAdvance(text()) + 24, 32};
    }
    // Lets a segment shrink below its text's width; paintEvent then elides the text.
    QSize minimumSizeHint() const override { return {48, 32}; }

protected:
    void paintEvent(QPaintEvent*) override {
        const QVPalette& palette = QVTheme::paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The inset of 2 keeps the picker's track visible around a checked segment.
        const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
        if (isChecked()) {
            painter.fillPath(QVShapes::continuousRoundedRect(box, palette.radius * 0.5),
                             palette.card);
            painter.setPen(QPen(palette.border, 1));
            painter.drawPath(QVShapes::continuousRoundedRect(box, palette.radius * 0.5));
        }
        // Drawn after the fill and the border, so that the ring is not covered on a checked
        // segment.
        if (hasFocus()) {
            painter.setPen(QPen(palette.brand, 1.5));
            painter.drawPath(QVShapes::continuousRoundedRect(box, palette.radius * 0.5));
        }
        painter.setFont(segmentFont());
        painter.setPen(isChecked() ? palette.foreground : palette.mutedForeground);
        // Eliding to 8 less than the box leaves 4 pixels at each end: a segment 48 wide has a box
        // of 44 and up to 36 for text.
        painter.drawText(box, Qt::AlignCenter,
                         painter.fontMetrics().elidedText(text(), Qt::ElideRight,
                                                          static_cast<int>(box.width()) - 8));
    }

private:
    QFont segmentFont() const {
        return QVFonts::font(QVTheme::paletteOf(this).sansFont, 13, QVFontWeight::medium, false);
    }
};

}  // namespace

// --- QVScreenshotChip ---

QVScreenshotChip::QVScreenshotChip(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // Maximum lets a narrow row squeeze the chip below its size hint but does not stretch it
    // beyond.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    setAccessibleName(caption());
}

// An empty optional brings back the prompt. The caption sets both the accessible name and the
// width, so the two are renewed together with the picture.
void QVScreenshotChip::setName(const std::optional<QString>& name) {
    m_name = name;
    setAccessibleName(caption());
    updateGeometry();
    update();
}

QString QVScreenshotChip::caption() const {
    return m_name ? *m_name : tr("Add a screenshot");
}

QSize QVScreenshotChip::sizeHint() const {
    // Rounded up, so that the name is never elided at this width.
    const QFontMetricsF metrics(chipFont(QVTheme::paletteOf(this)));
    // The terms are left margin, icon, gap, text, one spare pixel and right margin: a caption
    // 100.2 wide gives 14 + 12 + 6 + 101 + 1 + 14 = 148, of which paintEvent has 102 for the text.
    return {14 + 12 + 6 + static_cast<int>(std::ceil(metrics.horizontalAdvance(caption()))) + 1 +
                14,
            34};
}

QSize QVScreenshotChip::minimumSizeHint() const {
    // A long file name may shrink to a chip of 140, which leaves 140 - 32 - 14 = 94 for text,
    // while a short caption keeps its full width.
    return {std::min(sizeHint().width(), 140), 34};
}

bool QVScreenshotChip::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        updateGeometry();
        update();
    }
    return QAbstractButton::event(event);
}

bool QVScreenshotChip::hitButton(const QPoint& pos) const {
    // The corners outside the rounded ends do not take clicks.
    return QVShapes::capsule(QRectF(rect())).contains(QPointF(pos));
}

void QVScreenshotChip::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.fillPath(QVShapes::capsule(box), palette.background);
    painter.setPen(QPen(hasFocus() ? palette.brand : palette.border, 1));
    painter.drawPath(QVShapes::capsule(box));
    QVIcons::paint(&painter, QRectF(14, (height() - 12) / 2.0, 12, 12), QStringLiteral("photo"),
                   palette.foreground);
    painter.setFont(chipFont(palette));
    painter.setPen(palette.foreground);
    const QRectF text(14 + 12 + 6, 0, width() - (14 + 12 + 6) - 14, height());
    // Eliding in the middle keeps the start of a file name and its extension readable.
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(caption(), Qt::ElideMiddle,
                                                      static_cast<int>(text.width())));
}

// --- QVTypePicker ---

QVTypePicker::QVTypePicker(QWidget* parent) : QWidget(parent) {
    setAccessibleName(tr("What is it about?"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (std::size_t i = 0; i < kFeedbackTypes.size(); ++i) {
        const QVFeedbackType type = kFeedbackTypes[i];
        auto* segment = new QVSegment(label(type));
        // Set before the connection below, so the starting choice does not emit typeChanged.
        segment->setChecked(type == m_type);
        // Changing the choice toggles two segments, the old one off and the new one on. Only the
        // one going on is acted on, so typeChanged goes out once.
        connect(segment, &QAbstractButton::toggled, this, [this, type](bool on) {
            if (on && m_type != type) {
                m_type = type;
                emit typeChanged(type);
            }
        });
        // Kept at the same index as its type in kFeedbackTypes, which is how segment finds it.
        m_segments[i] = segment;
        row->addWidget(segment);
    }
}

void QVTypePicker::paintEvent(QPaintEvent*) {
    const QVPalette& palette = QVTheme::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The track is painted by the picker itself, and the segments, being its children, are drawn
    // on top of it.
    const QPainterPath track = QVShapes::continuousRoundedRect(
        QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), palette.radius * 0.6);
    painter.fillPath(track, palette.background);
    painter.setPen(QPen(palette.input, 1));
    painter.drawPath(track);
}

void QVTypePicker::setType(QVFeedbackType type) {
    // Goes through the button instead of writing m_type, so that exclusion, m_type and typeChanged
    // all follow from its toggled signal.
    segment(type)->setChecked(true);
}

QAbstractButton* QVTypePicker::segment(QVFeedbackType type) const {
    for (std::size_t i = 0; i < kFeedbackTypes.size(); ++i) {
        if (kFeedbackTypes[i] == type) {
            return m_segments[i];
        }
    }
    // A type that is not in kFeedbackTypes gets the last segment, so the result is not null and
    // setType can use it directly.
    return m_segments.back();
}

// --- QVFeedbackForm ---

QString QVFeedbackForm::subtitle(const QString& product) {
    return tr("Read by the person who builds %1.").arg(product);
}

QVFeedbackForm::QVFeedbackForm(const QString& product, const QString& screen,
                               QVFooterClient* client, const QUrl& privacyUrl,
                               std::function<void()> close, QWidget* parent)
    : QWidget(parent),
      m_product(product),
      m_screen(screen),
      m_client(client),
      m_closeAction(std::move(close)),
      m_scroll(new QScrollArea),
      m_subtitle(new QLabel(subtitle(product))),
      m_closeButton(new QVSymbolButton(QStringLiteral("xmark"), 13)),
      m_type(new QVTypePicker),
      m_summary(new QLineEdit),
      m_details(new QPlainTextEdit),
      m_chip(new QVScreenshotChip),
      m_remove(new QVUnderlinedButton(tr("Remove"))),
      m_consent(new QVConsentCheck(QVFooterCopy::feedbackConsent(), privacyUrl)),
      m_email(new QLineEdit),
      m_status(new QVStatusLine),
      m_send(QVButton::qvSolid(tr("Send"))),
      m_note(new QLabel(QVFooterCopy::feedbackNote())) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_scroll);
    // The content takes the viewport's width, so its labels wrap to it; the form then scrolls
    // vertically only.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);

    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    // Stacks a caption over its field. The label is kept in m_sectionLabels because restyle has to
    // reach it later, and the returned layout has no owner until the caller adds it to column.
    auto section = [this](const QString& text, QWidget* body, int spacing) {
        auto* label = new QLabel(text);
        label->setTextFormat(Qt::PlainText);
        label->setBuddy(body);
        m_sectionLabels.append(label);
        auto* box = new QVBoxLayout;
        box->setSpacing(spacing);
        box->addWidget(label);
        box->addWidget(body);
        return box;
    };

    // Header: title and subtitle, the close button at the trailing edge.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(new QVDisplay(tr("Send feedback"), std::nullopt, 26));
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_subtitle);
    header->addLayout(titles, 1);
    header->addWidget(m_closeButton, 0, Qt::AlignTop);
    m_closeButton->setAccessibleName(tr("Close"));
    m_closeButton->setToolTip(tr("Close"));
    column->addLayout(header);

    column->addLayout(section(QStringLiteral("What is it about?"), m_type, 8));

    m_summary->setPlaceholderText(tr("One line"));
    m_summary->setAccessibleName(tr("Summary"));
    QVField::apply(m_summary, false);
    column->addLayout(section(QStringLiteral("Summary"), m_summary, 6));

    m_details->setPlaceholderText(tr("What happened, or what would make it better?"));
    m_details->setAccessibleName(tr("Details"));
    // Tab goes to the next control instead of into the text.
    m_details->setTabChangesFocus(true);
    QVField::apply(m_details, false);
    column->addLayout(section(QStringLiteral("Details"), m_details, 6));

    auto* screenshotRow = new QHBoxLayout;
    screenshotRow->setSpacing(10);
    screenshotRow->addWidget(m_chip);
    screenshotRow->addWidget(m_remove);
    screenshotRow->addStretch(1);
    // Hidden until attachScreenshot succeeds, since there is nothing to remove yet.
    m_remove->hide();
    column->addLayout(screenshotRow);

    column->addWidget(m_consent);

    m_email->setPlaceholderText(emailPrompt());
    m_email->setAccessibleName(tr("Email, if you want a reply"));
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoPredictiveText);
    QVField::apply(m_email, false);
    column->addLayout(section(QStringLiteral("Email, if you want a reply"), m_email, 6));

    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(m_status, 1);
    statusRow->addStretch();
    m_send->setSymbol(QStringLiteral("paperplane"));
    statusRow->addWidget(m_send, 0, Qt::AlignVCenter);
    column->addLayout(statusRow);

    m_note->setTextFormat(Qt::PlainText);
    m_note->setWordWrap(true);
    column->addWidget(m_note);
    column->addStretch(1);
    // Comes after the content has its layout, as QScrollArea requires for the content to be sized
    // and shown properly.
    m_scroll->setWidget(content);

    connect(m_closeButton, &QAbstractButton::clicked, this, [this] {
        // The close action may be empty, and calling an empty std::function would throw.
        if (m_closeAction) {
            m_closeAction();
        }
    });
    // Return and the keypad's Enter are separate keys in Qt, so each needs its own shortcut.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto* send = new QShortcut(keys, this);
        // The shortcut works while focus is on the form or inside it, so it also sends from the
        // details field, where a plain Return starts a new line.
        send->setContext(Qt::WidgetWithChildrenShortcut);
        connect(send, &QShortcut::activated, this, &QVFeedbackForm::submit);
    }
    connect(m_summary, &QLineEdit::returnPressed, this, &QVFeedbackForm::submit);
    connect(m_email, &QLineEdit::returnPressed, this, &QVFeedbackForm::submit);
    connect(m_send, &QAbstractButton::clicked, this, &QVFeedbackForm::submit);
    connect(m_chip, &QAbstractButton::clicked, this, &QVFeedbackForm::chooseScreenshot);
    connect(m_remove, &QAbstractButton::clicked, this, &QVFeedbackForm::removeScreenshot);
    connect(m_summary, &QLineEdit::textChanged, this, &QVFeedbackForm::refresh);
    connect(m_email, &QLineEdit::textChanged, this, &QVFeedbackForm::refresh);
    // Text can add or remove lines as well as complete the draft, so the height and the Send
    // button are both brought up to date.
    connect(m_details, &QPlainTextEdit::textChanged, this, [this] {
        fitDetails();
        refresh();
    });
    connect(m_consent, &QVConsentCheck::toggled, this, &QVFeedbackForm::refresh);
    // Giving focus to the form puts the cursor in the summary.
    setFocusProxy(m_summary);
    // Needed once by hand, because none of the signals connected above has fired yet and Send has
    // to start out disabled.
    refresh();
    restyle();
}

QVFeedbackDraft QVFeedbackForm::draft() const {
    // The values are given by position, so their order has to match the members of
    // QVFeedbackDraft.
    return {m_type->type(), m_summary->text(), m_details->toPlainText(), m_email->text(),
            m_screenshot};
}

bool QVFeedbackForm::canSend() const {
    // Consent, no send under way and a complete draft are all needed. A change to one of them must
    // be followed by refresh, or the Send button shows an old answer.
    return m_consent->isChecked() && m_state.kind != QVSendState::Kind::sending &&
           draft().isComplete();
}

bool QVFeedbackForm::attachScreenshot(const QString& path) {
    const std::optional<QByteArray> bytes = readScreenshotFile(path);
    // A file that cannot be taken leaves an earlier screenshot, its name and the chip as they
    // were.
    if (!bytes) {
        return false;
    }
    m_screenshot = *bytes;
    m_screenshotName = QFileInfo(path).fileName();
    m_chip->setName(m_screenshotName);
    m_remove->show();
    return true;
}

// Bytes, name, chip and Remove button change together, mirroring attachScreenshot; changing one
// alone would show a name for a picture that is not sent, or the reverse.
void QVFeedbackForm::removeScreenshot() {
    m_screenshot.clear();
    m_screenshotName.reset();
    m_chip->setName(std::nullopt);
    m_remove->hide();
}

void QVFeedbackForm::chooseScreenshot() {
    // The dialog belongs to the window, not to the form, and open() returns at once, so the form
    // may be gone by the time a file is picked.
    auto* dialog = new QFileDialog(window(), tr("Add a screenshot"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setMimeTypeFilters(
        {QStringLiteral("image/png"), QStringLiteral("image/jpeg"), QStringLiteral("image/webp")});
    // Turns null if the form is destroyed first, and the callback then does nothing.
    QPointer<QVFeedbackForm> self(this);
    // Cancelling does not emit fileSelected, so the current screenshot stays.
    connect(dialog, &QFileDialog::fileSelected, dialog, [self](const QString& path) {
        if (self) {
            self->attachScreenshot(path);
        }
    });
    dialog->open();
}

// Works through the widgets, so their change signals keep m_type, the details height and the Send
// button in step.
void QVFeedbackForm::clearDraft() {
    m_type->setType(QVFeedbackType::feedback);
    m_summary->clear();
    m_details->clear();
    m_email->clear();
    // Consent covers one report; the next one needs a fresh tick.
    m_consent->setChecked(false);
    removeScreenshot();
}

void QVFeedbackForm::submit() {
    // The keyboard routes do not pass through the Send button, so its disabled state does not stop
    // them. This test does, and it also rejects a second send while the first is running.
    if (!canSend() || !m_client) {
        return;
    }
    // A copy taken before sending, so edits made while the request runs do not change what is
    // reported.
    const QVFeedbackDraft report = draft();
    const bool consent = m_consent->isChecked();
    // Set before the call, so that a callback arriving during it is not overwritten by the sending
    // state.
    setState(QVSendState::sending());
    QPointer<QVFeedbackForm> self(this);
    const QString product = m_product;
    m_client->sendFeedback(report, m_screen, m_product, consent,
                           [self, product](QVFooterOutcome outcome) {
                               // The reply can come after the form has been closed and destroyed.
                               if (!self) {
                                   return;
                               }
                               if (outcome.isSent()) {
                                   // Clearing happens while the state is still sending, so Send
                                   // stays disabled throughout; setState then finds an unticked
                                   // consent box and keeps it so.
                                   self->clearDraft();
                                   self->setState(
                                       QVSendState::done(QVFooterCopy::feedbackSent(product)));
                               } else if (outcome.isPreview()) {
                                   self->setState(QVSendState::done(QVFooterCopy::preview()));
                               } else {
                                   // The draft and the consent are left alone, so the user can try
                                   // again: setState refreshes Send, which is enabled if the draft
                                   // is still complete.
                                   self->setState(
                                       QVSendState::done(QVFooterCopy::failure(outcome.error)));
                               }
                           });
}

void QVFeedbackForm::setState(const QVSendState& state) {
    // Has to be stored before refresh, because canSend reads m_state.
    m_state = state;
    m_status->setState(state);
    refresh();
}

void QVFeedbackForm::refresh() {
    m_send->setEnabled(canSend());
}

void QVFeedbackForm::fitDetails() {
    // Four to ten lines, growing with the text.
    const QFontMetricsF metrics(m_details->font());
    int lines = 0;
    for (QTextBlock block = m_details->document()->begin(); block.isValid();
         block = block.next()) {
        // Counts wrapped lines, not paragraphs. A block not laid out yet reports 0 lines and
        // counts as 1, so blocks of 1, 3 and 0 lines make 1 + 3 + 1 = 5.
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    // An empty field keeps room for 4 lines, and a text of 12 lines gets 10 and scrolls inside the
    // field.
    lines = std::clamp(lines, 4, 10);
    // Padding and frame occur at the top and the bottom, hence twice each; the document's own
    // margin is added the same way below.
    const int frame = static_cast<int>(2 * QVField::kVerticalPadding + 2 * m_details->frameWidth());
    m_details->setFixedHeight(static_cast<int>(std::ceil(lines * metrics.lineSpacing())) + frame +
                              static_cast<int>(2 * m_details->document()->documentMargin()));
}

bool QVFeedbackForm::event(QEvent* event) {
    if (qvIsThemeEvent(event)) {
        restyle();
    }
    return QWidget::event(event);
}

void QVFeedbackForm::restyle() {
    const QVPalette& palette = QVTheme::paletteOf(this);
    qvSetTextLook(m_subtitle, QVFonts::font(palette.sansFont, 14, std::nullopt, false),
            palette.mutedForeground);
    for (QLabel* label : m_sectionLabels) {
        qvSetTextLook(label, QVFonts::font(palette.sansFont, 12, QVFontWeight::medium, false),
                palette.mutedForeground);
    }
    qvSetTextLook(m_note, QVFonts::font(palette.sansFont, 11, std::nullopt, false),
            palette.mutedForeground);
    // The height was worked out from the field's font, so it is worked out again when the theme
    // may have changed it.
    fitDetails();
    update();
}

void QVFeedbackForm::keyPressEvent(QKeyEvent* event) {
    // Escape reaches the form from any field that does not use it itself.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Clicking the button sends Escape down the same path as a mouse click, including the test
        // for an empty close action.
        m_closeButton->click();
        // Returning without the base class leaves the event accepted, so Escape does not go on to
        // a parent, which might close as well.
        return;
    }
    QWidget::keyPressEvent(event);
}

void QVFeedbackForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QVTheme::paletteOf(this).card);
}

}  // namespace quovary
