// SPDX-License-Identifier: MIT
// The AI Agents page's road through the real window in the test's own X
// server, home and runtime folder: the owner switches access on, a client
// pairs over the real agent socket, its card appears, the owner chooses
// Cleanup Operator and approves, and the session shows on the page and
// answers the client.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <future>
#include <thread>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "agentbridge/json/AgentBridgeRequest.h"
#include "agentbridge/security/AgentSecurity.h"
#include "agentbridge/socket/AgentSocketClient.h"
#include "model/ExplorerServices.h"
#include "pages/agents/AgentAccessView.h"
#include "pages/agents/AgentApprovalCard.h"
#include "pages/common/StorageButton.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using agentbridge::AgentBridgeRequest;
using agentbridge::AgentJSON;
namespace AgentSecurity = agentbridge::AgentSecurity;

// The road waits longer than a widget test: the window starts real programs.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

// One socket request from a thread of its own while the window keeps
// serving events (the model answers on the interface thread).
AgentJSON ask(const std::string& socket, AgentBridgeRequest request) {
    auto reply = std::async(std::launch::async, [socket, request] {
        try {
            return agentbridge::AgentSocketClient::request(request, socket);
        } catch (const std::exception& e) {
            return AgentJSON(AgentJSON::Object{{"failure", std::string(e.what())}});
        }
    });
    waitFor([&] { return reply.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
    return reply.get();
}

TEST(AgentRoadUnderXvfb, PairApproveAsOperatorAndSeeTheSession) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    WidgetPlatform platform;
    ExplorerServices services = ExplorerServices::standard();
    services.startupCheck = true;
    services.engines.edit(AgentEndpoint::standard()).httpPort = 0;  // other test runs may hold the usual port
    ExplorerModel model(std::move(services), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));

    model.setShowWelcome(false);
    model.setWorkspace(Workspace::agents);
    AgentAccessView* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = window.findChild<AgentAccessView*>();
        return page && page->isVisible();
    }));
    EXPECT_FALSE(page->connectPanel()->isVisible());

    QTest::mouseClick(page->accessToggle(), Qt::LeftButton,
                      Qt::NoModifier, QPoint(8, page->accessToggle()->height() / 2));
    ASSERT_TRUE(model.feature<AgentAccessModel>().enabled()) << model.feature<AgentAccessModel>().error().value_or("");
    ASSERT_TRUE(waitFor([&] { return page->connectPanel()->isVisible(); }));
    const std::string socket = model.feature<AgentAccessModel>().socketPath();
    const std::string runtime = qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString();
    EXPECT_EQ(socket.rfind(runtime + "/", 0), 0u) << socket;

    const std::string token = AgentSecurity::randomToken();
    const AgentJSON pairing =
        ask(socket, AgentBridgeRequest("pair", std::nullopt,
                                       AgentJSON::Object{{"client", "Road client"},
                                                         {"tokenHash", AgentSecurity::hash(token)},
                                                         {"permissions", AgentJSON::Array{"read", "request_trash"}}}));
    ASSERT_EQ(pairing["state"], AgentJSON("pending")) << pairing.encoded();
    EXPECT_EQ(ask(socket, AgentBridgeRequest("session", token, nullptr))["state"], AgentJSON("unauthorized"));

    AgentApprovalCard* card = nullptr;
    ASSERT_TRUE(waitFor([&] {
        const auto cards = page->cards();
        card = cards.empty() ? nullptr : cards[0];
        return card && card->isVisible();
    }));
    EXPECT_EQ(card->nameField()->text(), QStringLiteral("Road client"));
    // The owner chooses Cleanup Operator in the role picker.
    card->rolePicker()->setFocus();
    QTest::keyClick(card->rolePicker(), Qt::Key_Down);
    ASSERT_EQ(card->role(), agentbridge::AgentRole::Operator);
    ASSERT_TRUE(waitFor([&] { return card->approveButton()->accessibleName() == "Approve Cleanup Operator"; }));
    QTest::mouseClick(card->approveButton(), Qt::LeftButton);

    ASSERT_EQ(model.feature<AgentAccessModel>().sessions().size(), 1u);
    EXPECT_EQ(model.feature<AgentAccessModel>().sessions()[0].role, agentbridge::AgentRole::Operator);
    ASSERT_TRUE(waitFor([&] { return page->cards().empty() && page->sessionRows().size() == 1; }));
    QWidget* row = page->sessionRows()[0];
    ASSERT_TRUE(waitFor([&] { return row->isVisible(); }));
    QStringList texts;
    for (QLabel* label : row->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Road client"))) << texts.join(" | ").toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("read · request_trash"))) << texts.join(" | ").toStdString();
    auto* picker = row->findChild<QComboBox*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Cleanup Operator"));

    const AgentJSON session = ask(socket, AgentBridgeRequest("session", token, nullptr));
    EXPECT_EQ(session["state"], AgentJSON("approved")) << session.encoded();
    EXPECT_EQ(session["permissions"], (AgentJSON::Array{"read", "request_trash"}));

    QTest::mouseClick(page->accessToggle(), Qt::LeftButton,
                      Qt::NoModifier, QPoint(8, page->accessToggle()->height() / 2));
    EXPECT_FALSE(model.feature<AgentAccessModel>().enabled());
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
