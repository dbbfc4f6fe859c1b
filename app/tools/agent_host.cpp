// SPDX-License-Identifier: MIT
// A headless Zizarer for agents: the explorer model without a window, a scan
// of one folder and the real agent access (policy file, unix socket, loopback
// HTTP with OAuth, tool executor, review and the reviewed cleanup). Owner
// commands arrive on standard input, one a line; every answer is one JSON
// line on standard output.
//
//   agent_host --scan DIR [--http-port N]
//
// First line: {"socket": PATH, "port": N, "root": DIR} once the scan is done
// and access is on. Commands: list, approve N ROLE [NAME], deny N, revoke N,
// role N ROLE, on, off, requests, review N, skip N, allow-root, staged,
// cleanup, quit. Pairings, sessions and requests are numbered from 1 in the
// order "list" and "requests" show them. Access is off, and the program
// ends, when standard input ends.
#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "diskcore/foundation/CommandLineCheck.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/agents/AgentAccessModel.h"
#include "model/agents/AgentEndpoint.h"
#include "tools/EventLoopWait.h"

namespace {

using agentbridge::AgentJSON;
using Object = AgentJSON::Object;
using zizarer::AgentAccessModel;

// Flushes after each line because standard output to a pipe is block buffered: without it, a
// driver waiting for an answer before its next command would wait forever.
void say(const AgentJSON& line) {
    std::printf("%s\n", line.encoded().c_str());
    std::fflush(stdout);
}

// The wait turns a nested event loop, so queued events, further command lines among them, are
// handled before it returns. Values read before a wait can be stale after it.
void waitUntil(const std::function<bool()>& done) {
    zizarer::tools::waitUntil(done, 5);
}

// Turns the one-based number in the second word into a vector index. With a count of 3, "3" gives
// 2, while "0", "4", "2x" or a missing word give nothing.
std::optional<size_t> index(const std::vector<std::string>& words, size_t count) {
    if (words.size() < 2) {
        return std::nullopt;
    }
    char* end = nullptr;
    long n = std::strtol(words[1].c_str(), &end, 10);
    // The test for n < 1 has to come before the subtraction: 0 passes the count test and would
    // turn into a huge index.
    if (*end != '\0' || n < 1 || static_cast<size_t>(n) > count) {
        return std::nullopt;
    }
    return static_cast<size_t>(n - 1);
}

// The numbers are positions at this moment, not lasting ids, so a changed list can renumber its
// entries. Revoked sessions are listed too, with their flag set.
AgentJSON listing(const AgentAccessModel& agents) {
    AgentJSON::Array pairings, sessions;
    for (size_t i = 0; i < agents.pairings().size(); ++i) {
        const auto& p = agents.pairings()[i];
        pairings.push_back(Object{{"n", AgentJSON::integer(i + 1)}, {"client", p.client}, {"connection", p.connection}});
    }
    for (size_t i = 0; i < agents.sessions().size(); ++i) {
        const auto& s = agents.sessions()[i];
        auto granted = s.permissions();
        sessions.push_back(Object{{"n", AgentJSON::integer(i + 1)},
                                  {"name", s.name},
                                  {"role", std::string(agentbridge::rawValue(s.role))},
                                  {"revoked", s.revokedAt.has_value()},
                                  {"permissions", AgentJSON::Array(granted.begin(), granted.end())}});
    }
    return Object{{"pairings", pairings}, {"sessions", sessions}};
}

// Carries out one command line on the thread of the model. A blank line yields a null value, which
// the caller doesn't print.
AgentJSON command(zizarer::ExplorerModel& model, const std::string& line, bool& quit) {
    AgentAccessModel& agents = model.feature<AgentAccessModel>();
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    if (words.empty()) {
        return AgentJSON();
    }
    const std::string& verb = words[0];
    const AgentJSON ok = Object{{"ok", true}};
    // Empty both for a missing word and for one that agentRole doesn't accept, so the usage checks
    // below cover the two cases and guard the later dereference.
    auto role = [&](size_t at) { return words.size() > at ? agentbridge::agentRole(words[at]) : std::nullopt; };
    if (verb == "list") {
        return listing(agents);
    }
    if (verb == "approve" || verb == "deny") {
        auto n = index(words, agents.pairings().size());
        if (!n || (verb == "approve" && !role(2))) {
            return Object{{"error", "usage: approve N ROLE [NAME] | deny N"}};
        }
        // A copy of the id, since the calls below may change the list it comes from.
        const std::string id = agents.pairings()[*n].id;
        if (verb == "deny") {
            agents.deny(id);
            return ok;
        }
        // Words were split at white space, so the name is joined again with single spaces; without
        // a fourth word it stays empty.
        std::string name;
        for (size_t i = 3; i < words.size(); ++i) {
            name += (i > 3 ? " " : "") + words[i];
        }
        agents.approve(id, *role(2), name);
        return ok;
    }
    if (verb == "revoke" || verb == "role") {
        auto n = index(words, agents.sessions().size());
        if (!n || (verb == "role" && !role(2))) {
            return Object{{"error", "usage: revoke N | role N ROLE"}};
        }
        const std::string id = agents.sessions()[*n].id;
        if (verb == "revoke") {
            agents.revoke(id);
        } else {
            agents.setRole(id, *role(2));
        }
        return ok;
    }
    if (verb == "on" || verb == "off") {
        agents.setEnabled(verb == "on");
        // Success is judged by reading the state back: "on" answers ok only if access is now
        // really enabled, otherwise with the model's error text.
        return agents.enabled() == (verb == "on") ? ok : Object{{"error", agents.error().value_or("")}};
    }
    if (verb == "requests") {
        AgentJSON::Array out;
        for (size_t i = 0; i < agents.reviews().size(); ++i) {
            AgentJSON entry = agents.reviews()[i].json();
            Object o = *entry.object();
            o["n"] = AgentJSON::integer(i + 1);
            out.push_back(o);
        }
        return Object{{"requests", out}};
    }
    if (verb == "review" || verb == "skip") {
        auto n = index(words, agents.reviews().size());
        if (!n) {
            return Object{{"error", "usage: review N | skip N"}};
        }
        const std::string id = agents.reviews()[*n].id;
        if (verb == "skip") {
            agents.skipReview(id);
            return ok;
        }
        agents.review(id);
        // Staging can still be pending after the review call, so both conditions must hold before
        // the outcome and the staged count are read.
        waitUntil([&] { return agents.pendingStaging.empty() && !model.busy(); });
        const auto& r = agents.reviews();
        // Looked up again by id, as the list may have changed during the wait and the old position
        // could name another request. If it is gone, the outcome is empty.
        auto it = std::find_if(r.begin(), r.end(), [&](const auto& x) { return x.id == id; });
        return Object{{"outcome", it == r.end() ? std::string() : it->outcome},
                      {"staged", AgentJSON::integer(model.staged().size())}};
    }
    if (verb == "allow-root") {
        agents.approveCurrentRoot();
        return Object{{"roots", AgentJSON::Array(agents.approvedRoots().begin(), agents.approvedRoots().end())}};
    }
    if (verb == "staged") {
        AgentJSON::Array out;
        for (int64_t id : model.staged()) {
            out.push_back(Object{{"nodeID", AgentJSON::integer(id)},
                                 {"path", model.scan() ? model.scan()->path(id) : std::string()},
                                 {"agent", agents.stagedRequests.count(id) > 0}});
        }
        return Object{{"staged", out}};
    }
    if (verb == "cleanup") {
        // The owner's confirmed cleanup of everything staged, into the Trash.
        if (!agents.validateStagedPermissions()) {
            return Object{{"error", "An agent item failed its re-check and was unstaged."},
                          {"staged", AgentJSON::integer(model.staged().size())}};
        }
        zizarer::NodeIDList ids(model.staged().begin(), model.staged().end());
        if (ids.empty()) {
            return Object{{"error", "Nothing is staged."}};
        }
        model.performReviewedCleanup(ids, {});
        waitUntil([&] { return !model.busy(); });
        return Object{{"progress", model.progress()}, {"staged", AgentJSON::integer(model.staged().size())}};
    }
    if (verb == "quit") {
        // Only sets the flag, so that the caller can print the answer before it ends the event
        // loop.
        quit = true;
        return ok;
    }
    return Object{{"error", "unknown command: " + verb}};
}

}  // namespace

