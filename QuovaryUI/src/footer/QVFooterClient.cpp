// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVFooterClient.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUuid>

#include "quovaryui/footer/QVFooterSettings.h"

namespace quovary {
namespace {

// Sends subscriptions and feedback to the service and reports the outcome through a callback.
// subscribe() and sendFeedback() check consent and input first, then withKey() obtains a project
// key from the constructor, from an earlier lookup or from a new lookup by catalog id. With a key
// the request is built and passed to the transport; without one the outcome is a preview and
// nothing is sent. Sends that arrive during a lookup wait in m_waiters and share its answer.
bool isSpaceOrTab(QChar c) {
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// `api` with `path` appended as path components after any base path.
QUrl appendPath(const QUrl& api, const QString& path) {
    QUrl url = api;
    QString base = url.path();
    // Trailing slashes are removed first, so a base path of "/base/" and one of "/base" both give
    // "/base/v1/feedback".
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    url.setPath(base + u'/' + path);
    return url;
}

QVHTTPRequest postRequest(const QUrl& url, const QByteArray& contentType, const QString& key,
                          const QByteArray& body) {
    QVHTTPRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", contentType}, {"X-Project-Key", key.toUtf8()}};
    request.body = body;
    return request;
}

QVFooterError errorOf(QVFooterError::Kind kind, int status = 0, const QString& message = {}) {
    return QVFooterError{kind, status, message};
}

}  // namespace

QVFooterClient::QVFooterClient(const std::optional<QString>& projectKey,
                               const std::optional<QString>& catalogId, QVHTTPTransport* transport,
                               const QString& appIdentifier, const QString& clientVersion,
                               QObject* parent)
    : QObject(parent),
      m_projectKey(trimmedOption(projectKey)),
      m_catalogId(trimmedOption(catalogId)),
      m_transport(transport),
      m_appIdentifier(appIdentifier),
      m_clientVersion(clientVersion),
      m_api(footer::api()) {
    // The key becomes a header value, where a line break or other control character has no place.
    // Such a key counts as absent, so the client falls back to the catalog lookup or to a preview.
    if (m_projectKey && hasControl(*m_projectKey)) {
        m_projectKey.reset();
    }
}

// Strips tabs and space separators from both ends and turns blank text into no value. Line breaks
// are not stripped, so a key ending in one is still caught by hasControl().
std::optional<QString> QVFooterClient::trimmedOption(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    qsizetype begin = 0;
    qsizetype end = text->size();
    while (begin < end && isSpaceOrTab(text->at(begin))) {
        ++begin;
    }
    while (end > begin && isSpaceOrTab(text->at(end - 1))) {
        --end;
    }
    if (begin == end) {
        return std::nullopt;
    }
    return text->mid(begin, end - begin);
}

bool QVFooterClient::hasControl(const QString& text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.category() == QChar::Other_Control; });
}

bool QVFooterClient::isEmail(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+\\z"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    // The length limit counts graphemes, not UTF-16 units.
    return graphemeCount(text) <= 254 && pattern.match(text).hasMatch();
}

std::optional<QVHTTPRequest> QVFooterClient::captureConfigRequest(const QUrl& api,
                                                                  const QString& catalogId) {
    // Encodes the id as one path segment. Letters, digits and - . _ ~ stay, other characters
    // become the percent-encoded bytes of their UTF-8 form, so "a/b" becomes "a%2Fb" and adds no
    // path level.
    QString encoded;
    for (char32_t c : catalogId.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U'-' || c == U'.' || c == U'_' || c == U'~') {
            encoded += QString::fromUcs4(&c, 1);
        } else {
            for (const char byte : QString::fromUcs4(&c, 1).toUtf8()) {
                encoded += QStringLiteral("%%1")
                               .arg(static_cast<unsigned char>(byte), 2, 16, QLatin1Char('0'))
                               .toUpper();
            }
        }
    }
    // The leading slash makes this path replace any base path in the api address, unlike
    // appendPath(), which keeps it.
    const QUrl url = api.resolved(QUrl(QStringLiteral("/v1/capture-config/") + encoded));
    if (!url.isValid() || url.isRelative()) {
        return std::nullopt;
    }
    QVHTTPRequest request;
    request.url = url;
    // Caps the answer size; QVNetworkTransport gives up on a longer body.
    request.maxBody = kLookupLimit;
    return request;
}

