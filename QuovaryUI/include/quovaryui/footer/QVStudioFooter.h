// SPDX-License-Identifier: MIT
// The studio footer: sign-up, the product with its feedback sheet, ask-AI,
// and the strip of the maker's other products.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "quovaryui/footer/QVFooterTypes.h"


class QLabel;

namespace quovary {

class QVButton;
class QVFeedbackForm;
class QVFooterClient;
class QVHTTPTransport;
class QVSubscribeCard;

// One product of the maker: its name (shown verbatim) and web address.
struct QVStudioLink {
    QString label;
    QUrl url;

    // The maker's other products; built once.
    static const std::vector<QVStudioLink>& studio();
    // The page listing all of the maker's projects.
    static QUrl allProjects();

    // Every link of `links` whose label is not `product` ignoring case, in
    // order. Pure.
    static std::vector<QVStudioLink> siblings(const QString& product,
                                              const std::vector<QVStudioLink>& links);
    // `url` with the query item "ref" = `ref` last, any earlier item named
    // exactly "ref" removed and the others kept in order (as written). The
    // value is not trimmed; everything but letters, digits and "-._~" is
    // percent-encoded. Absent or empty `ref`, or an address that is not
    // valid: `url` unchanged. Pure.
    QUrl referred(const std::optional<QString>& ref) const;

    bool operator==(const QVStudioLink&) const = default;
};

// A link of the strip: its label (and an optional symbol after it) in the
// palette's foreground; Return, Space or a click opens it. GUI thread.
class QVStripLink : public QAbstractButton {
    Q_OBJECT

public:
    QVStripLink(const QString& text, const QUrl& target, const QString& symbol = {},
                QWidget* parent = nullptr);
    const QUrl& target() const { return m_target; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QUrl m_target;
    QString m_symbol;
};

// "From the studio", one link per sibling of `product` (each referred by
// `ref`) and "All projects" (never referred), wrapping in a QVFlow with
// spacing 18 and line spacing 8, in the palette's sans font at 14 points,
// medium. Links open through `opener` (QDesktopServices by default). GUI
// thread.
class QVStudioStrip : public QWidget {
    Q_OBJECT

public:
    QVStudioStrip(const QString& product, const std::vector<QVStudioLink>& studio,
                  const std::optional<QString>& ref, QWidget* parent = nullptr);

    // The strip's links in order ("All projects" last).
    QList<QVStripLink*> links() const { return m_links; }
    void setOpener(std::function<void(const QUrl&)> opener) { m_opener = std::move(opener); }

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    QLabel* m_lead;
    QList<QVStripLink*> m_links;
    std::function<void(const QUrl&)> m_opener;
};

// The footer a product puts at the foot of its page. It creates one client
// and keeps it while it lives; the sign-up card and every feedback sheet use
// that client. "Send feedback" opens the form in a window-modal sheet 500
// points wide, themed with the footer's palette; the form's close action
// closes it. GUI thread; the transport is not owned.
class QVStudioFooter : public QWidget {
    Q_OBJECT

public:
    struct Setup {
        QString product;
        QString url;  // the product's address as text (ask-AI only)
        std::optional<QString> summary;
        QUrl privacyUrl;
        std::optional<QString> projectKey;
        std::optional<QString> catalogId;  // untrimmed; also the strip's "ref"
        QVCapture capture = QVCapture::newsletter;
        std::vector<QVStudioLink> studio;
        std::optional<QString> legal;
        QString screen;
    };

    QVStudioFooter(const Setup& setup, QVHTTPTransport* transport, QWidget* parent = nullptr);
    // Closes an open feedback sheet: it cannot outlive the client it uses.
    ~QVStudioFooter() override;

    // The client's application identifier: the application's desktop file
    // name, else its name, else "app".
    static QString appIdentifier();
    // The application's version, or "unknown".
    static QString clientVersion();

    QVFooterClient* client() const { return m_client; }
    QVSubscribeCard* subscribeCard() const { return m_subscribe; }
    QVButton* feedbackButton() const { return m_feedback; }
    QVStudioStrip* strip() const { return m_strip; }
    // The open feedback sheet, null while none is shown.
    QDialog* feedbackSheet() const { return m_sheet; }
    QVFeedbackForm* feedbackForm() const;
    bool showsFeedback() const { return !m_sheet.isNull(); }
    void openFeedback();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void restyle();

    Setup m_setup;
    QVFooterClient* m_client;
    QVSubscribeCard* m_subscribe = nullptr;
    QLabel* m_name;
    QLabel* m_summary = nullptr;
    QVButton* m_feedback;
    QVStudioStrip* m_strip;
    QLabel* m_legal = nullptr;
    QWidget* m_rule;
    QPointer<QDialog> m_sheet;
};

}  // namespace quovary
