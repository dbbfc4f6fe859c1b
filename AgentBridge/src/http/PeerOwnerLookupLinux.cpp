// SPDX-License-Identifier: MIT
// The owner of a loopback connection's other end, from the kernel's socket
// tables: NETLINK_SOCK_DIAG first, /proc/net/tcp where that cannot answer.
#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "agentbridge/http/PeerOwnerLookup.h"
#include "diskcore/foundation/UniqueFd.h"

namespace agentbridge {
namespace {

// The two ends as this side sees them. The other end's own socket has them
// the other way round: its local address is our remote one.
struct Ends {
    sockaddr_in local{};
    sockaddr_in remote{};
};

std::optional<Ends> endsOf(int fd) {
    Ends ends;
    socklen_t localLength = sizeof ends.local;
    socklen_t remoteLength = sizeof ends.remote;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&ends.local), &localLength) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&ends.remote), &remoteLength) != 0 ||
        localLength != sizeof ends.local || remoteLength != sizeof ends.remote ||
        ends.local.sin_family != AF_INET || ends.remote.sin_family != AF_INET) {
        return std::nullopt;
    }
    return ends;
}

// What one table said: nothing when it could not answer; otherwise the
// owner of the socket it found, or nothing when that socket has none.
using Answer = std::optional<std::optional<uid_t>>;

// An address in a socket table equals the IPv4 address `v4`: the first
// word of an IPv4 socket's, or ::ffff:v4 for an IPv6 socket that connected
// to (or was reached from) an IPv4 address.
bool isAddress(const uint32_t* words, int family, uint32_t v4) {
    if (family == AF_INET) {
        return words[0] == v4;
    }
    return family == AF_INET6 && words[0] == 0 && words[1] == 0 && words[2] == htonl(0xffff) &&
           words[3] == v4;
}

// A socket the kernel keeps only to finish a connection has inode 0 and
// reports uid 0 (TIME_WAIT): it belongs to nobody any more.
Answer ownerOfFound(unsigned state, uid_t uid, uint64_t inode) {
    if (state == TCP_LISTEN || inode == 0) {
        return std::optional<uid_t>();
    }
    return std::optional<uid_t>(uid);
}

}  // namespace

struct SystemPeerOwnerLookup::Link {
    std::mutex lock;
    diskcore::UniqueFd fd;
    uint32_t sequence = 0;
};