QVHTTPRequest QVFooterClient::subscriptionRequest(const QUrl& api, const QString& key,
                                                  const QString& email, QVCapture kind) {
    // Consent can be a constant here because subscribe() returns early without it.
    const QJsonObject body{{QStringLiteral("consent"), true},
                           {QStringLiteral("email"), email},
                           {QStringLiteral("kind"), rawValue(kind)},
                           {QStringLiteral("source"), QStringLiteral("app")}};
    return postRequest(appendPath(api, QStringLiteral("v1/subscriptions")), "application/json", key,
                       QJsonDocument(body).toJson(QJsonDocument::Compact));
}

QVHTTPRequest QVFooterClient::feedbackRequest(const QUrl& api, const QString& key,
                                              const QVFeedbackDraft& draft, const QString& pageURL,
                                              const QString& pageTitle,
                                              const QString& clientVersion,
                                              const QString& boundary) {
    QJsonObject feedback{{QStringLiteral("client_version"), clientVersion},
                         {QStringLiteral("description"), draft.description.trimmed()},
                         {QStringLiteral("page"), QJsonObject{{QStringLiteral("title"), pageTitle},
                                                              {QStringLiteral("url"), pageURL}}},
                         {QStringLiteral("source"), QStringLiteral("app")},
                         {QStringLiteral("title"), draft.title.trimmed()},
                         {QStringLiteral("type"), rawValue(draft.type)}};
    // The address is optional, and the field is left out of the JSON rather than sent empty.
    const QString email = draft.email.trimmed();
    if (!email.isEmpty()) {
        feedback.insert(QStringLiteral("submitter_email"), email);
    }
    const QByteArray b = boundary.toUtf8();
    // Multipart bodies need CRLF line ends, a blank line between part headers and content, and
    // "--" before each boundary. The boundary here must equal the one in the Content-Type header
    // below, or the receiver can't split the parts.
    QByteArray body = "--" + b + "\r\nContent-Disposition: form-data; name=\"feedback\"\r\n\r\n" +
                      QJsonDocument(feedback).toJson(QJsonDocument::Compact) + "\r\n";
    if (!draft.screenshot.isEmpty()) {
        const auto [extension, mediaType] = imageType(draft.screenshot);
        body += "--" + b +
                "\r\nContent-Disposition: form-data; name=\"screenshot\"; filename=\"screenshot." +
                extension.toUtf8() + "\"\r\nContent-Type: " + mediaType.toUtf8() + "\r\n\r\n" +
                draft.screenshot + "\r\n";
    }
    // The "--" after the boundary marks the end of the whole body.
    body += "--" + b + "--\r\n";
    return postRequest(appendPath(api, QStringLiteral("v1/feedback")),
                       "multipart/form-data; boundary=" + b, key, body);
}

QString QVFooterClient::pageURL(const QString& app, const QString& screen) {
    QString host;
    for (char32_t c : app.toUcs4()) {
        if (QChar::isLetterOrNumber(c) || c == U'-' || c == U'.' || c == U'_') {
            host += QString::fromUcs4(&c, 1);
        }
    }
    host = host.toLower();
    if (host.isEmpty()) {
        host = QStringLiteral("app");
    }
    // Cuts at whichever of ? and # comes first; without either, the full length stays.
    qsizetype cut = screen.size();
    for (const QChar stop : {u'?', u'#'}) {
        const qsizetype at = screen.indexOf(stop);
        if (at >= 0) {
            cut = std::min(cut, at);
        }
    }
    QString kept;
    for (const QChar c : screen.left(cut)) {
        const char16_t u = c.unicode();
        // The path keeps ASCII only, while the host above also keeps letters and digits of other
        // scripts.
        if (u < 128 && (c.isLetterOrNumber() || u == u'-' || u == u'.' || u == u'_' || u == u'/')) {
            kept += c;
        }
    }
    QStringList pieces;
    for (const QString& piece : kept.split(u'/', Qt::SkipEmptyParts)) {
        // Tested after the filtering, since removing characters can itself leave a piece of "." or
        // "..".
        if (piece != QLatin1String(".") && piece != QLatin1String("..")) {
            pieces << piece;
        }
    }
    return QStringLiteral("app://") + host + u'/' + pieces.join(u'/');
}

