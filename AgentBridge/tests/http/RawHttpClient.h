// SPDX-License-Identifier: MIT
// A raw TCP client for listener tests: sends bytes as given, reads the whole
// answer until the server closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace agentbridge::testing {

class RawHttpClient {
public:
    // Connects to 127.0.0.1:`port`, from `source` when given.
    explicit RawHttpClient(uint16_t port, const char* source = nullptr) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (source) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &local.sin_addr);
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawHttpClient() { ::close(m_fd); }
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    bool connected() const { return m_connected; }
    int fd() const { return m_fd; }

    bool send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t put = ::send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (put <= 0) {
                return false;
            }
            done += static_cast<size_t>(put);
        }
        return true;
    }
    void closeWrite() { ::shutdown(m_fd, SHUT_WR); }

    // Everything the server writes until it closes (or `timeoutMs` passes
    // without a byte).
    std::string readAll(int timeoutMs = 20000) {
        std::string out;
        char buffer[65536];
        while (true) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                break;
            }
            ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (got <= 0) {
                break;
            }
            out.append(buffer, static_cast<size_t>(got));
        }
        return out;
    }

    // The whole exchange: send, close the sending side, read the answer.
    static std::string exchange(uint16_t port, const std::string& bytes) {
        RawHttpClient client(port);
        client.send(bytes);
        return client.readAll();
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};

}  // namespace agentbridge::testing
