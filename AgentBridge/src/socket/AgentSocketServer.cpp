// SPDX-License-Identifier: MIT
#include "agentbridge/socket/AgentSocketServer.h"

#include "socket/AcceptCall.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/socket/AgentSocketClient.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UniqueFd.h"

namespace agentbridge {

// Listens on a Unix socket and answers requests from processes of the same user. start claims the
// path and launches acceptLoop, which checks each peer and gives it a detached thread running
// serve; serve reads one request, calls the handler and waits for its reply. These threads hold
// Shared by shared pointer, and its lock guards the listener state and the connection count. stop
// ends and joins the accept thread and removes the socket file, but does not wait for connections
// still being served.
std::atomic<detail::AcceptCall> detail::acceptCall{&::accept4};

// State shared with the accept thread and the connection threads; it
// outlives the server object while any of them runs.
struct AgentSocketServer::Shared {
    mutable std::mutex lock;
    int descriptor = -1;  // the listening socket, -1 when idle
    // Raised by acceptLoop before a connection thread starts and lowered by serve as its last
    // step, or by acceptLoop when the thread cannot be created.
    int active = 0;
    bool failed = false;  // the accept loop ended on its own
    std::optional<std::string> path;
    // Device and inode of the socket file as bound, so that stop can tell it from a later file at
    // the same path.
    std::optional<std::pair<dev_t, ino_t>> identity;
    // Not covered by lock: start and stop use it directly, so they must not run at the same time
    // on different threads.
    std::thread acceptThread;
};

namespace {

// The reply slot of one connection: set once by the handler's reply, or
// marked unanswered when the last copy of the reply is destroyed.
struct ReplySlot {
    std::mutex lock;
    std::condition_variable changed;
    // True with an empty value means the request was dropped unanswered.
    bool done = false;
    std::optional<AgentJSON> value;

    // The first reply wins; later ones, and an abandon after it, change nothing.
    void finish(AgentJSON&& reply) {
        std::lock_guard guard(lock);
        if (!done) {
            done = true;
            value.emplace(std::move(reply));
            changed.notify_all();
        }
    }
    // The last copy of the reply is gone without an answer.
    void abandon() {
        std::lock_guard guard(lock);
        if (!done) {
            done = true;
            changed.notify_all();
        }
    }
};

// Copies of the reply function share one handle through a shared pointer, so its destructor runs
// when the last copy goes. Copying the handle itself would abandon the slot too early, hence the
// deleted copies.
struct ReplyHandle {
    explicit ReplyHandle(std::shared_ptr<ReplySlot> slot) : slot(std::move(slot)) {}
    ReplyHandle(const ReplyHandle&) = delete;
    ReplyHandle& operator=(const ReplyHandle&) = delete;
    ~ReplyHandle() { slot->abandon(); }
    std::shared_ptr<ReplySlot> slot;
};

void serve(std::shared_ptr<AgentSocketServer::Shared> shared, diskcore::UniqueFd connection,
           AgentSocketServer::Handler handler, int32_t peer);

void acceptLoop(std::shared_ptr<AgentSocketServer::Shared> shared, int listener,
                AgentSocketServer::Handler handler) {
    pthread_setname_np(pthread_self(), "zz.agent.accept");
    for (;;) {
        {
            std::lock_guard guard(shared->lock);
            // stop sets the descriptor to -1 before it shuts the socket down, so the loop ends
            // here if it was not waiting in accept at that moment.
            if (shared->descriptor != listener) {
                return;
            }
        }
        int fd = detail::acceptCall.load()(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Saved at once, since later calls may overwrite errno.
            int error = errno;
            if (error == EINVAL || error == EBADF || error == ENOTSOCK || error == EOPNOTSUPP) {
                // Shut down by stop(), or the socket is gone: nothing to retry.
                std::lock_guard guard(shared->lock);
                // If the descriptor is still this listener, stop did not cause the end. The failed
                // mark makes isListening false and lets start collect the remains.
                if (shared->descriptor == listener) {
                    shared->failed = true;  // no longer listening
                }
                return;
            }
            // When descriptors or memory run out, the connection stays queued and accept would
            // fail again at once; the pause keeps the loop from spinning.
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            continue;
        }
        diskcore::UniqueFd connection(fd);
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
            peer.uid != ::getuid()) {
            continue;
        }
        {
            std::lock_guard guard(shared->lock);
            // Limit, listener and count are handled under one lock, as stop may have run since
            // accept returned. A refused connection is closed without a reply when connection
            // leaves scope.
            if (shared->active >= AgentSocketServer::kMaximumConnections ||
                shared->descriptor != listener) {
                continue;
            }
            ++shared->active;
        }
        AgentSocketClient::configure(fd);
        try {
            // Each thread gets its own copy of the handler, which may therefore run on several
            // threads at once. If the thread cannot start, the connection is closed with the
            // discarded arguments and the count is given back.
            std::thread(serve, shared, std::move(connection), handler, static_cast<int32_t>(peer.pid)).detach();
        } catch (const std::system_error&) {
            std::lock_guard guard(shared->lock);
            --shared->active;
        }
    }
}

void serve(std::shared_ptr<AgentSocketServer::Shared> shared, diskcore::UniqueFd connection,
           AgentSocketServer::Handler handler, int32_t peer) {
    pthread_setname_np(pthread_self(), "zz.agent.conn");
    try {
        AgentBridgeRequest request =
            AgentBridgeRequest::decode(AgentSocketClient::readLine(connection.get()));
        // Set after decoding, so the process number from the kernel replaces whatever the message
        // led to.
        request.peerProcess = peer;
        auto slot = std::make_shared<ReplySlot>();
        {
            // The inner block drops this thread's own handle before the wait. If it were kept, a
            // handler that discards its reply would never trigger abandon and the wait would not
            // end.
            auto handle = std::make_shared<ReplyHandle>(slot);
            handler(std::move(request),
                    [handle](AgentJSON reply) { handle->slot->finish(std::move(reply)); });
        }
        std::optional<std::string> line;
        {
            std::unique_lock wait(slot->lock);
            // Has no time limit: the handler may answer later from another thread, and the wait
            // ends with its reply or with the loss of the last copy.
            slot->changed.wait(wait, [&] { return slot->done; });
            if (slot->value) {
                line = slot->value->encoded();
            }
        }
        if (line) {
            // Written after the slot's lock is released, so a slow client does not hold it.
            AgentSocketClient::writeLine(*line, connection.get());
        }
    } catch (const std::exception&) {
        // A failed connection is closed without a word.
    }
    // Closed before the count drops, so a connection no longer counted has no open descriptor
    // here.
    connection.reset();
    std::lock_guard guard(shared->lock);
    --shared->active;
}

}  // namespace