// Picks file extension and media type from the leading bytes, not from a file name. Data that is
// neither JPEG nor WebP is labelled PNG without a check.
QPair<QString, QString> QVFooterClient::imageType(const QByteArray& bytes) {
    if (bytes.startsWith("\xFF\xD8\xFF")) {
        return {QStringLiteral("jpg"), QStringLiteral("image/jpeg")};
    }
    // WebP is a RIFF container: "RIFF", four bytes of length, then "WEBP" at offset 8, hence the
    // minimum of 12 bytes.
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP") {
        return {QStringLiteral("webp"), QStringLiteral("image/webp")};
    }
    return {QStringLiteral("png"), QStringLiteral("image/png")};
}

// Queues the callback on the event loop, so a refused call reports after subscribe() or
// sendFeedback() has returned. With this as context, the callback is dropped if the client is
// destroyed first.
void QVFooterClient::deliver(Done done, QVFooterOutcome outcome) {
    QMetaObject::invokeMethod(
        this, [done = std::move(done), outcome = std::move(outcome)] { done(outcome); },
        Qt::QueuedConnection);
}

void QVFooterClient::projectKeyForSend(KeyDone done) {
    // No lookup is needed with a given key or a key found earlier, and none is possible without a
    // catalog id. In that last case the key passed on is empty and failed is false, which leads to
    // a preview.
    if (m_projectKey || !m_catalogId || m_foundKey) {
        const std::optional<QString> key = m_projectKey ? m_projectKey : m_foundKey;
        QMetaObject::invokeMethod(
            this, [done = std::move(done), key] { done(key, false); }, Qt::QueuedConnection);
        return;
    }
    // The waiter is stored before the lookup starts, so finishLookup() finds it even if the
    // transport answers at once. Later callers join the list while the lookup runs.
    m_waiters.push_back(std::move(done));
    if (!m_lookupRunning) {
        startLookup();
    }
}

void QVFooterClient::startLookup() {
    const auto request = captureConfigRequest(m_api, *m_catalogId);
    if (!request) {
        // Queued so that the waiters are not called from inside projectKeyForSend().
        QMetaObject::invokeMethod(
            this, [this] { finishLookup(std::nullopt, false); }, Qt::QueuedConnection);
        m_lookupRunning = true;
        return;
    }
    m_lookupRunning = true;
    // The transport may answer after the client is gone; the guarded pointer then reads null and
    // the reply is ignored.
    QPointer<QVFooterClient> self(this);
    m_transport->send(*request, [self](QVHTTPReply reply) {
        if (!self) {
            return;
        }
        if (!reply.error.isEmpty() || !reply.isHTTP) {
            self->finishLookup(std::nullopt, true);
            return;
        }
        // An unknown catalog id is a definite answer, not a failure, so the waiters get a preview.
        // Other statuses outside 200 to 299 count as failed and surface as unreachable.
        if (reply.status == 404) {
            self->finishLookup(std::nullopt, false);
            return;
        }
        if (reply.status < 200 || reply.status > 299) {
            self->finishLookup(std::nullopt, true);
            return;
        }
        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
        if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
            self->finishLookup(std::nullopt, true);
            return;
        }
        const QJsonValue key = document.object().value(QStringLiteral("api_key"));
        // A well-formed answer without a usable key is treated like a 404.
        if (!key.isString() || key.toString().isEmpty()) {
            self->finishLookup(std::nullopt, false);
            return;
        }
        // The same rule as for a key given to the constructor, since this one ends up in the same
        // header.
        if (hasControl(key.toString())) {
            self->finishLookup(std::nullopt, true);
            return;
        }
        self->finishLookup(key.toString(), false);
    });
}