namespace {

// Sends the question on the kept socket (opened now when missing) and
// returns the reply that carries its sequence number, or nothing.
std::optional<inet_diag_msg> askSocketDiag(SystemPeerOwnerLookup::Link& link,
                                           const inet_diag_req_v2& request) {
    std::lock_guard guard(link.lock);
    if (!link.fd) {
        link.fd.reset(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
        if (!link.fd) {
            return std::nullopt;
        }
        timeval limit{1, 0};
        ::setsockopt(link.fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST;  // exactly one socket, no dump
    message.header.nlmsg_seq = ++link.sequence;
    message.request = request;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(link.fd.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) != static_cast<ssize_t>(sizeof message)) {
        link.fd.reset();
        return std::nullopt;
    }
    // A reply to an earlier question that timed out may come first.
    for (int attempt = 0; attempt < 4; ++attempt) {
        alignas(nlmsghdr) char buffer[8192];
        ssize_t got = ::recv(link.fd.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < static_cast<ssize_t>(sizeof(nlmsghdr))) {
            link.fd.reset();  // timed out or broken: a fresh socket next time
            return std::nullopt;
        }
        const auto* reply = reinterpret_cast<const nlmsghdr*>(buffer);
        if (!NLMSG_OK(reply, static_cast<unsigned>(got)) ||
            reply->nlmsg_seq != message.header.nlmsg_seq) {
            continue;
        }
        // An error reply (no such socket, no diag module) cannot answer.
        if (reply->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            reply->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            return std::nullopt;
        }
        inet_diag_msg found;
        std::memcpy(&found, NLMSG_DATA(reply), sizeof found);
        return found;
    }
    return std::nullopt;
}

Answer fromSocketDiag(SystemPeerOwnerLookup::Link& link, const Ends& ends) {
    inet_diag_req_v2 request{};
    request.sdiag_family = AF_INET;
    request.sdiag_protocol = IPPROTO_TCP;
    request.idiag_states = ~0u;
    request.id.idiag_sport = ends.remote.sin_port;
    request.id.idiag_dport = ends.local.sin_port;
    request.id.idiag_src[0] = ends.remote.sin_addr.s_addr;
    request.id.idiag_dst[0] = ends.local.sin_addr.s_addr;
    request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    std::optional<inet_diag_msg> reply = askSocketDiag(link, request);
    if (!reply) {
        return std::nullopt;
    }
    const inet_diag_msg& found = *reply;
    // The IPv4 lookup also finds an IPv6 socket on ::ffff:127.0.0.1.
    if (found.id.idiag_sport != request.id.idiag_sport ||
        found.id.idiag_dport != request.id.idiag_dport ||
        !isAddress(found.id.idiag_src, found.idiag_family, ends.remote.sin_addr.s_addr) ||
        !isAddress(found.id.idiag_dst, found.idiag_family, ends.local.sin_addr.s_addr)) {
        return std::nullopt;
    }
    return ownerOfFound(found.idiag_state, found.idiag_uid, found.idiag_inode);
}

// The lines of /proc/net/tcp: "sl: local rem st tx:rx tr:when retrnsmt uid
// timeout inode …", each address as its raw 32-bit words in hexadecimal
// (four of them in /proc/net/tcp6), each port in host order.
// One line of a table: the socket's owner when it is the one wanted,
// `false` when the line cannot be read.
using LineAnswer = std::optional<Answer>;

LineAnswer matchLine(const char* line, int family, const Ends& ends) {
    uint32_t address[4] = {}, peerAddress[4] = {};
    unsigned port = 0, peerPort = 0, state = 0, uid = 0;
    unsigned long inode = 0;
    int read =
        family == AF_INET
            ? std::sscanf(line, " %*u: %8X:%4X %8X:%4X %2X %*X:%*X %*X:%*X %*X %u %*d %lu",
                          &address[0], &port, &peerAddress[0], &peerPort, &state, &uid, &inode)
            : std::sscanf(line,
                          " %*u: %8X%8X%8X%8X:%4X %8X%8X%8X%8X:%4X %2X %*X:%*X %*X:%*X %*X %u "
                          "%*d %lu",
                          &address[0], &address[1], &address[2], &address[3], &port,
                          &peerAddress[0], &peerAddress[1], &peerAddress[2], &peerAddress[3],
                          &peerPort, &state, &uid, &inode);
    if (read != (family == AF_INET ? 7 : 13)) {
        return Answer();  // unreadable: the table cannot answer
    }
    if (port == ntohs(ends.remote.sin_port) && peerPort == ntohs(ends.local.sin_port) &&
        isAddress(address, family, ends.remote.sin_addr.s_addr) &&
        isAddress(peerAddress, family, ends.local.sin_addr.s_addr)) {
        return ownerOfFound(state, static_cast<uid_t>(uid), inode);
    }
    return std::nullopt;  // another socket
}

// The lines of /proc/net/tcp: "sl: local rem st tx:rx tr:when retrnsmt uid
// timeout inode …", each address as its raw 32-bit words in hexadecimal
// (four of them in /proc/net/tcp6), each port in host order. Read in
// chunks; the first line names the columns.
Answer fromProcNet(const char* path, int family, const Ends& ends) {
    diskcore::UniqueFd table(::open(path, O_RDONLY | O_CLOEXEC));
    if (!table) {
        return std::nullopt;
    }
    std::string pending;
    bool header = true;
    char chunk[65536];
    while (true) {
        ssize_t got = ::read(table.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            return pending.empty() ? Answer(std::optional<uid_t>()) : std::nullopt;
        }
        pending.append(chunk, static_cast<size_t>(got));
        size_t start = 0;
        for (size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
            pending[end] = '\0';
            if (std::exchange(header, false)) {
                continue;
            }
            if (LineAnswer answer = matchLine(pending.c_str() + start, family, ends)) {
                return *answer;
            }
        }
        pending.erase(0, start);
        if (pending.size() > 4096) {
            return std::nullopt;  // no line is this long
        }
    }
}

Answer fromProcNetTcp(const Ends& ends) {
    Answer answer = fromProcNet("/proc/net/tcp", AF_INET, ends);
    if (answer && !*answer) {
        // Not there: perhaps an IPv6 socket that reached 127.0.0.1 mapped
        // (::ffff:127.0.0.1); a system without IPv6 has no such table.
        Answer mapped = fromProcNet("/proc/net/tcp6", AF_INET6, ends);
        return mapped ? mapped : answer;
    }
    return answer;
}

}  // namespace

SystemPeerOwnerLookup::SystemPeerOwnerLookup(Source source)
    : m_source(source), m_link(std::make_unique<Link>()) {}

SystemPeerOwnerLookup::~SystemPeerOwnerLookup() = default;

std::optional<uid_t> SystemPeerOwnerLookup::ownerOf(int fd) const {
    std::optional<Ends> ends = endsOf(fd);
    if (!ends) {
        return std::nullopt;
    }
    Answer answer;
    if (m_source != Source::ProcNetTcp) {
        answer = fromSocketDiag(*m_link, *ends);
    }
    if (!answer && m_source != Source::SocketDiag) {
        answer = fromProcNetTcp(*ends);
    }
    return answer ? *answer : std::nullopt;
}

}  // namespace agentbridge
