// SPDX-License-Identifier: MIT
#include "HttpBench.h"

#include "diskcore/foundation/CommandLineCheck.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "agentbridge/http/AgentHTTPServer.h"
#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/oauth/AgentOAuth.h"
#include "agentbridge/security/AgentSecurity.h"

using namespace agentbridge;
using Clock = std::chrono::steady_clock;

namespace agentbench {
namespace {

// --- a raw client ---------------------------------------------------------

// One exchange on a new connection: the whole answer, "" when the server
// closed without a byte (turned away).
std::string exchange(uint16_t port, const std::string& head, const std::string& body) {
    // Each call opens and closes its own connection, so every measured request includes the cost
    // of a TCP connect. A failed connect or send also returns an empty string, which load() counts
    // just like being turned away.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        auto sendAll = [&](const std::string& bytes) {
            // send() may accept only part of the bytes, so the loop resumes at done until
            // everything is out. MSG_NOSIGNAL makes a write to a closed peer return an error
            // instead of raising SIGPIPE.
            size_t done = 0;
            while (done < bytes.size()) {
                ssize_t put = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (put <= 0) {
                    return false;
                }
                done += static_cast<size_t>(put);
            }
            return true;
        };
        if (sendAll(head) && sendAll(body)) {
            char buffer[16384];
            // Reads until the peer closes and does not look at Content-Length, so a server used
            // with this client must close the connection after its reply; otherwise the call
            // blocks here.
            while (true) {
                ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0) {
                    break;
                }
                answer.append(buffer, static_cast<size_t>(got));
            }
        }
    }
    ::close(fd);
    return answer;
}

std::string jsonMember(const std::string& body, const std::string& key) {
    // The argument is the whole HTTP answer, headers included: the JSON starts 4 bytes after the
    // position where the blank line is found. Precondition: the answer has that blank line and key
    // names a string member, since the result is dereferenced directly.
    return *AgentJSON::decode(body.substr(body.find("\r\n\r\n") + 4))[key].string();
}

// --- the bare loop: same model, fixed reply -------------------------------

class BareServer {
public:
    BareServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // The port stays zero, so the kernel picks a free one at bind(); getsockname() then writes
        // the chosen port back into this struct.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 16);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        // Started last, when the socket is listening and m_port is set, because the thread uses
        // m_fd at once.
        m_thread = std::thread([this] { acceptLoop(); });
    }
    ~BareServer() {
        // Set before the shutdown that wakes the blocked accept4(): the accept loop then sees the
        // flag and ends. The descriptor is closed only after the join, so the loop never calls
        // accept on a closed or reused number.
        m_stopping = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
        // Connection threads are detached and still use this object to decrement m_active, so the
        // destructor must wait for zero before the members go away.
        while (m_active > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    uint16_t port() const { return m_port; }

private:
    void acceptLoop() {
        while (!m_stopping) {
            int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                continue;
            }
            // fetch_add returns the count before the addition: the 16th connection sees 15 and is
            // served, the 17th sees 16, gives its place back and is closed without a byte. The
            // client reads that as an empty answer and tries again.
            if (m_active.fetch_add(1) >= 16) {
                --m_active;
                ::close(fd);
                continue;
            }
            std::thread([this, fd] {
                serve(fd);
                ::close(fd);
                // The last use of this in the thread; after it the destructor may finish.
                --m_active;
            }).detach();
        }
    }
    static void serve(int fd) {
        std::string buffer;
        char chunk[8192];
        size_t end;
        // end is the offset of the blank line that closes the headers. A peer that leaves before
        // sending it gets no reply.
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0) {
                return;
            }
            buffer.append(chunk, static_cast<size_t>(got));
        }
        size_t length = 0;
        size_t at = buffer.find("Content-Length: ");
        if (at != std::string::npos && at < end) {
            // 16 is the length of "Content-Length: " with its space; stoul stops at the carriage
            // return. The match is case-sensitive, which fits the heads built in runHttpBench().
            length = std::stoul(buffer.substr(at + 16));
        }
        // Body bytes that arrived together with the headers. With a 46-byte body of which 10 came
        // along, have is 10 and the loop below reads the other 36. The body is drained, though
        // unused, because closing a TCP socket with unread input can reset the connection and lose
        // the reply.
        size_t have = buffer.size() - end - 4;
        while (have < length) {
            ssize_t got = ::recv(fd, chunk, std::min(sizeof chunk, length - have), 0);
            if (got <= 0) {
                return;
            }
            have += static_cast<size_t>(got);
        }
        static const std::string reply =
            "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
            "Connection: close\r\n\r\n{}";
        ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
    }

    int m_fd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stopping = false;
    // Counts accepted connections whose thread has not finished; it enforces the limit of 16 and
    // lets the destructor wait.
    std::atomic<int> m_active = 0;
    std::thread m_thread;
};

