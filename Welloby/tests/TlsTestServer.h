// SPDX-License-Identifier: MIT
// A small HTTPS server on 127.0.0.1 for the transport tests: a self-signed
// certificate made at start, one thread answering each request with a
// scripted status and recording what it received.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace welloby::testing {

struct ReceivedRequest {
    std::string requestLine;  // "POST /v1/native HTTP/1.1"
    std::vector<std::string> headerLines;
    std::string body;
};

// A self-signed certificate for "127.0.0.1" (IP subject alternative name)
// with its key, both PEM.
struct SelfSignedCertificate {
    std::string certificatePem;
    std::string keyPem;
    static SelfSignedCertificate make();
};

class TlsTestServer {
public:
    // Listens on an ephemeral port of 127.0.0.1 with `certificate`.
    explicit TlsTestServer(const SelfSignedCertificate& certificate);
    ~TlsTestServer();

    int port() const { return m_port; }
    // The statuses of the next replies, in order; 200 once they run out.
    void script(std::vector<int> statuses);
    // Waits up to `milliseconds` for `count` requests; the requests so far.
    std::vector<ReceivedRequest> waitForRequests(size_t count, int milliseconds = 10000);
    // Connections accepted (a refused handshake still counts).
    int connections() const { return m_connections.load(); }

private:
    void serve();

    int m_listener = -1;
    int m_port = 0;
    void* m_context = nullptr;  // SSL_CTX
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_connections{0};
    std::mutex m_mutex;
    std::condition_variable m_received;
    std::deque<int> m_statuses;
    std::vector<ReceivedRequest> m_requests;
    std::thread m_thread;
};

}  // namespace welloby::testing
