// SPDX-License-Identifier: MIT
#include "agentbridge/http/AgentHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <optional>

#include "agentbridge/http/HttpWire.h"

namespace agentbridge {

struct AgentHTTPServer::State {
    State(Timing t, std::shared_ptr<const PeerOwnerLookup> p)
        : timing(t), peers(std::move(p)), owner(::geteuid()) {}
    const Timing timing;
    const std::shared_ptr<const PeerOwnerLookup> peers;
    const uid_t owner;
    mutable std::mutex lock;
    // -1 means not listening. The accept loop compares this with its own descriptor to learn that
    // it has to stop.
    int fd = -1;
    uint16_t port = 0;
    // Connections admitted but not yet finished: raised in acceptLoop before the thread starts,
    // lowered in finish.
    int active = 0;
};

namespace {

using State = AgentHTTPServer::State;

// Where a handler's answer waits for its connection thread.
struct ReplySlot {
    std::mutex lock;
    std::condition_variable ready;
    std::optional<AgentHTTPResponse> response;
    // Also set after an answer was given, once the last copy goes, so the waiter has to look at
    // response first.
    bool abandoned = false;
};

// Shared by every copy of one Reply; when the last copy goes without an
// answer, the connection stops waiting.
struct ReplyGuard {
    explicit ReplyGuard(std::shared_ptr<ReplySlot> s) : slot(std::move(s)) {}
    ~ReplyGuard() {
        std::lock_guard guard(slot->lock);
        slot->abandoned = true;
        slot->ready.notify_all();
    }
    std::shared_ptr<ReplySlot> slot;
};

// After a refusal the peer may still be sending: closing with unread bytes
// would reset the connection and could destroy the reply in flight. Stop
// sending, then drain for a short, bounded while before closing.
void drainBeforeClose(int fd) {
    ::shutdown(fd, SHUT_WR);
    auto end = http::Clock::now() + std::chrono::seconds(1);
    char sink[8192];
    size_t drained = 0;
    while (drained < 2 * http::kMaxBody) {
        // Rounded up, so that a last fraction of a millisecond is still waited for instead of
        // counting as expired.
        auto left = std::chrono::ceil<std::chrono::milliseconds>(end - http::Clock::now()).count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0) {
            return;
        }
        ssize_t got = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        // An interrupted or empty read adds zero bytes and polls again; an end of stream or a real
        // error ends the drain.
        if (got <= 0 && !(got < 0 && (errno == EINTR || errno == EAGAIN))) {
            return;
        }
        drained += static_cast<size_t>(std::max<ssize_t>(got, 0));
    }
}

// Has to run exactly once for each admitted connection: it closes the descriptor and gives back
// the place counted in active.
void finish(const std::shared_ptr<State>& state, int fd) {
    ::close(fd);
    std::lock_guard guard(state->lock);
    --state->active;
}

// The request deadline runs from the moment of accept, so thread start-up and the owner lookup
// count against it. The response gets a fresh deadline when writing begins.
void serveConnection(std::shared_ptr<State> state, int fd, uint16_t port,
                     AgentHTTPServer::Handler handler, http::Clock::time_point accepted) {
    const AgentHTTPServer::Timing& timing = state->timing;
    // Another account's program learns nothing, not even the listener's
    // reading rules: closed before anything is read or written.
    if (std::optional<uid_t> peer = state->peers->ownerOf(fd); !peer || *peer != state->owner) {
        // An owner that cannot be determined ends here as well, just like a foreign one.
        finish(state, fd);
        return;
    }
    AgentHTTPRequest request;
    try {
        request = http::readRequest(fd, port, accepted + timing.request, timing.perCall);
    } catch (const diskcore::EngineError&) {
        try {
            http::writeResponse(http::invalidRequestResponse(), fd,
                                http::Clock::now() + timing.response, timing.perCall);
        } catch (const diskcore::EngineError&) {
        }
        drainBeforeClose(fd);
        finish(state, fd);
        return;
    }

    auto slot = std::make_shared<ReplySlot>();
    {
        // The guard and the local reply both have to be gone before the wait below. A copy still
        // held here would keep abandoned unset when the handler drops its Reply without answering,
        // and the wait would not end.
        auto guard = std::make_shared<ReplyGuard>(slot);
        AgentHTTPServer::Reply reply = [guard](AgentHTTPResponse response) {
            std::lock_guard lock(guard->slot->lock);
            // The first answer wins; later calls are ignored.
            if (!guard->slot->response) {
                guard->slot->response = std::move(response);
                guard->slot->ready.notify_all();
            }
        };
        guard.reset();
        // The handler may answer before it returns, or keep a copy of the Reply and answer later
        // from another thread.
        handler(std::move(request), std::move(reply));
    }
    std::optional<AgentHTTPResponse> response;
    {
        std::unique_lock lock(slot->lock);
        // The condition is tested before sleeping, so an answer given while the handler was still
        // running is not missed.
        slot->ready.wait(lock, [&] { return slot->response || slot->abandoned; });
        response = std::move(slot->response);
    }
    if (response) {
        // A response refused for its size or headers throws before the first byte is sent, so the
        // peer then sees only a closed connection.
        try {
            http::writeResponse(*response, fd, http::Clock::now() + timing.response,
                                timing.perCall);
        } catch (const diskcore::EngineError&) {
        }
    }
    finish(state, fd);
}

bool isLoopbackPeer(const sockaddr_in& peer, socklen_t length) {
    return length >= sizeof(sockaddr_in) && peer.sin_family == AF_INET &&
           peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
}

void setTimeouts(int fd, std::chrono::milliseconds perCall) {
    // Split into whole seconds and microseconds: 1500 ms becomes tv_sec 1 and tv_usec 500000.
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(perCall.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((perCall.count() % 1000) * 1000);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

void acceptLoop(std::shared_ptr<State> state, int listenFd, uint16_t port,
                AgentHTTPServer::Handler handler) {
    pthread_setname_np(pthread_self(), "zz.agent.http");
    while (true) {
        {
            // Checked before each accept, because stop sets fd to -1 and then joins this thread.
            std::lock_guard guard(state->lock);
            if (state->fd != listenFd) {
                return;
            }
        }
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            int error = errno;
            // These concern the interrupted call or one lost connection, not the listener, so no
            // pause is needed.
            if (error == EINTR || error == ECONNABORTED || error == EPROTO) {
                continue;
            }
            {
                // The shutdown in stop makes accept fail; this check then ends the thread without
                // the pause below.
                std::lock_guard guard(state->lock);
                if (state->fd != listenFd) {
                    return;
                }
            }
            // Out of descriptors or memory, or something unexpected: pause,
            // then try again while still listening.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        auto accepted = http::Clock::now();
        if (!isLoopbackPeer(peer, length)) {
            ::close(fd);
            continue;
        }
        {
            std::lock_guard guard(state->lock);
            // The listener may have been stopped while accept was returning, so fd is compared
            // again. The limit is tested and the count raised under one lock, and a connection
            // over the limit is closed without a reply.
            if (state->fd != listenFd || state->active >= AgentHTTPServer::kMaxConnections) {
                ::close(fd);
                continue;
            }
            ++state->active;
        }
        setTimeouts(fd, state->timing.perCall);
        try {
            // The thread is detached and stop does not wait for it, so it captures copies,
            // including the shared_ptr that keeps the state alive.
            std::thread([state, fd, port, handler, accepted] {
                pthread_setname_np(pthread_self(), "zz.agent.conn");
                serveConnection(state, fd, port, handler, accepted);
            }).detach();
        } catch (const std::system_error&) {
            // No thread could be started, but the connection was already counted, so its place has
            // to be given back here.
            finish(state, fd);
        }
    }
}

}  // namespace

AgentHTTPServer::AgentHTTPServer() : AgentHTTPServer(Timing{}) {}

AgentHTTPServer::AgentHTTPServer(Timing timing)
    : AgentHTTPServer(timing, std::make_shared<SystemPeerOwnerLookup>()) {}

AgentHTTPServer::AgentHTTPServer(Timing timing, std::shared_ptr<const PeerOwnerLookup> peers)
    : m_state(std::make_shared<State>(timing, std::move(peers))) {}

// The accept thread has to be joined first: destroying a joinable std::thread ends the process.
AgentHTTPServer::~AgentHTTPServer() {
    stop();
}

// Does nothing when already listening, even if the port or handler differs. m_control is held
// throughout, so start and stop cannot interleave.
void AgentHTTPServer::start(uint16_t port, Handler handler) {
    std::lock_guard control(m_control);
    {
        std::lock_guard guard(m_state->lock);
        if (m_state->fd >= 0) {
            return;
        }
    }
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw http::failure("Cannot create HTTP agent listener.");
    }
    // Lets a restart bind the port while connections of the previous run are still in TIME_WAIT.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, kMaxConnections) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        throw http::failure("Port " + std::to_string(port) +
                            " is unavailable. Quit the other listener before enabling AI Agents.");
    }
    // With port 0 the kernel picks a free port, so the real number is read back from the socket.
    uint16_t bound = ntohs(address.sin_port);
    {
        std::lock_guard guard(m_state->lock);
        // Set before the thread starts, since acceptLoop returns at once when fd is not its own
        // descriptor.
        m_state->fd = fd;
        m_state->port = bound;
    }
    try {
        m_acceptThread = std::thread(acceptLoop, m_state, fd, bound, std::move(handler));
    } catch (const std::system_error&) {
        {
            std::lock_guard guard(m_state->lock);
            // Undoes the publication above, so isListening reports false and start can be tried
            // again.
            m_state->fd = -1;
            m_state->port = 0;
        }
        ::close(fd);
        throw http::failure("Cannot create HTTP agent listener.");
    }
}

// Joins only the accept thread. Connections already being served carry on, and activeConnections
// may stay above zero after this returns.
void AgentHTTPServer::stop() {
    std::lock_guard control(m_control);
    int fd;
    {
        std::lock_guard guard(m_state->lock);
        fd = m_state->fd;
        m_state->fd = -1;
        m_state->port = 0;
    }
    if (fd < 0) {
        return;
    }
    // Shutting the socket down wakes the pending accept; the descriptor is
    // closed only once the accept thread is gone, so its number cannot be
    // reused under it.
    ::shutdown(fd, SHUT_RDWR);
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    ::close(fd);
}

bool AgentHTTPServer::isListening() const {
    std::lock_guard guard(m_state->lock);
    return m_state->fd >= 0;
}

uint16_t AgentHTTPServer::port() const {
    std::lock_guard guard(m_state->lock);
    return m_state->port;
}

int AgentHTTPServer::activeConnections() const {
    std::lock_guard guard(m_state->lock);
    return m_state->active;
}

void AgentHTTPServer::validateHeaders(const std::map<std::string, std::string>& headers,
                                      uint16_t port) {
    http::validateHeaders(headers, port);
}

}  // namespace agentbridge
