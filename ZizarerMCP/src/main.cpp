// SPDX-License-Identifier: MIT
// zizarer-mcp: the MCP server an AI client starts; it reaches the running
// Zizarer over the agent socket.
#include <memory>
#include <string>
#include <vector>

#include "zizarermcp/SecretServiceStore.h"
#include "zizarermcp/ZizarerMCP.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    return zizarermcp::run(arguments,
                           [] { return std::make_unique<zizarermcp::SecretServiceStore>(); });
}
