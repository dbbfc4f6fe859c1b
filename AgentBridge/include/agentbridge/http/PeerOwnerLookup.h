// SPDX-License-Identifier: MIT
// Which local account opened the other end of an accepted loopback TCP
// connection: the listener serves only its owner's own programs.
#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>

namespace agentbridge {

class PeerOwnerLookup {
public:
    virtual ~PeerOwnerLookup() = default;
    // The user id owning the socket at the other end of `fd`, a connected
    // IPv4 TCP socket between two local addresses, or nothing when that
    // cannot be told for sure: the other end is gone, is no longer held open
    // by any process, or the system will not say. Never reads from `fd`. Any
    // thread.
    virtual std::optional<uid_t> ownerOf(int fd) const = 0;
};

// The kernel's answer. `SocketDiag` asks NETLINK_SOCK_DIAG for the one
// socket with the connection's addresses and ports (reversed); `ProcNetTcp`
// finds the same socket in /proc/net/tcp (or /proc/net/tcp6, for an IPv6
// socket on ::ffff:127.0.0.1); `Either` asks the first and, when it cannot
// answer, the second. An end the kernel keeps only to finish the
// connection (no socket inode: closed by its process, or in TIME_WAIT) has no
// owner, nor has a listening socket.
//
// The netlink socket is opened at the first question and kept, so a process
// short of descriptors can still ask; questions take turns on it.
class SystemPeerOwnerLookup final : public PeerOwnerLookup {
public:
    enum class Source { Either, SocketDiag, ProcNetTcp };
    explicit SystemPeerOwnerLookup(Source source = Source::Either);
    ~SystemPeerOwnerLookup() override;
    std::optional<uid_t> ownerOf(int fd) const override;

    struct Link;

private:
    Source m_source;
    std::unique_ptr<Link> m_link;
};

}  // namespace agentbridge
