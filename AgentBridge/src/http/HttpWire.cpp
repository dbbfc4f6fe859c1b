// SPDX-License-Identifier: MIT
#include "agentbridge/http/HttpWire.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "diskcore/foundation/Utf8.h"

namespace agentbridge::http {
namespace {

// Reads one HTTP/1.1 request from a socket and writes one response, after which the connection is
// meant to close. readRequest collects bytes up to the blank line, parses and validates the
// headers, and only then waits for the rest of the body. Reads and writes go through waitFor,
// which applies a limit per wait and one absolute deadline, so a peer that sends a byte at a time
// still runs out of time. Broken rules, timeouts and lost connections are thrown as the error that
// failure builds.
constexpr std::string_view kEnd = "\r\n\r\n";

// The smaller of the time left and perCall, never negative. Rounding up turns 0.4 ms left into 1,
// because waitFor reads 0 as expired.
int waitMilliseconds(Clock::time_point deadline, std::chrono::milliseconds perCall) {
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    left = std::min(left, perCall);
    return left.count() <= 0 ? 0 : static_cast<int>(left.count());
}

// Waits for `events` on `fd`; false when the wait timed out or failed.
bool waitFor(int fd, short events, Clock::time_point deadline, std::chrono::milliseconds perCall) {
    while (true) {
        int ms = waitMilliseconds(deadline, perCall);
        if (ms == 0) {
            return false;
        }
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, ms);
        // A signal restarts the wait with a full perCall, but the deadline does not move.
        if (r < 0 && errno == EINTR) {
            continue;
        }
        // A hang-up or socket error also counts as ready; the recv or send that follows reports
        // it.
        return r > 0;
    }
}

// One read of at most `size` bytes: the count, 0 at the end of the stream, -1
// when the read failed or timed out.
ssize_t receiveSome(int fd, char* data, size_t size, Clock::time_point deadline,
                    std::chrono::milliseconds perCall) {
    while (true) {
        if (!waitFor(fd, POLLIN, deadline, perCall)) {
            return -1;
        }
        // Readiness can be gone again by the time of this call; without MSG_DONTWAIT it could then
        // block past the deadline.
        ssize_t got = ::recv(fd, data, size, MSG_DONTWAIT);
        if (got >= 0) {
            return got;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return -1;
        }
    }
}

// Strips tabs and Unicode space separators (category Zs) from both ends.
std::string_view trimmed(std::string_view text) {
    static constexpr std::string_view kSpaces[] = {" ",
                                                   "\t",
                                                   "\xC2\xA0",
                                                   "\xE1\x9A\x80",
                                                   "\xE2\x80\x80",
                                                   "\xE2\x80\x81",
                                                   "\xE2\x80\x82",
                                                   "\xE2\x80\x83",
                                                   "\xE2\x80\x84",
                                                   "\xE2\x80\x85",
                                                   "\xE2\x80\x86",
                                                   "\xE2\x80\x87",
                                                   "\xE2\x80\x88",
                                                   "\xE2\x80\x89",
                                                   "\xE2\x80\x8A",
                                                   "\xE2\x80\xAF",
                                                   "\xE2\x81\x9F",
                                                   "\xE3\x80\x80"};
    // Each pass strips one space and starts over, since different kinds may be mixed.
    bool changed = true;
    while (changed && !text.empty()) {
        changed = false;
        for (std::string_view space : kSpaces) {
            if (text.substr(0, space.size()) == space) {
                text.remove_prefix(space.size());
                changed = true;
                break;
            }
        }
    }
    changed = true;
    while (changed && !text.empty()) {
        changed = false;
        for (std::string_view space : kSpaces) {
            // The size test has to come first: with one byte of text and a three-byte space the
            // subtraction would wrap and substr would throw. The prefix loop needs no such test,
            // as substr shortens the count itself.
            if (text.size() >= space.size() && text.substr(text.size() - space.size()) == space) {
                text.remove_suffix(space.size());
                changed = true;
                break;
            }
        }
    }
    return text;
}

// Case matters: "get" is refused.
bool isMethod(std::string_view method) {
    return method == "GET" || method == "POST" || method == "DELETE" || method == "OPTIONS";
}

// Requires exactly two spaces. In "GET /a HTTP/1.1" they are at 3 and 6, so the target is the 2
// characters from 4.
void parseRequestLine(std::string_view line, AgentHTTPRequest& request) {
    size_t first = line.find(' ');
    // A missing first space is passed on as npos, because npos + 1 would wrap to 0 and search from
    // the start.
    size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
    if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) {
        throw failure("Invalid HTTP request line.");
    }
    std::string_view method = line.substr(0, first);
    std::string_view target = line.substr(first + 1, second - first - 1);
    std::string_view version = line.substr(second + 1);
    // A target beginning with "//" is refused because URL rules read what follows as a host. The
    // character range leaves out spaces, control characters and non-ASCII bytes.
    bool targetOk =
        !target.empty() && target[0] == '/' && target.substr(0, 2) != "//" &&
        target.size() <= kMaxTarget &&
        std::all_of(target.begin(), target.end(), [](char c) { return c >= 33 && c <= 126; });
    if (version != "HTTP/1.1" || !isMethod(method) || !targetOk) {
        throw failure("Invalid HTTP request line.");
    }
    request.method = std::string(method);
    request.target = std::string(target);
}

