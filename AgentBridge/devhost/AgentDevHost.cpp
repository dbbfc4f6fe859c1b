// SPDX-License-Identifier: MIT
#include "AgentDevHost.h"

#include <algorithm>
#include <cctype>
#include <sstream>

#include "agentbridge/catalog/AgentTool.h"
#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/security/AgentSecurity.h"

namespace agentbridge {
namespace {

using Object = AgentJSON::Object;

// Answers agent requests from in-memory state and lets an owner steer that state by text commands.
// A "pair" request queues a numbered pairing, approval turns it into a session under the same
// number, and a later "session" or "rpc" request finds that session by hashing its token. Tool
// calls then run with the permissions the session had when the request came in. Socket requests
// and owner commands meet on m_lock, which is not recursive, so code that calls back into a
// locking method or the observer releases it first.
constexpr auto kPairingLifetime = std::chrono::seconds(600);

AgentJSON unauthorized() {
    return Object{{"state", "unauthorized"},
                  {"error", "Native approval is required or this session was revoked."}};
}

// Accepts exactly 64 hex digits, the text form of 32 bytes, in either letter case. The lambda
// takes unsigned char because isxdigit is undefined for negative char values.
bool isHexDigest(const std::string& text) {
    return text.size() == 64 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// Nothing unless the whole word is an int: "12x" stops after 2 of 3 characters and is refused,
// while "abc" and an out-of-range number make stoi throw. "-1" does parse, and then simply matches
// no item.
std::optional<int> numberOf(const std::string& word) {
    try {
        size_t used = 0;
        int n = std::stoi(word, &used);
        return used == word.size() ? std::optional<int>(n) : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

// Intersects what the client requested with what the role holds, so neither side can widen the
// other: a request for scan and navigate under a role holding read and scan yields just scan.
// Unknown requested texts drop out here.
PermissionSet AgentDevHost::Session::permissions() const {
    PermissionSet granted;
    if (revoked) {
        return granted;
    }
    // The qualified name is needed because this member function hides the free function that maps
    // a role to its permissions.
    PermissionSet roleSet = agentbridge::permissions(role);
    for (const std::string& p : requested) {
        if (roleSet.count(p)) {
            granted.insert(p);
        }
    }
    return granted;
}

AgentDevHost::AgentDevHost(Clock clock) : m_clock(std::move(clock)) {
    // Shared parser for the verbs taking a number and a role; action is a pointer to a member
    // function, and words[0] puts the right verb into the usage text. A wrong word count leaves n
    // and role empty, so it ends in the same usage reply as a bad word.
    auto withRole = [this](const std::vector<std::string>& words, auto action) -> std::string {
        std::optional<int> n = words.size() == 3 ? numberOf(words[1]) : std::nullopt;
        std::optional<AgentRole> role = words.size() == 3 ? agentRole(words[2]) : std::nullopt;
        if (!n || !role) {
            return "usage: " + words[0] + " N explorer|guide|operator|admin\n";
        }
        return (this->*action)(*n, *role) ? "ok\n" : "no such item\n";
    };
    auto withNumber = [this](const std::vector<std::string>& words, auto action) -> std::string {
        std::optional<int> n = words.size() == 2 ? numberOf(words[1]) : std::nullopt;
        if (!n) {
            return "usage: " + words[0] + " N\n";
        }
        return (this->*action)(*n) ? "ok\n" : "no such item\n";
    };
    m_commands["list"] = [this](const std::vector<std::string>&) {
        std::string out;
        for (const std::string& line : list()) {
            out += line + "\n";
        }
        return out.empty() ? std::string("nothing\n") : out;
    };
    // Captures by copy because withRole is a local of the constructor, while the stored handler
    // runs long after it has returned.
    m_commands["approve"] = [=](const std::vector<std::string>& w) {
        return withRole(w, &AgentDevHost::approve);
    };
    m_commands["role"] = [=](const std::vector<std::string>& w) {
        return withRole(w, &AgentDevHost::setRole);
    };
    m_commands["deny"] = [=](const std::vector<std::string>& w) {
        return withNumber(w, &AgentDevHost::deny);
    };
    m_commands["revoke"] = [=](const std::vector<std::string>& w) {
        return withNumber(w, &AgentDevHost::revoke);
    };
    m_commands["on"] = [this](const std::vector<std::string>&) {
        setEnabled(true);
        return std::string("ok\n");
    };
    m_commands["off"] = [this](const std::vector<std::string>&) {
        setEnabled(false);
        return std::string("ok\n");
    };
}

void AgentDevHost::start(const std::string& path) {
    m_server.start(path, [this](AgentBridgeRequest request, AgentSocketServer::Reply reply) {
        reply(handle(request));
    });
}

void AgentDevHost::stop() {
    m_server.stop();
}

// Affects pairings created from now on; those already waiting still need an approve command. An
// empty role turns automatic approval off.
void AgentDevHost::setAutoApprove(std::optional<AgentRole> role) {
    std::lock_guard guard(m_lock);
    m_autoApprove = role;
}

void AgentDevHost::setPairingObserver(PairingObserver observer) {
    std::lock_guard guard(m_lock);
    m_observer = std::move(observer);
}

void AgentDevHost::setEnabled(bool enabled) {
    std::lock_guard guard(m_lock);
    m_enabled = enabled;
    if (!enabled) {
        // Only waiting pairings are dropped. Sessions and denials stay, so approved tokens work
        // again after "on", while waiting clients have to send a new pairing request.
        m_pairings.clear();
    }
}

AgentJSON AgentDevHost::handle(const AgentBridgeRequest& request) {
    PermissionSet granted;
    {
        std::lock_guard guard(m_lock);
        if (!m_enabled) {
            return Object{{"error", "Agent access is off."}};
        }
        auto now = m_clock();
        // Expiry is applied lazily, on each request while access is on, and before pair() counts
        // the waiting entries. With the 600 second lifetime a pairing survives at 599 seconds and
        // is gone at 600.
        std::erase_if(m_pairings,
                      [&](const Pairing& p) { return now - p.createdAt >= kPairingLifetime; });
        if (request.operation == "pair") {
            // pair() reports a new pairing to the observer after unlocking.
        } else if (request.operation == "session" || request.operation == "rpc") {
            const Session* session = sessionFor(request.token);
            if (!session) {
                return unauthorized();
            }
            // Copies the rights while the lock is held, since the session pointer must not be used
            // after it is released. A revoke or role change during a running call therefore takes
            // effect from the next request.
            granted = session->permissions();
            if (request.operation == "session") {
                AgentJSON::Array names(granted.begin(), granted.end());
                return Object{{"state", "approved"}, {"permissions", std::move(names)}};
            }
        } else {
            return Object{{"error", "Unknown bridge operation."}};
        }
    }
    // Runs after the block above has released m_lock, because pair() takes it again and would
    // otherwise deadlock.
    if (request.operation == "pair") {
        return pair(request.payload);
    }
    // The tool call works from the copied permissions without the lock, so a slow call does not
    // hold up owner commands or other requests.
    return AgentMCP::respond(request.payload, granted,
                             [&](const std::string& name, const AgentJSON& arguments) {
                                 return execute(name, arguments, granted);
                             });
}

AgentJSON AgentDevHost::pair(const AgentJSON& payload) {
    const std::string* client = payload["client"].string();
    const std::string* tokenHash = payload["tokenHash"].string();
    const AgentJSON::Array* permissions = payload["permissions"].array();
    if (!client || client->empty() || client->size() > 100 || !tokenHash ||
        !isHexDigest(*tokenHash) || !permissions || permissions->size() > 5) {
        return Object{{"error", "Invalid pairing request."}};
    }
    // A new request and a repeat of one still waiting get this same reply. It is also returned
    // when automatic approval has just created the session, so the client learns of the approval
    // from a later request.
    const AgentJSON pending =
        Object{{"state", "pending"}, {"message", "Approve this client in Zizarer → AI Agents."}};
    PairingObserver observer;
    int number = 0;
    {
        std::lock_guard guard(m_lock);
        // Checked before sessions and pairings, so a remembered denial wins and the digest cannot
        // queue again.
        if (m_denied.count(*tokenHash)) {
            return Object{{"state", "denied"}};
        }
        for (const Session& s : m_sessions) {
            if (s.tokenHash == *tokenHash && !s.revoked) {
                return Object{{"state", "approved"}};
            }
        }
        // Makes retries idempotent: a digest that is already waiting keeps its number and creation
        // time, and the observer is not called again.
        for (const Pairing& p : m_pairings) {
            if (p.tokenHash == *tokenHash) {
                return pending;
            }
        }
        if (m_pairings.size() >= 20) {
            return Object{{"error", "Too many pending approvals; review them in Zizarer."}};
        }
        Pairing pairing{m_next++, *client, *tokenHash, {}, m_clock()};
        for (const AgentJSON& p : *permissions) {
            // Entries that are not strings are skipped rather than failing the whole request.
            if (const std::string* text = p.string()) {
                pairing.requested.push_back(*text);
            }
        }
        number = pairing.number;
        m_pairings.push_back(std::move(pairing));
        // Copied under the lock and called after it, so the observer may itself call locking
        // methods such as approve or list.
        observer = m_observer;
        if (m_autoApprove) {
            approveLocked(number, *m_autoApprove);
        }
    }
    if (observer) {
        observer(number, *client);
    }
    return pending;
}

// The caller must hold m_lock and drop the pointer before releasing it, since adding a session can
// reallocate m_sessions. Overlong tokens are refused before any hashing.
const AgentDevHost::Session* AgentDevHost::sessionFor(
    const std::optional<std::string>& token) const {
    if (!token || token->size() > 100) {
        return nullptr;
    }
    std::string digest = AgentSecurity::hash(*token);
    for (const Session& s : m_sessions) {
        if (s.tokenHash == digest && !s.revoked) {
            return &s;
        }
    }
    return nullptr;
}

AgentJSON AgentDevHost::execute(const std::string& name, const AgentJSON& arguments,
                                const PermissionSet& permissions) {
    // Answered ahead of the catalogue lookup and the permission test below, so an echo needs no
    // particular permission here.
    if (name == "zizarer_echo") {
        return Object{{"echo", arguments}};
    }
    if (name == "zizarer_big") {
        // A result of the requested size in bytes of text, for the size limits.
        return Object{
            {"text",
             std::string(static_cast<size_t>(arguments["bytes"].int64().value_or(0)), 'x')}};
    }
    const auto& catalog = AgentTool::catalog();
    auto tool = std::find_if(catalog.begin(), catalog.end(),
                             [&](const AgentTool& t) { return t.name == name; });
    if (tool == catalog.end()) {
        throw AgentSecurity::failure("Unknown tool.");
    }
    if (!permissions.count(tool->permission)) {
        throw AgentSecurity::failure("This session does not have the permission this tool needs.");
    }
    if (name == "zizarer_status") {
        AgentJSON::Array granted(permissions.begin(), permissions.end());
        return Object{{"host", "agent_devhost"}, {"permissions", std::move(granted)}};
    }
    throw AgentSecurity::failure("This tool is not available in the development host.");
}

// The caller must hold m_lock. Age is tested again because expired pairings are erased only when a
// request arrives, so one may still be listed. Revoked sessions stay in m_sessions and count
// towards its limit of 100.
bool AgentDevHost::approveLocked(int number, AgentRole role) {
    auto it = std::find_if(m_pairings.begin(), m_pairings.end(),
                           [&](const Pairing& p) { return p.number == number; });
    if (!m_enabled || it == m_pairings.end() || m_clock() - it->createdAt >= kPairingLifetime ||
        m_sessions.size() > 99) {
        return false;
    }
    // Copies out of the pairing before the erase below invalidates the iterator, and keeps the
    // number, so "approve 3" creates session 3.
    m_sessions.push_back(
        Session{it->number, it->client, it->tokenHash, role, it->requested, false});
    m_pairings.erase(it);
    return true;
}

bool AgentDevHost::approve(int number, AgentRole role) {
    std::lock_guard guard(m_lock);
    return approveLocked(number, role);
}

bool AgentDevHost::deny(int number) {
    std::lock_guard guard(m_lock);
    auto it = std::find_if(m_pairings.begin(), m_pairings.end(),
                           [&](const Pairing& p) { return p.number == number; });
    if (it == m_pairings.end()) {
        return false;
    }
    // The digest has to be stored before the erase, which invalidates the iterator.
    m_denied.insert(it->tokenHash);
    m_pairings.erase(it);
    if (m_denied.size() > 100) {
        m_denied.clear();
    }
    return true;
}

bool AgentDevHost::revoke(int number) {
    std::lock_guard guard(m_lock);
    for (Session& s : m_sessions) {
        if (s.number == number) {
            // The entry is marked, not removed, so it remains in list() and its digest can still
            // be reported as revoked.
            s.revoked = true;
            return true;
        }
    }
    return false;
}

bool AgentDevHost::setRole(int number, AgentRole role) {
    std::lock_guard guard(m_lock);
    for (Session& s : m_sessions) {
        if (s.number == number && !s.revoked) {
            // Permissions are computed from the role at each request, so the change applies from
            // the next one, still capped by what the client requested.
            s.role = role;
            return true;
        }
    }
    return false;
}

std::vector<std::string> AgentDevHost::list() const {
    std::lock_guard guard(m_lock);
    std::vector<std::string> lines;
    for (const Pairing& p : m_pairings) {
        lines.push_back("pairing " + std::to_string(p.number) + " " + p.client);
    }
    for (const Session& s : m_sessions) {
        lines.push_back("session " + std::to_string(s.number) + " " + s.name + " " +
                        std::string(rawValue(s.role)) + (s.revoked ? " revoked" : ""));
    }
    return lines;
}

std::string AgentDevHost::command(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty()) {
        return "";
    }
    Command handler;
    {
        std::lock_guard guard(m_lock);
        auto it = m_commands.find(words[0]);
        if (it == m_commands.end()) {
            return "unknown command: " + words[0] + "\n";
        }
        // The handler is copied and run after unlocking, because the built-in handlers call
        // methods that take m_lock themselves.
        handler = it->second;
    }
    return handler(words);
}

void AgentDevHost::addCommand(const std::string& verb, Command command) {
    std::lock_guard guard(m_lock);
    // Registering an existing verb replaces its handler, which is how the program extends "on" and
    // "off" to the HTTP listener.
    m_commands[verb] = std::move(command);
}

std::string AgentDevHost::tokenState(const std::string& tokenHash) const {
    std::lock_guard guard(m_lock);
    for (const Session& s : m_sessions) {
        if (s.tokenHash == tokenHash) {
            return s.revoked ? "revoked" : "approved";
        }
    }
    // "pending" is the fallback and not a lookup in m_pairings, so an unknown digest or an expired
    // pairing gives it too.
    return m_denied.count(tokenHash) ? "denied" : "pending";
}

PermissionSet AgentDevHost::grantedPermissions(const std::string& tokenHash) const {
    std::lock_guard guard(m_lock);
    for (const Session& s : m_sessions) {
        if (s.tokenHash == tokenHash) {
            return s.permissions();
        }
    }
    return {};
}

}  // namespace agentbridge