// --- the real endpoint: listener + AgentOAuth on one executor thread -----

class Endpoint {
public:
    Endpoint() {
        m_executor = std::thread([this] {
            pthread_setname_np(pthread_self(), "zz.agent.oauth");
            while (true) {
                std::function<void()> job;
                {
                    std::unique_lock lock(m_lock);
                    // The thread returns only when it is woken with an empty queue, so jobs posted
                    // before the stop still run.
                    m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
                    if (m_jobs.empty()) {
                        return;
                    }
                    job = std::move(m_jobs.front());
                    m_jobs.pop_front();
                }
                // Runs without the lock, so connection threads can post while a request is being
                // handled.
                job();
            }
        });
        // Requests come in on the server's side and are only queued here; m_oauth is built and
        // used on the executor alone, so it needs no lock of its own.
        m_server.start(0, [this](AgentHTTPRequest request, AgentHTTPServer::Reply reply) {
            post([this, request = std::move(request), reply = std::move(reply)] {
                m_oauth->handle(request, reply);
            });
        });
        AgentOAuth::Callbacks callbacks;
        callbacks.onPair = [](auto&&...) {};
        // Every session counts as approved, which lets signIn() go from the authorize page to the
        // redirect without an owner answering. The pairing and registration callbacks do nothing.
        callbacks.status = [](const std::string&) { return std::string("approved"); };
        callbacks.permissions = [](const std::string&) { return permissions(AgentRole::Admin); };
        callbacks.saveRegistration = [](const AgentOAuth::Registration&) {};
        // tools/list through the dispatcher, answered on the executor.
        callbacks.rpc = [this](const std::string&, const AgentJSON& message,
                               std::function<void(AgentJSON)> done) {
            // The tool callback returns an empty value, so the run measures the dispatcher and not
            // the work of a tool.
            AgentJSON answer =
                AgentMCP::respond(message, permissions(AgentRole::Admin),
                                  [](const std::string&, const AgentJSON&) { return AgentJSON(); });
            done(std::move(answer));
        };
        // AgentOAuth needs the port, so it is made after start(). The wait keeps callbacks and
        // made, both captured by reference, alive until the job has used them, and ensures m_oauth
        // exists before the constructor hands the port to a caller.
        std::promise<void> made;
        post([&] {
            m_oauth = std::make_unique<AgentOAuth>(
                m_server.port(), std::vector<AgentOAuth::Registration>{}, callbacks);
            made.set_value();
        });
        made.get_future().wait();
    }
    ~Endpoint() {
        // The order matters: open connections may still wait for replies that only the executor
        // produces, so it has to keep running until the count is zero. Stopping it first could
        // leave them without an answer.
        m_server.stop();
        while (m_server.activeConnections() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        {
            std::lock_guard guard(m_lock);
            m_stopping = true;
            m_wake.notify_all();
        }
        m_executor.join();
    }
    uint16_t port() const { return m_server.port(); }
    const AgentHTTPServer& server() const { return m_server; }

    // Signs in over HTTP as a client would; the access token.
    std::string signIn() {
        // Already ends in a line break, so the requests without a body need just one more to close
        // their headers.
        std::string host = "Host: 127.0.0.1:" + std::to_string(port()) + "\r\n";
        std::string redirect = "http://127.0.0.1:3000/cb";
        std::string reg = R"({"client_name":"bench","redirect_uris":[")" + redirect + R"("]})";
        std::string client =
            jsonMember(exchange(port(),
                                "POST /register HTTP/1.1\r\n" + host +
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(reg.size()) + "\r\n\r\n",
                                reg),
                       "client_id");
        // 43 characters is the shortest verifier PKCE allows. Its challenge goes out with the
        // authorize request and the verifier itself with the token request, so both must come from
        // this one string.
        std::string verifier(43, 'v');
        std::string page = exchange(
            port(),
            "GET /authorize?response_type=code&code_challenge_method=S256&client_id=" + client +
                "&redirect_uri=" + url::percentEncoded(redirect) + "&code_challenge=" +
                AgentOAuth::challenge(verifier) + " HTTP/1.1\r\n" + host + "\r\n",
            "");
        // Skips the 4 characters of "?id=" and takes the 43 of the id; the code below is cut out
        // the same way after "code=". The redirect address is only read from the JSON, never
        // opened.
        std::string id = page.substr(page.find("?id=") + 4, 43);
        std::string location = jsonMember(
            exchange(port(), "GET /authorization-result?id=" + id + " HTTP/1.1\r\n" + host + "\r\n",
                     ""),
            "redirect");
        std::string code = location.substr(location.find("code=") + 5, 43);
        std::string form =
            "grant_type=authorization_code&code=" + code + "&client_id=" + client +
            "&redirect_uri=" + url::percentEncoded(redirect) + "&code_verifier=" + verifier +
            "&resource=" +
            url::percentEncoded("http://127.0.0.1:" + std::to_string(port()) + "/mcp");
        return jsonMember(exchange(port(),
                                   "POST /token HTTP/1.1\r\n" + host +
                                       "Content-Type: application/x-www-form-urlencoded\r\n"
                                       "Content-Length: " +
                                       std::to_string(form.size()) + "\r\n\r\n",
                                   form),
                          "access_token");
    }

private:
    void post(std::function<void()> job) {
        // May be called from any thread. One notification is enough because the executor is the
        // only waiter.
        std::lock_guard guard(m_lock);
        m_jobs.push_back(std::move(job));
        m_wake.notify_one();
    }

    AgentHTTPServer m_server;
    std::unique_ptr<AgentOAuth> m_oauth;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    // Guarded by m_lock, like m_jobs; a plain bool is enough because it is read and written only
    // under that lock.
    bool m_stopping = false;
    std::thread m_executor;
};

// --- load -----------------------------------------------------------------

struct LoadResult {
    size_t completed = 0;
    // Counts attempts, not requests: one request turned away three times before its answer adds
    // three here and one to completed.
    size_t turnedAway = 0;
    size_t failed = 0;
    double seconds = 0;
    double p50 = 0, p99 = 0;  // milliseconds
};

LoadResult load(uint16_t port, const std::string& head, const std::string& body, int clients,
                std::chrono::milliseconds duration) {
    std::atomic<bool> stop = false;
    std::mutex lock;
    std::vector<double> latencies;
    LoadResult result;
    std::vector<std::thread> threads;
    auto started = Clock::now();
    // Each client has one request in flight at a time and sends the next when the answer is in, so
    // the offered load follows the server's speed.
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            std::vector<double> mine;
            size_t away = 0, failed = 0;
            while (!stop) {
                // The clock starts before the first attempt and is not reset on a retry, so a
                // latency includes the refusals and the 1 ms pauses between them.
                auto begin = Clock::now();
                std::string answer;
                while (!stop) {
                    answer = exchange(port, head, body);
                    if (!answer.empty()) {
                        break;
                    }
                    ++away;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // Empty here means the run stopped while the request was still being turned away;
                // it leaves no latency sample.
                if (answer.empty()) {
                    break;
                }
                if (answer.rfind("HTTP/1.1 200 ", 0) != 0) {
                    ++failed;
                    continue;
                }
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
            }
            // Samples are gathered per thread and merged once at the end, so clients do not
            // contend for the lock while they are being timed.
            std::lock_guard guard(lock);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
            result.turnedAway += away;
            result.failed += failed;
        });
    }
    std::this_thread::sleep_for(duration);
    stop = true;
    for (auto& t : threads) {
        t.join();
    }
    // Taken after the joins, because requests in flight at the stop still finish and are counted
    // in completed; dividing by the planned duration would overstate the rate.
    result.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    result.completed = latencies.size();
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // Indexes into the sorted samples: with 200 of them p50 is element 100 and p99 element
        // 198. Without samples both stay 0.
        result.p50 = latencies[latencies.size() / 2];
        result.p99 = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)];
    }
    return result;
}

