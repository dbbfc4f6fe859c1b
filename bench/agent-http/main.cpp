// SPDX-License-Identifier: MIT
// agent_http_bench [--clients N] [--seconds S] [--no-memory]: the loopback
// HTTP MCP endpoint under load beside a bare loop, and the memory of sixteen
// 1 MiB bodies; one JSON line per measurement. (agent_bench --http runs the
// same.)
#include <csignal>
#include <iostream>
#include <string>

#include "HttpBench.h"

int main(int argc, char** argv) {
    std::signal(SIGPIPE, SIG_IGN);
    agentbench::HttpBenchOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string flag = argv[i];
        if (flag == "--clients" && i + 1 < argc) {
            options.clients = std::stoi(argv[++i]);
        } else if (flag == "--seconds" && i + 1 < argc) {
            options.duration =
                std::chrono::milliseconds(static_cast<long>(std::stod(argv[++i]) * 1000));
        } else if (flag == "--no-memory") {
            options.memory = false;
        } else if (flag != "--http") {
            std::cerr << "usage: agent_http_bench [--clients N] [--seconds S] [--no-memory]\n";
            return 2;
        }
    }
    return agentbench::runHttpBench(options, std::cout);
}
