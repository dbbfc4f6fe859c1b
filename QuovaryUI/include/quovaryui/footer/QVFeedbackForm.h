// SPDX-License-Identifier: MIT
// The feedback form: what it is about, a summary, details, a screenshot, a
// consent, an address for a reply, and a send to the footer's client.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>

#include "quovaryui/footer/QVFooterTypes.h"
#include "quovaryui/footer/QVSendState.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;

namespace quovary {

class QVButton;
class QVConsentCheck;
class QVFooterClient;

// The screenshot control: a photo symbol and the attached file's name, or
// "Add a screenshot", on one line (a long name is elided in the middle), in
// a 34-point capsule on the background colour with a border. As wide as its
// content. GUI thread.
class QVScreenshotChip : public QAbstractButton {
    Q_OBJECT

public:
    explicit QVScreenshotChip(QWidget* parent = nullptr);

    const std::optional<QString>& name() const { return m_name; }
    void setName(const std::optional<QString>& name);
    // The text drawn: the name, or "Add a screenshot".
    QString caption() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    bool event(QEvent* event) override;

private:
    std::optional<QString> m_name;
};

// A row of mutually exclusive segments, one per feedback type, titled "What
// is it about?" for screen readers. Arrow keys move the choice; each segment
// is reachable with Tab. GUI thread.
class QVTypePicker : public QWidget {
    Q_OBJECT

public:
    explicit QVTypePicker(QWidget* parent = nullptr);

    QVFeedbackType type() const { return m_type; }
    void setType(QVFeedbackType type);
    QAbstractButton* segment(QVFeedbackType type) const;

signals:
    void typeChanged(QVFeedbackType type);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVFeedbackType m_type = QVFeedbackType::feedback;
    std::array<QAbstractButton*, 3> m_segments{};
};

// The feedback sheet's content. Send (its button, Return in a one-line field,
// or Ctrl+Return anywhere) works with consent, a complete draft and no send
// under way; Escape and the close button call `close`. A sent report clears
// the draft, the consent and the screenshot; a preview or a failure keeps
// them; the status line says which. The form never closes itself. A send
// outlives the form: its outcome is dropped when the form is gone. The
// client is not owned. GUI thread.
class QVFeedbackForm : public QWidget {
    Q_OBJECT

public:
    QVFeedbackForm(const QString& product, const QString& screen, QVFooterClient* client,
                   const QUrl& privacyUrl, std::function<void()> close,
                   QWidget* parent = nullptr);

    // "Read by the person who builds <product>."
    static QString subtitle(const QString& product);
    // The prompt of the e-mail field (an address reserved for examples).
    static QString emailPrompt() { return QStringLiteral("you@example.com"); }

    // The draft as the fields hold it now.
    QVFeedbackDraft draft() const;
    bool canSend() const;
    const QVSendState& state() const { return m_state; }
    // The attached file's name; present exactly while a file is attached (an
    // empty file included).
    const std::optional<QString>& screenshotName() const { return m_screenshotName; }

    // Reads `path` whole and attaches it, replacing an earlier screenshot.
    // A file that cannot be read, is not a regular file or is larger than
    // kScreenshotLimit changes nothing; false then.
    bool attachScreenshot(const QString& path);
    void removeScreenshot();
    // Opens the file dialog (PNG, JPEG or WebP) window-modally; a chosen file
    // is attached, a cancelled dialog changes nothing.
    void chooseScreenshot();
    // Runs the send (what the button and Return do).
    void submit();

    QVTypePicker* typePicker() const { return m_type; }
    QLineEdit* summaryField() const { return m_summary; }
    QPlainTextEdit* detailsField() const { return m_details; }
    QLineEdit* emailField() const { return m_email; }
    QVScreenshotChip* screenshotChip() const { return m_chip; }
    QAbstractButton* removeButton() const { return m_remove; }
    QVConsentCheck* consentCheck() const { return m_consent; }
    QVButton* sendButton() const { return m_send; }
    QAbstractButton* closeButton() const { return m_closeButton; }
    QVStatusLine* statusLine() const { return m_status; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setState(const QVSendState& state);
    void refresh();
    void restyle();
    void fitDetails();
    void clearDraft();

    QString m_product;
    QString m_screen;
    QPointer<QVFooterClient> m_client;
    std::function<void()> m_closeAction;
    QScrollArea* m_scroll;
    QLabel* m_subtitle;
    QList<QLabel*> m_sectionLabels;
    QAbstractButton* m_closeButton;
    QVTypePicker* m_type;
    QLineEdit* m_summary;
    QPlainTextEdit* m_details;
    QVScreenshotChip* m_chip;
    QAbstractButton* m_remove;
    QVConsentCheck* m_consent;
    QLineEdit* m_email;
    QVStatusLine* m_status;
    QVButton* m_send;
    QLabel* m_note;
    QByteArray m_screenshot;
    std::optional<QString> m_screenshotName;
    QVSendState m_state;
};

}  // namespace quovary