void print(std::ostream& out, const char* name, const LoadResult& r) {
    // One JSON object per line, flushed at once. The rate is cut to a whole number, and name is
    // written unescaped, so it must hold no quotes.
    out << "{\"run\":\"" << name << "\",\"completed\":" << r.completed
        << ",\"per_second\":" << static_cast<long>(r.completed / r.seconds)
        << ",\"p50_ms\":" << r.p50 << ",\"p99_ms\":" << r.p99 << ",\"turned_away\":" << r.turnedAway
        << ",\"failed\":" << r.failed << "}" << std::endl;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // stol skips the blanks after the 6 characters of "VmRSS:" and stops before the unit.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

// Sixteen connections each send a 1 MiB body; the handler holds every
// request until all sixteen are read, and the resident size is read then.
void memory(std::ostream& out) {
    const std::string body(1048576, 'm');
    std::mutex lock;
    std::condition_variable all;
    int inside = 0;
    long peak = 0;
    AgentHTTPServer server;
    server.start(0, [&](AgentHTTPRequest, AgentHTTPServer::Reply reply) {
        std::unique_lock guard(lock);
        ++inside;
        // The last handler to enter takes the reading while the other fifteen wait with their
        // requests still in memory. This needs all sixteen to be in handlers at the same time,
        // each on its own thread.
        if (inside == 16) {
            peak = residentKiB();
            all.notify_all();
        }
        // inside never goes down, so the condition stays true for every handler once the sixteenth
        // has arrived.
        all.wait(guard, [&] { return inside >= 16; });
        reply({200, {}, "{}"});
    });
    // Read after the shared body is allocated, so that copy is in both figures. The client threads
    // run in this process too, so their stacks and buffers are part of the rise.
    long before = residentKiB();
    std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                       "\r\nContent-Length: 1048576\r\n\r\n";
    std::vector<std::thread> clients;
    for (int i = 0; i < 16; ++i) {
        clients.emplace_back([&] { exchange(server.port(), head, body); });
    }
    for (auto& t : clients) {
        t.join();
    }
    server.stop();
    out << "{\"run\":\"memory\",\"connections\":16,\"body_bytes\":1048576,\"rss_before_kib\":"
        << before << ",\"rss_held_kib\":" << peak
        << ",\"rise_mib\":" << static_cast<double>(peak - before) / 1024.0 << "}" << std::endl;
}

}  // namespace