AgentSocketServer::AgentSocketServer() : m_shared(std::make_shared<Shared>()) {}

AgentSocketServer::~AgentSocketServer() {
    stop();
}

void AgentSocketServer::start(const std::string& path, Handler handler) {
    bool failed;
    {
        std::lock_guard guard(m_shared->lock);
        // While already listening, start returns at once and ignores the new path and handler.
        if (m_shared->descriptor != -1 && !m_shared->failed) {
            return;
        }
        failed = m_shared->failed;
    }
    // A loop that ended on its own leaves a socket and a thread to collect.
    if (failed || m_shared->acceptThread.joinable()) {
        stop();
    }
    std::string folder(diskcore::paths::parent(path));
    AgentSecurity::preparePrivateDirectory(folder.empty() ? "." : folder);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
            throw AgentSecurity::failure("An unsafe item occupies the agent socket location.");
        }
        bool live = false;
        try {
            // Tests for a live listener by connecting; the returned descriptor closes immediately.
            // A failed connect marks the socket as left over, and it must go because bind refuses
            // an existing path.
            AgentSocketClient::connect(path);
            live = true;
        } catch (const std::exception&) {
        }
        if (live) {
            throw AgentSecurity::failure("Another Zizarer instance is listening.");
        }
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            throw AgentSecurity::failure("Cannot replace the stale agent socket.");
        }
    }
    diskcore::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener) {
        throw AgentSecurity::failure("Cannot create the local agent listener.");
    }
    AgentSocketClient::Address address = AgentSocketClient::address(path);
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address.address),
               address.length) != 0) {
        throw AgentSecurity::failure("Cannot bind the local agent listener.");
    }
    struct stat bound {};
    // The mode is narrowed before listen, and until listen no connection can succeed. The lstat
    // then records the identity of the file just bound.
    if (::chmod(path.c_str(), 0600) != 0 || ::listen(listener.get(), 16) != 0 ||
        ::lstat(path.c_str(), &bound) != 0) {
        ::unlink(path.c_str());
        throw AgentSecurity::failure("Cannot protect the local agent listener.");
    }
    // From here stop closes the descriptor, no longer the UniqueFd.
    int fd = listener.release();
    {
        std::lock_guard guard(m_shared->lock);
        // Must be set before the thread starts, because acceptLoop returns at once if the
        // descriptor is not its listener.
        m_shared->descriptor = fd;
        m_shared->failed = false;
        m_shared->path = path;
        m_shared->identity = std::make_pair(bound.st_dev, bound.st_ino);
    }
    try {
        m_shared->acceptThread = std::thread(acceptLoop, m_shared, fd, std::move(handler));
    } catch (const std::system_error&) {
        stop();
        throw AgentSecurity::failure("Cannot create the local agent listener.");
    }
}

void AgentSocketServer::stop() {
    int descriptor;
    std::optional<std::string> path;
    std::optional<std::pair<dev_t, ino_t>> identity;
    {
        std::lock_guard guard(m_shared->lock);
        // Taking the values out under the lock makes a second stop find -1 and no path, and so do
        // nothing.
        descriptor = std::exchange(m_shared->descriptor, -1);
        m_shared->failed = false;
        path = std::exchange(m_shared->path, std::nullopt);
        identity = std::exchange(m_shared->identity, std::nullopt);
    }
    if (descriptor >= 0) {
        ::shutdown(descriptor, SHUT_RDWR);  // wakes the accept loop
    }
    // A thread cannot join itself, hence the id check.
    if (m_shared->acceptThread.joinable() &&
        m_shared->acceptThread.get_id() != std::this_thread::get_id()) {
        m_shared->acceptThread.join();
    }
    // Closed after the join: otherwise the number could be reused for another file while the loop
    // still calls accept on it.
    if (descriptor >= 0) {
        ::close(descriptor);
    }
    if (path && identity) {
        struct stat st {};
        // A file that has since replaced ours at this path has another inode or device and is left
        // alone.
        if (::lstat(path->c_str(), &st) == 0 && st.st_dev == identity->first &&
            st.st_ino == identity->second) {
            ::unlink(path->c_str());
        }
    }
}

bool AgentSocketServer::isListening() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->descriptor != -1 && !m_shared->failed;
}

int AgentSocketServer::activeConnections() const {
    std::lock_guard guard(m_shared->lock);
    return m_shared->active;
}

}  // namespace agentbridge
