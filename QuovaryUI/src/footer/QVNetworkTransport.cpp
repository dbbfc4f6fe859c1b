// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVNetworkTransport.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <memory>

namespace quovary {

// Carries requests over Qt's network stack and answers through a callback. send() refuses
// addresses that isAllowed() rejects, gathers the body chunk by chunk up to the request's limit,
// and builds a QVHTTPReply when the reply finishes. The handlers share one Pending record, which
// lives as long as they do.
QVNetworkTransport::QVNetworkTransport(QObject* parent)
    : QObject(parent), m_manager(new QNetworkAccessManager(this)) {
    // Redirects are checked one by one against the allowed addresses.
    m_manager->setRedirectPolicy(QNetworkRequest::UserVerifiedRedirectPolicy);
    // The manager deletes finished replies itself, so the handlers below don't have to.
    m_manager->setAutoDeleteReplies(true);
}

void QVNetworkTransport::send(const QVHTTPRequest& request, std::function<void(QVHTTPReply)> done) {
    if (!QVHTTPTransport::isAllowed(request.url)) {
        // Queued so that done runs after send() has returned, as with a network answer.
        QMetaObject::invokeMethod(
            this,
            [done = std::move(done)] {
                done(QVHTTPReply{QStringLiteral("address not allowed"), false, 0, {}});
            },
            Qt::QueuedConnection);
        return;
    }
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers) {
        networkRequest.setRawHeader(name, value);
    }
    networkRequest.setTransferTimeout(request.timeoutMs);
    // Requests neither send stored cookies nor save new ones, and the cache is bypassed both ways.
    networkRequest.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                                QNetworkRequest::Manual);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                QNetworkRequest::AlwaysNetwork);
    networkRequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    QNetworkReply* reply =
        m_manager->sendCustomRequest(networkRequest, request.method, request.body);
    struct Pending {
        QByteArray body;
        bool tooLong = false;
    };
    auto pending = std::make_shared<Pending>();
    const qsizetype limit = request.maxBody;
    connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& target) {
        if (QVHTTPTransport::isAllowed(target)) {
            emit reply->redirectAllowed();
        } else {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, reply, [reply, pending, limit] {
        const QByteArray chunk = reply->readAll();
        if (pending->tooLong) {
            return;
        }
        // Checked before appending, so the stored body stays within the limit: with a limit of 10,
        // 8 bytes held and 3 arriving make 11, and the request is aborted. With a limit of 0 the
        // data is dropped without an abort, so the status still comes through.
        if (pending->body.size() + chunk.size() > limit) {
            if (limit > 0) {
                // Set before abort(), which can emit finished before it returns; that handler
                // reads the flag.
                pending->tooLong = true;
                reply->abort();
            }
            return;
        }
        pending->body += chunk;
    });
    connect(reply, &QNetworkReply::finished, reply, [reply, pending, done = std::move(done)] {
        QVHTTPReply result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (pending->tooLong) {
            result.error = QStringLiteral("answer too long");
        } else if (status.isValid()) {
            result.isHTTP = true;
            result.status = status.toInt();
            result.body = pending->body;
        } else {
            result.error = reply->errorString();
            // Callers recognise a failure by a non-empty error, so it must not stay blank.
            if (result.error.isEmpty()) {
                result.error = QStringLiteral("no answer");
            }
        }
        done(result);
    });
}

}  // namespace quovary
