// SPDX-License-Identifier: MIT
#include "zizarermcp/ZizarerMCP.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "agentbridge/mcp/AgentMCP.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/socket/AgentSocketClient.h"
#include "zizarermcp/LineFramer.h"

namespace zizarermcp {

using agentbridge::AgentJSON;
namespace AgentMCP = agentbridge::AgentMCP;

namespace {

// Runs the command-line helper: arguments become an Options value, one-shot actions print their
// text and return, and serving joins stdin, an MCPBridge and stdout. Input bytes pass through a
// LineFramer, complete lines are decoded and handed to the bridge, and what the bridge emits
// leaves through writeAll, which carries on after a short write or EINTR and gives up quietly on
// other errors. The bridge reaches the application through a transport function bound to the
// chosen socket path.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
}

}  // namespace

// Stops at the first argument that is neither --ephemeral nor --socket, so that one decides the
// action and the rest go unread: --forget --help forgets. Values read before it stay set in the
// result.
Options parseArguments(const std::vector<std::string>& arguments) {
    Options options;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--ephemeral") {
            options.ephemeral = true;
        } else if (argument == "--socket") {
            // The index check comes first because it guards both reads of the next element.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty() ||
                arguments[i + 1][0] != '/') {
                options.action = Options::Action::Quit;
                return options;
            }
            options.path = arguments[++i];
        } else {
            options.action = argument == "--help"      ? Options::Action::Help
                             : argument == "--version" ? Options::Action::Version
                             : argument == "--forget"  ? Options::Action::Forget
                                                       : Options::Action::Unknown;
            return options;
        }
    }
    return options;
}

std::string versionLine() { return std::string("zizarer-mcp ") + ZIZARER_VERSION + "\n"; }

int serve(int input, MCPBridge& bridge) {
    LineFramer framer;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(input, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return 0;  // end of input; an unterminated message is dropped
        }
        framer.append(std::string_view(buffer, static_cast<size_t>(n)));
        // One read may hold several messages or a piece of one, so the framer is drained before
        // the next read.
        while (auto line = framer.nextLine()) {
            if (line->oversized) {
                // Answered, and the loop reads on after the line's end.
                bridge.emit(AgentMCP::error(AgentJSON(), -32700, "Request exceeds 1 MiB."));
                continue;
            }
            AgentJSON message;
            try {
                message = AgentJSON::decode(line->text);
            } catch (const std::exception&) {
                // Text that does not decode yields no id to answer, so the error carries a null
                // one.
                bridge.emit(AgentMCP::error(AgentJSON(), -32700, "Invalid JSON."));
                continue;
            }
            bridge.emit(bridge.response(message));
        }
    }
}

int run(const std::vector<std::string>& arguments,
        const std::function<std::unique_ptr<CredentialStore>()>& makeStore) {
    Options options = parseArguments(arguments);
    switch (options.action) {
        case Options::Action::Help:
            writeAll(STDERR_FILENO, kUsage);
            return 0;
        case Options::Action::Version:
            writeAll(STDOUT_FILENO, versionLine());
            return 0;
        case Options::Action::Unknown:
            writeAll(STDERR_FILENO, kUnknownOption);
            return 0;
        case Options::Action::Quit:
            return 0;
        case Options::Action::Forget: {
            std::unique_ptr<CredentialStore> store = makeStore();
            // A null store counts as a failure. The exit status is 0 either way, so the text on
            // stderr alone tells the outcomes apart.
            bool forgotten = store && store->forgetAll();
            writeAll(STDERR_FILENO, forgotten ? kForgotten : kForgetFailed);
            return 0;
        }
        case Options::Action::Serve:
            break;
    }
    // Otherwise writing to a pipe whose reader has gone would kill the process; ignored, write
    // fails and writeAll returns.
    std::signal(SIGPIPE, SIG_IGN);
    if (options.path.empty()) {
        options.path = agentbridge::AgentSecurity::socketPath();
    }
    // Stays null with --ephemeral, and the bridge is then given no store.
    std::unique_ptr<CredentialStore> store;
    if (!options.ephemeral) {
        store = makeStore();
    }
    SystemClock clock;
    std::string path = options.path;
    MCPBridge bridge(
        MCPBridge::Options{options.ephemeral, path},
        [path](const agentbridge::AgentBridgeRequest& request) {
            return agentbridge::AgentSocketClient::request(request, path);
        },
        [](const std::string& line) { writeAll(STDOUT_FILENO, line); }, clock, store.get());
    int status = serve(STDIN_FILENO, bridge);
    // A pairing loop still running ends with the process.
    std::_Exit(status);
}

void SystemClock::sleepFor(std::chrono::milliseconds duration) {
    // nanosleep wants the nanoseconds below one billion, so 1500 ms becomes 1 s and 500,000,000
    // ns.
    timespec request{static_cast<time_t>(duration.count() / 1000),
                     static_cast<long>(duration.count() % 1000) * 1000000};
    ::nanosleep(&request, nullptr);  // an interrupted sleep counts as completed
}

}  // namespace zizarermcp
