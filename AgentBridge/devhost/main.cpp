// SPDX-License-Identifier: MIT
// agent_devhost: the agent socket answered without the application.
//
//   agent_devhost [--socket PATH] [--approve ROLE] [--build-extension DIR]
//                 [--http PORT]
//
// Prints "listening PATH", then "pairing N CLIENT" for every new pairing.
// Reads owner commands from standard input, one per line: list,
// approve N ROLE, deny N, revoke N, role N ROLE, on, off. Ends at the end of
// standard input. --http PORT also serves MCP over loopback HTTP behind
// OAuth on 127.0.0.1:PORT (0: a free port) and prints "http URL" with the
// endpoint's address; "off" and "on" then also stop the listener and start it
// again with a new OAuth front end. --build-extension packs the zizarer-mcp next to this
// program into DIR/Zizarer.mcpb, prints its path and ends.
// Exit status: 0, 1 after "agent_devhost: <message>", 2 for a bad command line.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AgentDevHTTP.h"
#include "AgentDevHost.h"
#include "agentbridge/extension/AgentExtensionBuilder.h"
#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"

namespace {

constexpr const char* kUsage =
    "usage: agent_devhost [--socket PATH] [--approve ROLE] [--build-extension DIR] [--http PORT]\n";

struct Options {
    std::string socket;
    std::optional<agentbridge::AgentRole> approve;
    std::optional<std::string> extensionFolder;
    std::optional<uint16_t> httpPort;
};

// Parses the command line; nothing on a bad one (after printing why).
std::optional<Options> parse(const std::vector<std::string>& arguments) {
    Options options;
    diskcore::cli::Values values("agent_devhost");
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& flag = arguments[i];
        bool hasValue = i + 1 < arguments.size();
        if (flag == "--socket" && hasValue) {
            // The socket's own private folder is made when it listens, so
            // only the path's form is checked here.
            options.socket = arguments[++i];
            if (options.socket.empty() || options.socket.front() != '/' || options.socket.back() == '/') {
                values.refuse("--socket", options.socket, "must be the absolute path of a socket file");
            }
        } else if (flag == "--approve" && hasValue) {
            options.approve = agentbridge::agentRole(arguments[++i]);
            if (!options.approve) {
                values.refuse("--approve", arguments[i], "must name an agent role");
            }
        } else if (flag == "--build-extension" && hasValue) {
            options.extensionFolder = arguments[++i];
        } else if (flag == "--http" && hasValue) {
            options.httpPort = static_cast<uint16_t>(values.whole("--http", arguments[++i], 0, 65535));
        } else {
            std::cerr << kUsage;
            return std::nullopt;
        }
    }
    if (values.refused()) {
        return std::nullopt;
    }
    return options;
}

std::string helperNextToThisProgram() {
    char buffer[4096];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string self = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    return diskcore::paths::appending(diskcore::paths::parent(self), "zizarer-mcp");
}

}  // namespace

int main(int argc, char** argv) {
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage,
                                          "--socket= --approve= --build-extension= --http=")) {
        return *exit;
    }
    std::optional<Options> options = parse(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        if (options->extensionFolder) {
            std::cout << agentbridge::AgentExtensionBuilder::build(
                             helperNextToThisProgram(), *options->extensionFolder, "1.0.0")
                      << std::endl;
            return 0;
        }
        std::string path =
            options->socket.empty() ? agentbridge::AgentSecurity::socketPath() : options->socket;
        agentbridge::AgentDevHost host;
        host.setAutoApprove(options->approve);
        host.setPairingObserver([](int number, const std::string& client) {
            std::cout << "pairing " << number << " " << client << std::endl;
        });
        host.start(path);
        std::cout << "listening " << path << std::endl;
        std::unique_ptr<agentbridge::AgentDevHTTP> http;
        if (options->httpPort) {
            http = std::make_unique<agentbridge::AgentDevHTTP>(host);
            http->start(*options->httpPort);
            uint16_t bound = http->port();
            std::cout << "http http://127.0.0.1:" << bound << "/mcp" << std::endl;
            host.addCommand("off", [&host, &http](const std::vector<std::string>&) {
                host.setEnabled(false);
                http->stop();
                return std::string("ok\n");
            });
            host.addCommand("on", [&host, &http, bound](const std::vector<std::string>&) {
                host.setEnabled(true);
                try {
                    http->start(bound);
                } catch (const diskcore::EngineError& error) {
                    return error.message() + "\n";
                }
                return std::string("ok\n");
            });
        }
        for (std::string line; std::getline(std::cin, line);) {
            std::cout << host.command(line) << std::flush;
        }
        host.stop();
    } catch (const diskcore::EngineError& error) {
        std::cerr << "agent_devhost: " << error.message() << "\n";
        return 1;
    }
    return 0;
}
