// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVHTTPTransport.h"

#include <QHostAddress>

namespace quovary {

// Finds request headers regardless of case and decides which addresses may be contacted: https to
// any host, plain http only to this machine.
QByteArray QVHTTPRequest::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return {};
}

bool QVHTTPTransport::isAllowed(const QUrl& url) {
    if (!url.isValid() || url.host().isEmpty()) {
        return false;
    }
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) {
        return true;
    }
    if (scheme != QLatin1String("http")) {
        return false;
    }
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost")) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

}  // namespace quovary
