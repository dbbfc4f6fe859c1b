// SPDX-License-Identifier: MIT
// agent_http_bench [--clients N] [--seconds S] [--no-memory]: the loopback
// HTTP MCP endpoint under load beside a bare loop, and the memory of sixteen
// 1 MiB bodies; one JSON line per measurement. agent_bench --http runs the
// same.
#include "HttpBench.h"
#include "diskcore/foundation/CommandLineCheck.h"

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: agent_http_bench [--clients N] [--seconds S] [--no-memory]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--clients= --seconds= --no-memory --http")) {
        return *exit;
    }
    return agentbench::httpBenchMain(argc, argv);
}