// Ends the lookup and answers the waiters. A found key is kept for later sends; after a failure or
// an empty answer nothing is stored, so the next send looks it up again.
void QVFooterClient::finishLookup(std::optional<QString> key, bool failed) {
    m_lookupRunning = false;
    if (key) {
        m_foundKey = key;
    }
    std::vector<KeyDone> waiters;
    // The list is swapped out before the calls because a waiter may start another send, which
    // could add to m_waiters during the loop.
    waiters.swap(m_waiters);
    for (auto& waiter : waiters) {
        waiter(key, failed);
    }
}

// Sends a finished request and turns the reply into one outcome. A transport error is tested
// first, since its status means nothing; an answer that isn't HTTP is reported as an http error
// with status 0.
void QVFooterClient::sendWithKey(const QVHTTPRequest& request, Done done) {
    QPointer<QVFooterClient> self(this);
    m_transport->send(request, [self, done = std::move(done)](QVHTTPReply reply) {
        if (!self) {
            return;
        }
        QVFooterOutcome outcome;
        if (!reply.error.isEmpty()) {
            outcome.error = errorOf(QVFooterError::Kind::transport, 0, reply.error);
        } else if (!reply.isHTTP) {
            outcome.error = errorOf(QVFooterError::Kind::http, 0);
        } else if (reply.status >= 200 && reply.status <= 299) {
            outcome.result = QVFooterResult::sent;
        } else {
            outcome.error = errorOf(QVFooterError::Kind::http, reply.status);
        }
        done(outcome);
    });
}

namespace {

// Resolves the key, then builds and sends with it; shared by both sends.
template <typename Build>
void withKey(QVFooterClient* client, QVFooterClient::Done done, Build build,
             const std::function<void(const QVHTTPRequest&, QVFooterClient::Done)>& send) {
    QPointer<QVFooterClient> self(client);
    client->projectKeyForSend(
        [self, done = std::move(done), build, send](std::optional<QString> key, bool failed) {
            if (!self) {
                return;
            }
            // The order matters: a failed lookup also has no key, and would pass for a preview if
            // the key were tested first. The request is built last, once the key is known.
            if (failed) {
                done(QVFooterOutcome{std::nullopt, errorOf(QVFooterError::Kind::unreachable)});
            } else if (!key) {
                done(QVFooterOutcome{QVFooterResult::preview, {}});
            } else {
                send(build(*key), done);
            }
        });
}

}  // namespace

void QVFooterClient::subscribe(const QString& email, QVCapture kind, bool consent, Done done) {
    if (!consent) {
        deliver(std::move(done), {std::nullopt, errorOf(QVFooterError::Kind::consentRequired)});
        return;
    }
    // The trimmed address is both the one checked and the one sent.
    const QString address = email.trimmed();
    if (kind == QVCapture::off || !isEmail(address)) {
        deliver(std::move(done), {std::nullopt, errorOf(QVFooterError::Kind::invalidInput)});
        return;
    }
    // Copied into the build step, which may run much later, after the lookup.
    const QUrl api = m_api;
    withKey(
        this, std::move(done),
        [api, address, kind](const QString& key) {
            return subscriptionRequest(api, key, address, kind);
        },
        [this](const QVHTTPRequest& request, Done d) { sendWithKey(request, std::move(d)); });
}

void QVFooterClient::sendFeedback(const QVFeedbackDraft& draft, const QString& screen,
                                  const QString& title, bool consent, Done done) {
    if (!consent) {
        deliver(std::move(done), {std::nullopt, errorOf(QVFooterError::Kind::consentRequired)});
        return;
    }
    if (!draft.isComplete()) {
        deliver(std::move(done), {std::nullopt, errorOf(QVFooterError::Kind::invalidInput)});
        return;
    }
    const QUrl api = m_api;
    // The page address and the draft are captured now, so what is sent reflects the moment of the
    // call even if a lookup delays it.
    const QString page = pageURL(m_appIdentifier, screen);
    const QString version = m_clientVersion;
    withKey(
        this, std::move(done),
        [api, draft, page, title, version](const QString& key) {
            // A fresh random boundary for each request, so that it is very unlikely to occur
            // inside the screenshot bytes.
            const QString boundary = QStringLiteral("qv-") +
                                     QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            return feedbackRequest(api, key, draft, page, title, version, boundary);
        },
        [this](const QVHTTPRequest& request, Done d) { sendWithKey(request, std::move(d)); });
}

}  // namespace quovary
