// SPDX-License-Identifier: MIT
// libFuzzer target: the socket line reader and the helper's line framer
// agree with a plain model of the framing.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "agentbridge/socket/AgentSocketClient.h"
#include "diskcore/foundation/Error.h"
#include "zizarermcp/LineFramer.h"

namespace {

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// readLine over a pipe that holds `bytes` and then ends.
void checkReadLine(std::string_view bytes) {
    if (bytes.size() > 8192) {
        bytes = bytes.substr(0, 8192);  // one read of the reader; the pipe holds it all
    }
    int fds[2];
    if (::pipe(fds) != 0) {
        return;
    }
    (void)!::write(fds[1], bytes.data(), bytes.size());
    ::close(fds[1]);
    size_t feed = bytes.find('\n');
    std::string message;
    try {
        std::string line = agentbridge::AgentSocketClient::readLine(fds[0]);
        check(feed == bytes.size() - 1);
        check(line == bytes.substr(0, feed));
    } catch (const diskcore::EngineError& error) {
        message = error.message();
        if (feed == std::string_view::npos) {
            check(message == "Agent connection closed or timed out.");
        } else {
            check(feed != bytes.size() - 1);
            check(message == "Only one message per local connection is allowed.");
        }
    }
    ::close(fds[0]);
}

// The framer with a small limit, fed in pieces whose sizes come from the
// input itself: every line it gives is the input's next line, an oversized
// one in place of each line over the limit.
void checkFramer(std::string_view bytes) {
    constexpr size_t kLimit = 64;
    zizarermcp::LineFramer framer(kLimit);
    std::vector<std::string> given;
    size_t position = 0;
    size_t piece = 1;
    while (position < bytes.size()) {
        size_t take = std::min(bytes.size() - position, piece);
        piece = 1 + static_cast<unsigned char>(bytes[position]) % 97;
        framer.append(bytes.substr(position, take));
        position += take;
        while (auto line = framer.nextLine()) {
            check(line->text.find('\n') == std::string::npos);
            check(line->text.size() <= kLimit);
            check(!line->oversized || line->text.empty());
            given.push_back(line->oversized ? std::string("\n") : line->text);
            check(framer.pending() <= kLimit + 97);
        }
    }
    // The expected lines: every terminated line, and an unterminated rest
    // only once it is over the limit.
    std::vector<std::string> expected;
    for (size_t start = 0; start < bytes.size();) {
        size_t feed = bytes.find('\n', start);
        size_t end = feed == std::string_view::npos ? bytes.size() : feed;
        if (end - start > kLimit) {
            expected.push_back("\n");
        } else if (feed != std::string_view::npos) {
            expected.emplace_back(bytes.substr(start, end - start));
        }
        start = end + 1;
    }
    check(given == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkReadLine(bytes);
    checkFramer(bytes);
    return 0;
}
