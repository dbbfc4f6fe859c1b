// SPDX-License-Identifier: MIT
// agent_http_bench [--clients N] [--seconds S] [--no-memory]: the loopback
// HTTP MCP endpoint under load beside a bare loop, and the memory of sixteen
// 1 MiB bodies; one JSON line per measurement. agent_bench --http runs the
// same.
#include "HttpBench.h"

int main(int argc, char** argv) { return agentbench::httpBenchMain(argc, argv); }
