// SPDX-License-Identifier: MIT
// The listening side of the per-user agent socket.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "agentbridge/json/AgentBridgeRequest.h"
#include "agentbridge/json/AgentJSON.h"

namespace agentbridge {

// Listens on a filesystem unix socket and hands every request to a handler.
// Accepts on the thread "zz.agent.accept"; each accepted connection gets a
// thread of its own ("zz.agent.conn"), at most 16 live at once (the 17th is
// closed unread). Peers whose SO_PEERCRED uid is not getuid() are closed
// unread. A connection reads one line (10 s time-outs), decodes an
// AgentBridgeRequest (a bad line is closed without a reply) with the peer's
// SO_PEERCRED pid as its `peerProcess`, calls the
// handler and writes the reply it is given, then closes. A connection
// failure is never reported and never stops the listener; a failed accept is
// retried (after 100 ms for EMFILE, ENFILE, ENOBUFS, ENOMEM).
//
// start/stop/isListening may be called from any thread. The handler runs on
// the connection's thread and may call the reply from any thread, once; a
// reply that is never called (every copy destroyed) closes the connection
// without a line. Connections still being served when the server stops or is
// destroyed finish on their own.
class AgentSocketServer {
public:
    using Reply = std::function<void(AgentJSON)>;
    using Handler = std::function<void(AgentBridgeRequest, Reply)>;

    static constexpr int kMaximumConnections = 16;

    AgentSocketServer();
    ~AgentSocketServer();  // stop()
    AgentSocketServer(const AgentSocketServer&) = delete;
    AgentSocketServer& operator=(const AgentSocketServer&) = delete;

    // Starts listening at `path`; does nothing while already listening.
    // Prepares the folder as a private folder (its error passes on); a live
    // listener at the path: "Another Zizarer instance is listening."; this
    // user's stale socket is removed ("Cannot replace the stale agent
    // socket." when it cannot be); anything else there: "An unsafe item
    // occupies the agent socket location." and it is left alone. Then
    // socket ("Cannot create the local agent listener."), bind ("Cannot bind
    // the local agent listener."), chmod 0600 + listen(16) + lstat
    // ("Cannot protect the local agent listener."). A failed start leaves
    // the server idle and no socket file of its own.
    void start(const std::string& path, Handler handler);

    // Stops listening and removes the socket file if it is still the one
    // this server created (device and inode). Harmless when idle.
    void stop();

    bool isListening() const;
    // Connections accepted and not yet finished.
    int activeConnections() const;

    // State shared with the accept and connection threads (internal).
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace agentbridge