int runHttpBench(const HttpBenchOptions& options, std::ostream& out) {
    const std::string call = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
    {
        // Each server lives in its own block and is torn down before the next run starts, so the
        // runs do not compete with one another.
        Endpoint endpoint;
        std::string token = endpoint.signIn();
        std::string head =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(endpoint.port()) +
            "\r\nContent-Type: application/json\r\nAuthorization: Bearer " + token +
            "\r\nContent-Length: " + std::to_string(call.size()) + "\r\n\r\n";
        // Checks token and request once before the timed run, where a wrong answer would only show
        // up as a count of failures.
        std::string probe = exchange(endpoint.port(), head, call);
        if (probe.rfind("HTTP/1.1 200 ", 0) != 0) {
            std::cerr << "agent_bench: the endpoint did not answer tools/list\n";
            return 1;
        }
        print(out, "http_mcp",
              load(endpoint.port(), head, call, options.clients, options.duration));
    }
    {
        // The same listener (its checks of the peer, the request's limits)
        // with a fixed reply from the connection's thread: what the listener
        // costs without the sign-in checks and the dispatcher.
        AgentHTTPServer fixed;
        fixed.start(0, [](AgentHTTPRequest, AgentHTTPServer::Reply reply) {
            reply({200, {{"Content-Type", "application/json"}}, "{}"});
        });
        std::string head =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(fixed.port()) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(call.size()) +
            "\r\n\r\n";
        print(out, "http_fixed", load(fixed.port(), head, call, options.clients, options.duration));
        fixed.stop();
        // Lets the remaining connections end before the server is destroyed and the next run is
        // timed.
        while (fixed.activeConnections() > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    {
        // The baseline: threads and sockets with a canned reply. Body, client count and duration
        // match the runs above, so the differences show what each layer adds.
        BareServer bare;
        std::string head =
            "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bare.port()) +
            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(call.size()) +
            "\r\n\r\n";
        print(out, "bare_loop", load(bare.port(), head, call, options.clients, options.duration));
    }
    if (options.memory) {
        memory(out);
    }
    return 0;
}

int httpBenchMain(int argc, char** argv) {
    // Covers writes that do not pass MSG_NOSIGNAL, such as output to a closed pipe.
    std::signal(SIGPIPE, SIG_IGN);
    HttpBenchOptions options;
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--clients" && i + 1 < argc) {
            options.clients = static_cast<int>(values.whole("--clients", argv[++i], 1, 100'000));
        } else if (flag == "--seconds" && i + 1 < argc) {
            // Converted to whole milliseconds, the rest cut off: 0.25 gives 250, and the smallest
            // accepted value, 0.001, gives 1.
            options.duration = std::chrono::milliseconds(
                static_cast<long>(values.decimal("--seconds", argv[++i], 0.001, 86400) * 1000));
        } else if (flag == "--no-memory") {
            options.memory = false;
        } else if (flag != "--http") {
            // Also reached when --clients or --seconds is the last argument and has no value.
            // --http itself is accepted and skipped.
            std::cerr << "usage: agent_bench --http [--clients N] [--seconds S] [--no-memory]\n";
            return 2;
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    return runHttpBench(options, std::cout);
}

}  // namespace agentbench
