// SPDX-License-Identifier: MIT
#include "agentbridge/socket/AgentSocketClient.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/foundation/Paths.h"

namespace agentbridge::AgentSocketClient {
namespace {

// Exchanges one newline-ended message each way with the agent's listener over a Unix socket.
// request opens a connection with connect, sends through writeLine and decodes what readLine
// returns; the descriptor closes when it leaves. The socket server uses the same configure,
// address, readLine and writeLine, so limits and framing match on both sides. Failures are thrown,
// not returned.
constexpr const char* kNotListening = "Open Zizarer and enable AI Agents to connect.";
constexpr const char* kClosed = "Agent connection closed or timed out.";

}  // namespace

// With these timeouts a stalled read or send returns an error, which readLine and writeLine turn
// into a failure. Each blocked call gets its own limit.
void configure(int fd) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    timeval timeout{kTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

Address address(const std::string& path) {
    // A NUL inside the path would end it early for the kernel and name another file, so it is
    // refused along with long paths.
    if (path.size() > AgentSecurity::kMaximumSocketPathBytes ||
        path.find('\0') != std::string::npos) {
        throw AgentSecurity::failure("The agent socket path is too long.");
    }
    Address result{};
    result.address.sun_family = AF_UNIX;
    std::memcpy(result.address.sun_path, path.data(), path.size());
    // The length counts the closing NUL, which the zeroed structure supplies. On Linux sun_path
    // starts at offset 2, so a 20-byte path gives 23.
    result.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return result;
}

diskcore::UniqueFd connect(const std::string& path) {
    std::string folder(diskcore::paths::parent(path));
    AgentSecurity::preparePrivateDirectory(folder.empty() ? "." : folder);
    struct stat st {};
    // A missing item, a link, a plain file or a socket open to group or others gets the same
    // message as a socket nobody listens on.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        throw AgentSecurity::failure(kNotListening);
    }
    diskcore::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        throw AgentSecurity::failure("Cannot open the local agent connection.");
    }
    // Done before connecting, since on Linux the send timeout also bounds a connect waiting for
    // room in the listener's queue.
    configure(fd.get());
    Address target = address(path);
    int rc;
    do {
        rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&target.address), target.length);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        throw AgentSecurity::failure(kNotListening);
    }
    ucred peer{};
    socklen_t length = sizeof peer;
    // For the connecting side the kernel reports the credentials held when the listener called
    // listen, so the check does not rely on the file's owner alone.
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
        peer.uid != ::getuid()) {
        throw AgentSecurity::failure("The listener belongs to another account.");
    }
    return fd;
}

std::string readLine(int fd) {
    std::string line;
    char buffer[8192];
    for (;;) {
        // One byte above the limit leaves space for the newline. With line already at
        // maximumMessageBytes, room is 1: that byte either ends the message or makes it too long.
        // It does not reach 0, because a longer line has thrown.
        size_t room = maximumMessageBytes + 1 - line.size();
        ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, room));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of input before the newline is a failure too, even when part of a message has
        // arrived.
        if (n <= 0) {
            throw AgentSecurity::failure(kClosed);
        }
        const char* feed =
            static_cast<const char*>(std::memchr(buffer, '\n', static_cast<size_t>(n)));
        if (feed) {
            // The newline must be the last byte read: for "ab\ncd" feed is at 2 while n - 1 is 4,
            // so it is refused.
            if (feed != buffer + n - 1) {
                throw AgentSecurity::failure("Only one message per local connection is allowed.");
            }
            line.append(buffer, static_cast<size_t>(feed - buffer));
        } else {
            line.append(buffer, static_cast<size_t>(n));
        }
        if (line.size() > maximumMessageBytes) {
            throw AgentSecurity::failure("Agent message exceeds the 1 MiB limit.");
        }
        if (feed) {
            return line;
        }
    }
}

// The limit excludes the added newline. The bytes must not hold a newline themselves, as readLine
// would end or refuse the message there.
void writeLine(std::string_view bytes, int fd) {
    if (bytes.size() > maximumMessageBytes) {
        throw AgentSecurity::failure("Agent response exceeds the 1 MiB limit. Use pagination.");
    }
    std::string framed;
    framed.reserve(bytes.size() + 1);
    framed.append(bytes);
    framed.push_back('\n');
    size_t written = 0;
    while (written < framed.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the
        // process. send works on sockets alone, so a pipe or file falls back to write.
        ssize_t n = ::send(fd, framed.data() + written, framed.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            n = ::write(fd, framed.data() + written, framed.size() - written);
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            throw AgentSecurity::failure("Cannot write to the agent connection.");
        }
        written += static_cast<size_t>(n);
    }
}

AgentJSON request(const AgentBridgeRequest& request, const std::string& path) {
    diskcore::UniqueFd fd = connect(path);
    writeLine(request.encoded(), fd.get());
    return AgentJSON::decode(readLine(fd.get()));
}

}  // namespace agentbridge::AgentSocketClient