constexpr const char* kUsage = "usage: agent_host --scan DIR [--http-port N]\n";

int main(int argc, char** argv) {
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage, "--scan= --http-port=")) {
        return *exit;
    }
    QCoreApplication app(argc, argv);
    std::string scan;
    int port = 0;
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option given last without its value fails this test and reaches the else branch,
        // which clears the folder and so leads to the usage text and status 2.
        if (arg == "--scan" && i + 1 < argc) {
            scan = values.existing("--scan", argv[++i], diskcore::cli::PathKind::folder);
        } else if (arg == "--http-port" && i + 1 < argc) {
            port = static_cast<int>(values.whole("--http-port", argv[++i], 0, 65535));
        } else {
            scan.clear();
            break;
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    if (scan.empty() || port < 0 || port > 65535) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    auto services = zizarer::ExplorerServices::standard();
    services.startupCheck = true;
    // The port has to be set here, before the services are moved into the model.
    services.engines.edit(zizarer::AgentEndpoint::standard()).httpPort = port;
    // Declared before the model that uses it, so on an early return it is destroyed after the
    // model.
    zizarer::HeadlessPlatform platform;
    zizarer::ExplorerModel model(std::move(services), platform);
    model.start(scan, std::nullopt, false, false, false);
    waitUntil([&] { return !model.isScanning() && !model.busy(); });
    if (!model.scan()) {
        std::fprintf(stderr, "agent_host: the scan did not finish: %s\n", model.progress().c_str());
        return 1;
    }
    AgentAccessModel& agents = model.feature<AgentAccessModel>();
    agents.setEnabled(true);
    if (!agents.enabled()) {
        std::fprintf(stderr, "agent_host: %s\n", agents.error().value_or("access stayed off").c_str());
        return 1;
    }
    say(Object{{"socket", agents.socketPath()},
               {"port", AgentJSON::integer(agents.listeningHTTPPort())},
               {"root", model.scan()->rootPath}});

    // getline blocks, so it runs on its own thread. Each line is copied into a queued call, which
    // keeps the model on the main thread and starts commands in input order.
    std::thread reader([&app, &model] {
        for (std::string line; std::getline(std::cin, line);) {
            QMetaObject::invokeMethod(
                &app,
                [&model, line] {
                    bool quit = false;
                    AgentJSON answer = command(model, line, quit);
                    if (!answer.isNull()) {
                        say(answer);
                    }
                    if (quit) {
                        QCoreApplication::quit();
                    }
                },
                Qt::QueuedConnection);
        }
        // Queued behind the lines already read, so those commands start before the end of input
        // quits the program.
        QMetaObject::invokeMethod(&app, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
    });
    // Detached because after "quit" the thread may still be blocked in getline, where a join would
    // hang.
    reader.detach();
    int status = app.exec();
    agents.setEnabled(false);
    std::fflush(stdout);
    // Skips destructors, because the detached reader may still use the standard input and
    // references to locals of main. It need not flush stdio either, hence the explicit flush
    // above.
    std::_Exit(status);
}
