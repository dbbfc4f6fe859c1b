// SPDX-License-Identifier: MIT
// A transport for client tests: records requests, answers them when told.
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <deque>
#include <functional>

#include "quovaryui/footer/QVHTTPTransport.h"

namespace quovary::test {

class FakeTransport : public QVHTTPTransport {
public:
    struct Pending {
        QVHTTPRequest request;
        std::function<void(QVHTTPReply)> done;
    };

    void send(const QVHTTPRequest& request, std::function<void(QVHTTPReply)> done) override {
        sent.push_back(request);
        pending.push_back({request, std::move(done)});
    }

    // Answers the oldest open request.
    void answer(QVHTTPReply reply) {
        Pending next = std::move(pending.front());
        pending.pop_front();
        next.done(std::move(reply));
    }
    void answer(int status, const QByteArray& body = {}) {
        answer(QVHTTPReply{QString(), true, status, body});
    }

    int lookups() const {
        int count = 0;
        for (const auto& request : sent) {
            count += request.url.path().startsWith(QLatin1String("/v1/capture-config/")) ? 1 : 0;
        }
        return count;
    }

    std::vector<QVHTTPRequest> sent;
    std::deque<Pending> pending;
};

// Runs the event loop until `ready` holds or five seconds pass (a guard
// against a hang, not a measure of speed).
inline bool spinUntil(const std::function<bool()>& ready) {
    QDeadlineTimer deadline(5000);
    while (!ready() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return ready();
}

}  // namespace quovary::test
