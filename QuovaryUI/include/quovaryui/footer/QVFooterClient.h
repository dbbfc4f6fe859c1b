// SPDX-License-Identifier: MIT
// The client of the maker's feedback and subscription web service.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <vector>

#include "quovaryui/footer/QVFooterTypes.h"
#include "quovaryui/footer/QVHTTPTransport.h"

namespace quovary {

// Signs addresses up and sends feedback reports, each carrying the product's
// key in X-Project-Key. The key is given, or looked up once by catalogue id
// (one lookup at a time however many sends wait on it; a found key is kept,
// a missing or failed one is looked up again at the next send). Without any
// key nothing is sent and the outcome is `preview`.
//
// A given key is trimmed of spaces and tabs only; one holding any control
// character counts as absent. A looked-up key holding a control character
// fails the lookup. Keys go into a header unchanged, so a line break could
// never add one.
//
// GUI thread. The transport is not owned and must outlive the client.
// Callbacks run later (never inside the call) on the GUI thread, and not at
// all once the client is gone.
class QVFooterClient : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(QVFooterOutcome)>;

    QVFooterClient(const std::optional<QString>& projectKey,
                   const std::optional<QString>& catalogId, QVHTTPTransport* transport,
                   const QString& appIdentifier, const QString& clientVersion,
                   QObject* parent = nullptr);

    const QString& appIdentifier() const { return m_appIdentifier; }
    const QString& clientVersion() const { return m_clientVersion; }
    // The base address requests are formed from (footer::api() by default).
    void setApi(const QUrl& api) { m_api = api; }
    const QUrl& api() const { return m_api; }

    // Consent false: consentRequired. Kind off or a bad address (after
    // trimming): invalidInput. Then the key, then one POST.
    void subscribe(const QString& email, QVCapture kind, bool consent, Done done);
    // Consent false: consentRequired; an incomplete draft: invalidInput. The
    // page address is made of the app identifier and `screen`; `title` is the
    // page title sent along.
    void sendFeedback(const QVFeedbackDraft& draft, const QString& screen, const QString& title,
                      bool consent, Done done);
    // The key to send with: absent when there is none; fails with unreachable
    // when the lookup fails.
    void projectKeyForSend(std::function<void(std::optional<QString>, bool failed)> done);

    // --- pure rules, any thread ---
    // At most 254 characters, "^[^\s@]+@[^\s@]+\.[^\s@]+$" (Unicode spaces).
    static bool isEmail(const QString& text);
    // Trimmed of spaces and tabs; absent when empty.
    static std::optional<QString> trimmedOption(const std::optional<QString>& text);
    static bool hasControl(const QString& text);
    static std::optional<QVHTTPRequest> captureConfigRequest(const QUrl& api,
                                                             const QString& catalogId);
    static QVHTTPRequest subscriptionRequest(const QUrl& api, const QString& key,
                                             const QString& email, QVCapture kind);
    static QVHTTPRequest feedbackRequest(const QUrl& api, const QString& key,
                                         const QVFeedbackDraft& draft, const QString& pageURL,
                                         const QString& pageTitle, const QString& clientVersion,
                                         const QString& boundary);
    // "app://host/path" from the app identifier and the screen (see the
    // header of the source for the exact rule).
    static QString pageURL(const QString& app, const QString& screen);
    // ("jpg","image/jpeg"), ("webp","image/webp") or ("png","image/png").
    static QPair<QString, QString> imageType(const QByteArray& bytes);
    // Longest body a key lookup reads.
    static constexpr qsizetype kLookupLimit = 64 * 1024;

private:
    using KeyDone = std::function<void(std::optional<QString>, bool failed)>;
    void startLookup();
    void finishLookup(std::optional<QString> key, bool failed);
    void sendWithKey(const QVHTTPRequest& request, Done done);
    void deliver(Done done, QVFooterOutcome outcome);

    std::optional<QString> m_projectKey;
    std::optional<QString> m_catalogId;
    QVHTTPTransport* m_transport;
    QString m_appIdentifier;
    QString m_clientVersion;
    QUrl m_api;
    std::optional<QString> m_foundKey;
    bool m_lookupRunning = false;
    std::vector<KeyDone> m_waiters;
};

}  // namespace quovary
