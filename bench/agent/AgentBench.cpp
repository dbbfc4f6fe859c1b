// SPDX-License-Identifier: MIT
// agent_bench [--seconds N] [--clients N]
// agent_bench --http [--seconds N] [--clients N] [--no-memory]
//
// Two runs on the same connection model (a new connection per request, the
// server's cap of 16 live connections): a bare exchange whose handler
// answers a fixed reply (the bytes of a tools/list answer), then "rpc"
// tools/list through the host stand-in with an approved session (token
// digest, session lookup, the MCP dispatcher, the catalogue's descriptors).
// Clients retry a turned-away request after 1 ms; latency is from the first
// attempt to the reply, as the client sees it. Prints one line per run and
// the ratios.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "HttpBench.h"
#include "AgentDevHost.h"
#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/socket/AgentSocketClient.h"
#include "agentbridge/socket/AgentSocketServer.h"

using namespace agentbridge;
using Clock = std::chrono::steady_clock;

namespace {

struct Result {
    uint64_t requests = 0;
    uint64_t turnedAway = 0;
    double seconds = 0;
    double p50 = 0;
    double p99 = 0;
};

Result drive(const std::string& path, const AgentBridgeRequest& request, int clients,
             double seconds) {
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::atomic<uint64_t> turnedAway{0};
    auto start = Clock::now();
    auto deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            auto& mine = latencies[static_cast<size_t>(c)];
            while (Clock::now() < deadline) {
                auto first = Clock::now();
                for (;;) {
                    try {
                        AgentSocketClient::request(request, path);
                        break;
                    } catch (const std::exception&) {
                        ++turnedAway;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                }
                mine.push_back(
                    std::chrono::duration<double, std::milli>(Clock::now() - first).count());
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    Result result;
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& l : latencies) {
        all.insert(all.end(), l.begin(), l.end());
    }
    std::sort(all.begin(), all.end());
    result.requests = all.size();
    result.turnedAway = turnedAway;
    if (!all.empty()) {
        result.p50 = all[all.size() / 2];
        result.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    }
    return result;
}

void print(const char* name, const Result& r) {
    std::printf("%-14s %8llu requests %9.0f req/s  p50 %7.3f ms  p99 %7.3f ms  turned away %llu\n",
                name, static_cast<unsigned long long>(r.requests), r.requests / r.seconds, r.p50,
                r.p99, static_cast<unsigned long long>(r.turnedAway));
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: agent_bench [--seconds N] [--clients N]\n"
        "       agent_bench --http [--seconds N] [--clients N] [--no-memory]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--seconds= --clients= --http --no-memory")) {
        return *exit;
    }
    // --http: the loopback HTTP MCP endpoint instead (bench/agent-http/).
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--http") {
            return agentbench::httpBenchMain(argc, argv);
        }
    }
    double seconds = 10;
    int clients = 64;
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string flag = argv[i];
        if (flag == "--seconds") {
            seconds = values.decimal("--seconds", argv[i + 1], 0.001, 86400);
        } else if (flag == "--clients") {
            clients = static_cast<int>(values.whole("--clients", argv[i + 1], 1, 100'000));
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    char pattern[] = "/tmp/zzbench.XXXXXX";
    if (!::mkdtemp(pattern)) {
        return 1;
    }
    std::string folder = pattern;
    const AgentJSON listRequest =
        AgentJSON::decode(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");

    // The host with one approved session.
    AgentDevHost host;
    std::string token = AgentSecurity::randomToken();
    host.handle(AgentBridgeRequest(
        "pair", std::nullopt,
        AgentJSON::Object{{"client", "bench"},
                          {"tokenHash", AgentSecurity::hash(token)},
                          {"permissions", AgentJSON::Array{"read", "scan", "navigate"}}}));
    host.approve(1, AgentRole::Guide);
    AgentBridgeRequest rpc("rpc", token, listRequest);
    AgentJSON fixed = host.handle(rpc);
    std::printf("reply: %zu bytes; %d clients, %.0f s per run\n", fixed.encoded().size(), clients,
                seconds);

    AgentSocketServer bare;
    bare.start(folder + "/bare.sock",
               [fixed](AgentBridgeRequest, AgentSocketServer::Reply reply) { reply(fixed); });
    Result bareResult = drive(folder + "/bare.sock", rpc, clients, seconds);
    bare.stop();
    print("bare exchange", bareResult);

    host.start(folder + "/host.sock");
    Result rpcResult = drive(folder + "/host.sock", rpc, clients, seconds);
    host.stop();
    print("rpc tools/list", rpcResult);

    double throughput =
        (rpcResult.requests / rpcResult.seconds) / (bareResult.requests / bareResult.seconds);
    double p99 = bareResult.p99 > 0 ? rpcResult.p99 / bareResult.p99 : 0;
    std::printf("throughput %.2f x bare (target >= 0.5), p99 %.2f x bare (target <= 2)\n",
                throughput, p99);
    ::rmdir(folder.c_str());
    return 0;
}