void parseHeaderLine(std::string_view line, std::map<std::string, std::string>& headers) {
    size_t colon = line.find(':');
    // A leading space or tab would mark a folded continuation of the previous header, which is not
    // supported.
    if (line.empty() || line[0] == ' ' || line[0] == '\t' || colon == std::string_view::npos) {
        throw failure("Invalid HTTP header.");
    }
    std::string name(line.substr(0, colon));
    // Lower-cased so that later lookups such as "host" match, and so that "Host" and "host" count
    // as duplicates.
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    std::string_view value = trimmed(line.substr(colon + 1));
    // The name is not trimmed, so "Host : x" fails on the space before the colon.
    bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    // Lines are split only at CR LF, so a lone CR or LF can still be inside a value; it is refused
    // here.
    bool valueOk = std::none_of(value.begin(), value.end(), [](char c) {
        auto b = static_cast<unsigned char>(c);
        return (b < 32 && b != '\t') || b == 127;
    });
    if (!nameOk || !valueOk || headers.count(name) != 0) {
        throw failure("Invalid or duplicate HTTP header.");
    }
    headers.emplace(std::move(name), std::string(value));
}

// A missing header means no body, while one that is present but empty is an error. Signs are
// refused; leading zeros pass, so "007" gives 7.
size_t contentLength(const std::map<std::string, std::string>& headers) {
    auto it = headers.find("content-length");
    std::string_view text = it == headers.end() ? std::string_view("0") : it->second;
    if (text.empty()) {
        throw failure("Invalid HTTP content length.");
    }
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            throw failure("Invalid HTTP content length.");
        }
        value = value * 10 + static_cast<size_t>(c - '0');
        // Tested after each digit, so value is within kMaxBody before the next multiplication and
        // a long run of digits cannot overflow it.
        if (value > kMaxBody) {
            throw failure("Invalid HTTP content length.");
        }
    }
    return value;
}

}  // namespace

diskcore::EngineError failure(std::string message) {
    return diskcore::EngineError("Zizarer.AgentAccess", 1, std::move(message));
}

void validateHeaders(const std::map<std::string, std::string>& headers, uint16_t port) {
    std::string authority = "127.0.0.1:" + std::to_string(port);
    auto host = headers.find("host");
    auto origin = headers.find("origin");
    if (host == headers.end() || host->second != authority || headers.count("transfer-encoding") ||
        (origin != headers.end() && origin->second != "http://" + authority)) {
        throw failure("Host or browser origin refused.");
    }
}

