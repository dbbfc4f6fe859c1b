// SPDX-License-Identifier: MIT
// The request reader over a socket pair, the input cut into chunks that the
// input itself chooses. A request that is returned must keep every limit.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "agentbridge/http/HttpWire.h"

using namespace agentbridge;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void checkLimits(const AgentHTTPRequest& r, const std::string& wire) {
    require(r.method == "GET" || r.method == "POST" || r.method == "DELETE" ||
            r.method == "OPTIONS");
    require(!r.target.empty() && r.target[0] == '/' && r.target.rfind("//", 0) != 0);
    require(r.target.size() <= http::kMaxTarget);
    require(
        std::all_of(r.target.begin(), r.target.end(), [](char c) { return c >= 33 && c <= 126; }));
    for (const auto& [name, value] : r.headers) {
        require(!name.empty());
        require(std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        }));
        require(std::none_of(value.begin(), value.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 32 && c != '\t') || c == 127;
        }));
        require(value.empty() || (value.front() != ' ' && value.back() != ' '));
    }
    require(r.headers.at("host") == "127.0.0.1:8080");
    require(r.headers.count("transfer-encoding") == 0);
    size_t end = wire.find("\r\n\r\n");
    require(end != std::string::npos && end <= http::kMaxHeaderBlock);
    require(r.body.size() <= http::kMaxBody);
    // The body is exactly what followed the header block, and nothing more
    // was sent than the request.
    require(wire.size() == end + 4 + r.body.size());
    require(wire.compare(end + 4, std::string::npos, r.body) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first four bytes seed the cutting of the rest into chunks of 1 to
    // 9,000 bytes (mostly small), so a seed file is four bytes + a request.
    if (size < 4) {
        return 0;
    }
    uint32_t cut = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                   static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
    std::string wire(reinterpret_cast<const char*>(data) + 4, size - 4);
    std::vector<std::string> chunks;
    for (size_t at = 0; at < wire.size();) {
        cut = cut * 1103515245u + 12345u;
        size_t length = (cut >> 16) % 2 ? 1 + (cut >> 17) % 16 : 1 + (cut >> 17) % 9000;
        chunks.push_back(wire.substr(at, length));
        at += chunks.back().size();
    }
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        return 0;
    }
    std::thread writer([&] {
        for (const std::string& chunk : chunks) {
            size_t done = 0;
            while (done < chunk.size()) {
                ssize_t put =
                    ::send(pair[1], chunk.data() + done, chunk.size() - done, MSG_NOSIGNAL);
                if (put <= 0) {
                    ::shutdown(pair[1], SHUT_WR);
                    return;
                }
                done += static_cast<size_t>(put);
            }
        }
        ::shutdown(pair[1], SHUT_WR);
    });
    try {
        AgentHTTPRequest request = http::readRequest(
            pair[0], 8080, http::Clock::now() + std::chrono::seconds(5), std::chrono::seconds(5));
        checkLimits(request, wire);
    } catch (const diskcore::EngineError&) {
    }
    ::shutdown(pair[0], SHUT_RDWR);
    writer.join();
    ::close(pair[0]);
    ::close(pair[1]);
    return 0;
}
