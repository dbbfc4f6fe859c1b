// SPDX-License-Identifier: MIT
// The footer client's transport over QtNetwork.
#pragma once

#include <QObject>

#include "quovaryui/footer/QVHTTPTransport.h"

class QNetworkAccessManager;

namespace quovary {

// Sends through one QNetworkAccessManager: no cookies sent or stored, no
// cache, the request's time-out; redirects are followed only to allowed
// addresses. A request to an address that is not allowed fails without any
// traffic. A body longer than `maxBody` aborts the request and fails it.
// GUI thread; lives as long as its owner.
class QVNetworkTransport : public QObject, public QVHTTPTransport {
    Q_OBJECT

public:
    explicit QVNetworkTransport(QObject* parent = nullptr);

    void send(const QVHTTPRequest& request, std::function<void(QVHTTPReply)> done) override;

private:
    QNetworkAccessManager* m_manager;
};

}  // namespace quovary