AgentHTTPRequest readRequest(int fd, uint16_t port, Clock::time_point deadline,
                             std::chrono::milliseconds perCall) {
    std::string buffer;
    size_t end = std::string::npos;
    while (true) {
        size_t held = buffer.size();
        buffer.resize(held + kReadSize);
        ssize_t got = receiveSome(fd, buffer.data() + held, kReadSize, deadline, perCall);
        // Cut back to the bytes that arrived; a failed read of -1 counts as none.
        buffer.resize(held + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0) {
            throw failure("Incomplete HTTP headers.");
        }
        // The blank line may be split between two reads, so the search backs up three bytes. With
        // 100 bytes held it starts at 97 and finds a terminator whose last byte has just arrived.
        end = buffer.find(kEnd, held >= 3 ? held - 3 : 0);
        if (end != std::string::npos) {
            break;
        }
        if (buffer.size() >= kMaxHeaderBlock + 1) {
            throw failure("HTTP headers too large.");
        }
    }
    std::string_view block(buffer.data(), end);
    // One read can bring the terminator together with too many header bytes, so the limit is
    // applied to the block itself too.
    if (end > kMaxHeaderBlock || !diskcore::utf8::isValid(block)) {
        throw failure("Invalid HTTP headers.");
    }

    AgentHTTPRequest request;
    size_t lineStart = 0;
    bool first = true;
    // With <= an empty block still gives one empty line, which parseRequestLine refuses. After the
    // last line lineStart is size + 2, which ends the loop.
    while (lineStart <= block.size()) {
        size_t lineEnd = block.find("\r\n", lineStart);
        if (lineEnd == std::string_view::npos) {
            lineEnd = block.size();
        }
        std::string_view line = block.substr(lineStart, lineEnd - lineStart);
        if (first) {
            parseRequestLine(line, request);
            first = false;
        } else {
            parseHeaderLine(line, request.headers);
        }
        lineStart = lineEnd + 2;
    }
    validateHeaders(request.headers, port);

    size_t length = contentLength(request.headers);
    size_t bodyStart = end + kEnd.size();
    // Bytes beyond the declared body would belong to another request. The terminator was found, so
    // bodyStart is at most buffer.size() and the subtraction cannot wrap.
    if (buffer.size() - bodyStart > length) {
        throw failure("HTTP pipelining is refused.");
    }
    request.body = buffer.substr(bodyStart);
    // block points into this buffer, so it may be released only now that parsing is done.
    buffer.clear();
    buffer.shrink_to_fit();
    request.body.reserve(length);
    while (request.body.size() < length) {
        size_t held = request.body.size();
        // Asks for no more than the body still lacks: with length 10 and 4 held, at most 6 bytes.
        size_t want = std::min(length - held, kReadSize);
        request.body.resize(held + want);
        ssize_t got = receiveSome(fd, request.body.data() + held, want, deadline, perCall);
        request.body.resize(held + static_cast<size_t>(std::max<ssize_t>(got, 0)));
        if (got <= 0) {
            throw failure("Incomplete HTTP body.");
        }
    }
    return request;
}

std::string responseBytes(const AgentHTTPResponse& response) {
    if (response.body.size() > kMaxResponseBody) {
        throw failure("HTTP response too large.");
    }
    // Works on a copy, so the headers set below replace the handler's values without changing its
    // response.
    std::map<std::string, std::string> headers = response.headers;
    headers["Content-Length"] = std::to_string(response.body.size());
    headers["Connection"] = "close";
    headers["Cache-Control"] = "no-store";
    headers["X-Content-Type-Options"] = "nosniff";
    headers["Referrer-Policy"] = "no-referrer";

    // Only the number carries the exact status: 302 is followed by OK and 404 by Error.
    std::string out = "HTTP/1.1 " + std::to_string(response.status) +
                      (response.status < 400 ? " OK\r\n" : " Error\r\n");
    for (const auto& [name, value] : headers) {
        // A line break in a name or value would end the header early and turn the rest into
        // further headers, so the whole response is refused.
        if (name.find_first_of("\r\n") != std::string::npos ||
            value.find_first_of("\r\n") != std::string::npos) {
            throw failure("Invalid HTTP response header.");
        }
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
    out += response.body;
    return out;
}

void writeResponse(const AgentHTTPResponse& response, int fd, Clock::time_point deadline,
                   std::chrono::milliseconds perCall) {
    // Built in full before the first send, so an invalid response throws with nothing written.
    std::string bytes = responseBytes(response);
    size_t written = 0;
    while (written < bytes.size()) {
        if (!waitFor(fd, POLLOUT, deadline, perCall)) {
            throw failure("HTTP connection closed.");
        }
        // May take only part of the bytes, and the loop sends the rest. Without MSG_NOSIGNAL a
        // closed peer would raise SIGPIPE, which by default ends the process.
        ssize_t put =
            ::send(fd, bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put > 0) {
            written += static_cast<size_t>(put);
        } else if (put == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            throw failure("HTTP connection closed.");
        }
    }
}

// The same reply for each refused request, so the peer is not told which rule it broke.
AgentHTTPResponse invalidRequestResponse() {
    AgentHTTPResponse response;
    response.status = 400;
    response.headers["Content-Type"] = "application/json";
    response.body = R"({"error":"invalid_request"})";
    return response;
}

}  // namespace agentbridge::http
