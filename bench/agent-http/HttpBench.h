// SPDX-License-Identifier: MIT
// The loopback HTTP MCP endpoint under load, beside a bare loop of the same
// connection model; and the memory that sixteen 1 MiB bodies cost.
#pragma once

#include <chrono>
#include <iosfwd>

namespace agentbench {

struct HttpBenchOptions {
    int clients = 64;
    std::chrono::milliseconds duration{10000};
    bool memory = true;
};

// Prints one JSON line per measurement to `out`; returns an exit status.
int runHttpBench(const HttpBenchOptions& options, std::ostream& out);

// The command line [--http] [--clients N] [--seconds S] [--no-memory] of
// agent_http_bench and agent_bench --http; returns the exit status (2 for a
// bad command line).
int httpBenchMain(int argc, char** argv);

}  // namespace agentbench
