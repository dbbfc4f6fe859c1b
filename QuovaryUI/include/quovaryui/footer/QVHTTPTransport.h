// SPDX-License-Identifier: MIT
// How the footer client sends a request: one asynchronous operation, so that
// tests and previews can put another transport in place of the network.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <functional>

namespace quovary {

// One request. `maxBody` is how many bytes of the answer's body the caller
// wants: 0 discards the body; a longer body fails the request.
struct QVHTTPRequest {
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;  // in the order they are sent
    QByteArray body;
    int timeoutMs = 60000;
    qsizetype maxBody = 0;

    QByteArray header(const QByteArray& name) const;
};

// The outcome of one request. `error` is empty when an answer arrived; then
// `isHTTP` and `status` describe it and `body` holds at most `maxBody` bytes.
struct QVHTTPReply {
    QString error;
    bool isHTTP = false;
    int status = 0;
    QByteArray body;
};

class QVHTTPTransport {
public:
    virtual ~QVHTTPTransport() = default;

    // Sends `request` and calls `done` exactly once, later, on the thread
    // that called send (never from inside send). GUI thread.
    virtual void send(const QVHTTPRequest& request, std::function<void(QVHTTPReply)> done) = 0;

    // True for an https address, or an http one to a loopback host: the only
    // addresses a transport may reach.
    static bool isAllowed(const QUrl& url);
};

}  // namespace quovary
