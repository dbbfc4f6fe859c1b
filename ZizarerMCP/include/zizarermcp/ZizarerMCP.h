// SPDX-License-Identifier: MIT
// The helper's entry: command line, one-shot commands and the stdio loop.
#pragma once

#include <string>
#include <vector>

#include "zizarermcp/CredentialStore.h"
#include "zizarermcp/MCPBridge.h"

namespace zizarermcp {

// The parsed command line. Arguments are read left to right; "--ephemeral"
// and "--socket PATH" (PATH must begin with "/", the last one counts) keep
// parsing; the first other argument decides the outcome and ends parsing.
struct Options {
    enum class Action {
        Serve,    // no deciding argument
        Help,     // "--help"
        Version,  // "--version"
        Forget,   // "--forget"
        Unknown,  // any other argument
        Quit,     // "--socket" last, or followed by a relative path
    };
    Action action = Action::Serve;
    bool ephemeral = false;
    std::string path;  // empty: the default socket path
};

Options parseArguments(const std::vector<std::string>& arguments);

inline constexpr const char* kUsage =
    "zizarer-mcp [--ephemeral] [--socket /absolute/private/agent.sock] [--forget]\n"
    "Credentials are saved only in the keyring. Approve clients in Zizarer.\n";
// "--version": the product's version, on standard output.
std::string versionLine();
inline constexpr const char* kUnknownOption = "Unknown option. Use --help.\n";
inline constexpr const char* kForgotten =
    "Saved Zizarer helper credentials forgotten. Revoke native sessions in Zizarer to invalidate "
    "access.\n";
inline constexpr const char* kForgetFailed =
    "The keyring is unavailable; credentials were not forgotten.\n";

// Reads MCP messages from `input`, one per line, until end of input,
// answering each through the bridge before reading the next. Lines that are
// not JSON get -32700 "Invalid JSON."; a line or waiting text over 1 MiB
// gets -32700 "Request exceeds 1 MiB." at once, and the loop drops the rest
// of that line and reads on. Returns the exit status, always 0.
int serve(int input, MCPBridge& bridge);

// The whole program; `makeStore` is called only when the keyring is needed
// (never with --ephemeral). Returns the exit status (0 in every case).
int run(const std::vector<std::string>& arguments,
        const std::function<std::unique_ptr<CredentialStore>()>& makeStore);

}  // namespace zizarermcp
