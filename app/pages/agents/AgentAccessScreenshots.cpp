// SPDX-License-Identifier: MIT
#include "pages/agents/AgentAccessScreenshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <fstream>
#include <functional>

#include <QTcpServer>
#include <chrono>

#include "agentbridge/security/AgentSecurity.h"
#include "model/FeatureHost.h"
#include "model/agents/AgentAccessModel.h"
#include "pages/agents/AgentAccessView.h"
#include "pages/agents/AgentApprovalCard.h"
#include "pages/common/StorageTheme.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {
namespace {

using screenshots::save;
using screenshots::saveWithSheet;
using screenshots::settle;

// The AI Agents page off, with a client waiting (Cleanup Operator chosen on
// its card), and with stored records: a revoked session, scan folders,
// removal requests and 31 agent actions of which the newest 30 show. The
// page runs over an agent access model of its own in a temporary folder, so
// the owner's own policy is neither read nor written. The frame grows to
// the whole page so every section is in the picture.
bool saveAgentStates(FeatureHost& model, const QDir& out, int width) {
    // Four pictures come from two models in this folder: off, pairing and review share `agents`,
    // and port-busy has a model of its own. The order matters, since each shot shows what the
    // shared model holds by then. The folder is declared before the models, so C++ destroys it
    // after them.
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        return false;
    }
    // The usual port when it is free, so the commands read as the owner's
    // would; else any free one.
    int port = AgentAccessModel::kAgentHttpPort;
    {
        // The probe lives in this block alone: its destructor closes the socket, so the port is
        // free again before the model is given the number. If both attempts to listen fail, `port`
        // keeps the usual number.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)) &&
            probe.listen(QHostAddress::LocalHost, 0)) {
            port = probe.serverPort();
        }
    }
    AgentAccessModel agents(&model, temporary.path().toStdString() + "/agent", port);
    // Makes a new page and frame for each picture, settles it, applies `prepare` and refreshes at
    // once instead of waiting for the coalesced rebuild. Frame and page die on return, while the
    // model passed in keeps its state for the next picture.
    const auto shootWith = [&](AgentAccessModel& shown, const QString& state,
                               const std::function<void(AgentAccessView&)>& prepare) {
        QWidget frame;
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new AgentAccessView(shown, model.platform(), &frame);
        layout->addWidget(page);
        StorageTheme::apply(&frame);
        frame.resize(width, 800);
        frame.show();
        settle();
        if (prepare) {
            prepare(*page);
        }
        page->refreshNow();
        settle();
        if (auto* scroll = page->findChild<QScrollArea*>()) {
            // Measured at the viewport's width, so wrapped lines count. heightForWidth gives -1
            // when the content has no such rule, and the size hint serves instead. 800 is the
            // lower bound: content of 620 keeps the frame at 800, content of 2300 makes it 2300.
            const int height = scroll->widget()->heightForWidth(scroll->viewport()->width());
            frame.resize(width, std::max(800, height > 0 ? height : scroll->widget()->sizeHint().height()));
        }
        // A string_view need not end in a null character, so its size goes along to fromUtf8.
        const std::string_view raw = rawValue(Workspace::agents);
        return save(&frame, out.filePath(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())) +
                                         QLatin1Char('-') + state + QStringLiteral(".png")));
    };
    const auto shoot = [&](const QString& state, const std::function<void(AgentAccessView&)>& prepare) {
        return shootWith(agents, state, prepare);
    };
    // Results are gathered with &=, which does not short-circuit: after a failed save the later
    // pictures are still taken, and the function returns false at the end.
    bool ok = shoot(QStringLiteral("off"), nullptr);

    agents.setEnabled(true);
    // The request is handed straight to the model, with no client process, so that a pairing
    // exists for the next shot. It carries the hash of the token, not the token.
    agents.handle(agentbridge::AgentBridgeRequest(
        "pair", std::nullopt,
        agentbridge::AgentJSON::Object{{"client", "Claude Code"},
                                       {"tokenHash", agentbridge::AgentSecurity::hash("screenshot-token")},
                                       {"permissions", agentbridge::AgentJSON::Array{"navigate", "read", "request_trash",
                                                                                     "scan"}}}));
    // The page has been built and settled when this runs, so the cards of the waiting pairings are
    // there to walk.
    ok &= shoot(QStringLiteral("pairing"), [](AgentAccessView& page) {
        for (AgentApprovalCard* card : page.cards()) {
            card->setRole(agentbridge::AgentRole::Operator);
        }
    });
    agents.setEnabled(false);

    // Another program on the HTTP port: the private socket listens all the
    // same, and the port's sentence stands under the listening line.
    {
        QTcpServer other;
        // Port 0 lets the system choose, and `other` holds that port until the block ends, so
        // `busy` is given one that is taken. If this listen fails, the picture is left out and
        // `ok` stays as it was.
        if (other.listen(QHostAddress::LocalHost, 0)) {
            AgentAccessModel busy(&model, temporary.path().toStdString() + "/busy", other.serverPort());
            busy.setEnabled(true);
            ok &= shootWith(busy, QStringLiteral("port-busy"), nullptr);
            busy.setEnabled(false);
        }
    }
    using Clock = std::chrono::system_clock;
    // One `now` serves all the records, so their distances stay fixed: approved 30 hours ago,
    // revoked 3 hours ago, last action 4 minutes ago.
    const auto now = Clock::now();
    const std::string home = QDir::homePath().toStdString();
    AgentPolicy policy;
    const auto session = [&](const char* name, agentbridge::AgentRole role, std::optional<std::string> connection) {
        AgentSession s;
        s.id = agentbridge::AgentSecurity::randomUUID();
        s.name = name;
        s.tokenHash = agentbridge::AgentSecurity::hash(name);
        s.role = role;
        s.requestedPermissions = agentbridge::permissions(agentbridge::AgentRole::Admin);
        s.approvedAt = now - std::chrono::hours(30);
        s.connection = std::move(connection);
        return s;
    };
    // This session must come first: `filed` below takes the id of sessions[0] for its requests.
    policy.sessions.push_back(session("Codex", agentbridge::AgentRole::Operator, "Codex OAuth client on 127.0.0.1"));
    policy.sessions[0].lastAction = "zizarer_move_to_trash";
    policy.sessions[0].lastActionAt = now - std::chrono::minutes(4);
    policy.sessions[0].blocked = 1;
    policy.sessions.push_back(
        session("Claude Code", agentbridge::AgentRole::Guide, "Private same-account stdio connection"));
    policy.sessions[1].revokedAt = now - std::chrono::hours(3);
    policy.approvedRoots = {home + "/Projects", home + "/Downloads"};
    const auto filed = [&](const std::string& path, const char* reason, bool permanent, int minutesAgo) {
        AgentReviewRequest r;
        r.id = agentbridge::AgentSecurity::randomUUID();
        r.sessionID = policy.sessions[0].id;
        r.agent = "Codex";
        r.reason = reason;
        r.permanent = permanent;
        r.path = path;
        r.requestedAt = now - std::chrono::minutes(minutesAgo);
        policy.reviews.push_back(r);
    };
    // The ages fall from 40 to 25 to 5 minutes, so the vector runs oldest to newest, the order
    // that the page's newest-first walk expects.
    filed(home + "/Projects/site/node_modules", "Rebuildable dependencies of an old project", false, 40);
    filed(home + "/Downloads/ubuntu-22.04.4-desktop-amd64.iso", "Installer image already used", false, 25);
    // back() is the installer image filed just above, so these two lines must stay between the two
    // calls of `filed`.
    policy.reviews.back().pending = false;
    policy.reviews.back().outcome = "Skipped by owner";
    filed(home + "/Projects/parser/target/debug/incremental/parser-2x9f1c0a7b3e/s-h4k2m8p1qz-1xq7t3v-working",
          "Compiler cache of a finished build", true, 5);
    // Entries run newest first: entry i is 4 + 7i minutes old, so entry 0 is 4 minutes old and
    // entry 30 is 214. Entries 2, 5, 8 and so on belong to Claude Code, the five actions repeat in
    // turn, and entries 0 and 9 are blocked.
    for (int i = 0; i < 31; ++i) {
        AgentAuditEntry entry;
        entry.id = agentbridge::AgentSecurity::randomUUID();
        entry.at = now - std::chrono::minutes(4 + 7 * i);
        entry.session = i % 3 == 2 ? "Claude Code" : "Codex";
        static const char* const actions[] = {"zizarer_move_to_trash", "zizarer_search_files", "zizarer_scan_summary",
                                              "zizarer_start_scan", "zizarer_list_children"};
        entry.action = actions[i % 5];
        entry.blocked = i == 0 || i == 9;
        policy.audit.push_back(entry);
    }
    agents.adoptPolicy(policy);
    ok &= shoot(QStringLiteral("review"), nullptr);
    return ok;
}

}  // namespace

ScreenshotState agentAccessScreenshots() {
    return {1100, [](const ScreenshotScene& scene) {
        return saveAgentStates(scene.host, scene.out, scene.pageSize().width());
    }};
}

}  // namespace zizarer
