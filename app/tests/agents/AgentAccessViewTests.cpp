// SPDX-License-Identifier: MIT
// The AI Agents page and its approval cards offscreen over a real agent
// access model: which sections and texts each model state shows, which
// controls are usable, and that every control calls its model operation.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <future>
#include <fstream>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "agentbridge/security/AgentSecurity.h"
#include "diskcore/process/ProcessRunner.h"
#include "pages/agents/AgentAccessView.h"
#include "pages/agents/AgentApprovalCard.h"
#include "pages/agents/AgentPathLabel.h"
#include "pages/common/AgentPageParts.h"
#include "pages/common/AgentSymbol.h"
#include "pages/common/ListPagination.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TintedLabel.h"
#include "pages/common/Tints.h"

namespace zizarer {
namespace {

using agentbridge::AgentBridgeRequest;
using agentbridge::AgentJSON;
using agentbridge::AgentRole;
namespace AgentSecurity = agentbridge::AgentSecurity;
using Object = AgentJSON::Object;
using Clock = std::chrono::system_clock;

// The search is recursive and leaves out root itself. isVisibleTo(root) tells whether a label
// would show if root did, so a row can be checked on its own. Empty labels are dropped, so a test
// for an empty line has to find its label another way.
QStringList shownTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}

// Matches the whole text of one label, not a part of it: "Codex" is not found in a label that
// reads "Codex · action 0".
bool shows(QWidget* root, const QString& text) { return shownTexts(root).contains(text); }

// A click on the check box itself (the widget spans the panel).
void clickToggle(QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(8, box->height() / 2)); }

// Returns the first visible match. Rows repeat the same names, such as "Revoke" or "Skip", so
// callers pass the row or section they mean as root. A hidden button counts as absent, which lets
// tests compare the result with nullptr.
StorageButton* buttonNamed(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<StorageButton*>()) {
        if (b->accessibleName() == name && b->isVisibleTo(root)) {
            return b;
        }
    }
    return nullptr;
}

// Hidden symbols are counted too, unlike in shownTexts. Comparing the result with a list of one
// name therefore also proves that the row holds a single symbol.
QStringList symbols(QWidget* root) {
    QStringList names;
    for (auto* symbol : root->findChildren<AgentSymbol*>()) {
        names << symbol->symbol();
    }
    return names;
}

// The session asks for the full Admin set, so its role alone decides which permissions its row
// shows. Approval lies two hours back and revocation one hour back, which keeps the two times in
// order. The token hash comes from the name, so two sessions made with one name would share it.
AgentSession session(const std::string& name, AgentRole role, bool revoked = false) {
    AgentSession s;
    s.id = AgentSecurity::randomUUID();
    s.name = name;
    s.tokenHash = AgentSecurity::hash(name + "-token");
    s.role = role;
    s.requestedPermissions = agentbridge::permissions(AgentRole::Admin);
    s.approvedAt = Clock::now() - std::chrono::hours(2);
    if (revoked) {
        s.revokedAt = Clock::now() - std::chrono::hours(1);
    }
    return s;
}

// A waiting request keeps the pending value the struct starts with. A finished one gets the same
// outcome text that the Skip button writes, so both look alike in a row. The device and inode are
// made up and match no file the tests scan.
AgentReviewRequest request(const std::string& sessionID, const std::string& path, bool pending = true) {
    AgentReviewRequest r;
    r.id = AgentSecurity::randomUUID();
    r.sessionID = sessionID;
    r.agent = "Codex";
    r.reason = "stale build output";
    r.path = path;
    r.device = 1;
    r.inode = 999999;
    r.requestedAt = Clock::now();
    if (!pending) {
        r.pending = false;
        r.outcome = "Skipped by owner";
    }
    return r;
}

// The number serves as both the label and the age in minutes: entry 0 is the newest and entry 30
// is half an hour old. Lists built by counting up are thus already ordered newest first.
AgentAuditEntry auditEntry(int number, bool blocked = false) {
    AgentAuditEntry e;
    e.id = AgentSecurity::randomUUID();
    e.at = Clock::now() - std::chrono::minutes(number);
    e.session = "Codex";
    e.action = "action " + std::to_string(number);
    e.blocked = blocked;
    return e;
}

// Fixture that owns the view and drives it against the model of the base class. The model is built
// on first use and again after a test resets it, so settings and stored files must be in place
// before the first call that reaches it. The view refers to the model and must be reset before it.
class AgentAccessViewTest : public test::ModelTest {
public:  // the table's cases prepare the fixture
    // Port 0 asks the system for a free port when bound, so a fixed port in use on the test
    // machine cannot disturb the tests. It is set here because the model does not exist yet.
    AgentAccessViewTest() { services.engines.edit(AgentEndpoint::standard()).httpPort = 0; }
    // The view goes first because it refers to the model. The model's workers are then waited for
    // while the base class members are still alive, and the socket that holds the taken port is
    // closed last.
    ~AgentAccessViewTest() override {
        view.reset();
        if (m_model) {
            m_model->waitForWorkers();
        }
        if (m_busy >= 0) {
            ::close(m_busy);
        }
    }

    // Goes through model(), which builds a new model if a test has reset the old one. A reference
    // kept from before such a reset is dangling, so tests call this anew.
    AgentAccessModel& agents() { return model().feature<AgentAccessModel>(); }

    // The view is built on first use and bound to the model of that moment. A test that replaces
    // the model must reset the view as well, or page() would go on returning one tied to the old
    // model.
    AgentAccessView& page() {
        if (!view) {
            view = std::make_unique<AgentAccessView>(agents(), platform);
            view->resize(1000, 900);
            view->show();
        }
        return *view;
    }

    // Brings the widgets up to date after a model change. Rows and cards may be replaced by it, so
    // tests fetch them again afterwards instead of keeping earlier pointers.
    void refresh() {
        page().refreshNow();
        uitest::settle(20);
    }

    // A failed ASSERT returns from this helper and marks the test as failed, but the calling test
    // still runs on. The model's error is printed to explain the failure.
    void switchOn() {
        agents().setEnabled(true);
        ASSERT_TRUE(agents().enabled()) << agents().error().value_or("");
    }

    // A client asks to pair; returns the pairing's id.
    std::string pair(const std::string& client, const std::string& token,
                     AgentJSON::Array permissions = {"read", "scan", "navigate", "request_trash"}) {
        // Hands the request straight to the model instead of sending it over the socket, so no
        // client process is involved. The missing second argument means the request carries no
        // session. The default permissions leave out request_permanent, which matters where a card
        // is switched to Admin.
        AgentJSON reply = agents().handle(AgentBridgeRequest(
            "pair", std::nullopt,
            Object{{"client", client}, {"tokenHash", AgentSecurity::hash(token)}, {"permissions", permissions}}));
        EXPECT_EQ(reply["state"], AgentJSON("pending")) << reply.encoded();
        // A new pairing is added at the end of the list, so the last one belongs to this call.
        // With no pairing the id is an empty string.
        return agents().pairings().empty() ? std::string() : agents().pairings().back().id;
    }

    // Refreshes before looking, so the index counts the cards that exist at this moment. It shifts
    // when an earlier card goes: after card 1 of three is approved, the former card 2 is card 1.
    // An index past the end gives nullptr.
    AgentApprovalCard* card(size_t index) {
        refresh();
        const auto cards = page().cards();
        return index < cards.size() ? cards[index] : nullptr;
    }

    // The model to come listens on a loopback port another listener holds.
    void listenOnATakenPort() { services.engines.edit(AgentEndpoint::standard()).httpPort = takeALoopbackPort(); }
    // A loopback port another listener holds until the test ends.
    int takeALoopbackPort() {
        // SOCK_CLOEXEC keeps programs started by the tests from inheriting the socket and holding
        // the port after the test has closed it.
        m_busy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The address was zeroed, so bind gets port 0 and the system picks a free one; getsockname
        // then reads back which. The port is stored in network byte order: 40000 is kept as the
        // bytes 9C 40, which a little-endian machine would read as 16540 without ntohs.
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(m_busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(m_busy, 1), 0);
        EXPECT_EQ(::getsockname(m_busy, reinterpret_cast<sockaddr*>(&address), &length), 0);
        return ntohs(address.sin_port);
    }

    // Empty until page() is first called. It must not outlive the model it was built with, so
    // tests that reset both reset this one first.
    std::unique_ptr<AgentAccessView> view;
    // The listening socket of takeALoopbackPort, or -1 for none. It stays open until the
    // destructor because closing it would free the port.
    int m_busy = -1;
};

// Each model state against the sections, sentences and controls it shows.
TEST_F(AgentAccessViewTest, SectionsFollowTheModelState) {
    // One row of the table. prepare runs before the page exists, so the page is built straight
    // into the final state. httpProblem comes last with a default because a single case sets it.
    // warning is false in every row: even the taken port is reported in its own label, not in the
    // warning.
    struct Case {
        const char* name;
        std::function<void(AgentAccessViewTest&)> prepare;
        const char* listening;
        bool warning, connect;
        size_t cards;
        bool sessions, requests, audit;
        bool httpProblem = false;
    };
    // One session, one request and one audit entry, so that the three record sections appear
    // together while access is off.
    const auto withRecords = [](AgentAccessViewTest& t) {
        AgentPolicy policy;
        policy.sessions = {session("Codex", AgentRole::Guide)};
        // The request carries the id of the session above, so the session has to be made first.
        policy.reviews = {request(policy.sessions[0].id, "/tmp/a")};
        policy.audit = {auditEntry(1)};
        t.agents().adoptPolicy(policy);
    };
    const Case cases[] = {
        {"nothing stored, off", [](auto&) {}, "Off. Nothing listens until you turn this on.", false, false, 0, false,
         false, false},
        {"on and listening", [](auto& t) { t.switchOn(); },
         "Listening locally for Codex OAuth and the private stdio bridge.", false, true, 0, false, false, false},
        {"two clients waiting",
         [](auto& t) {
             t.switchOn();
             t.pair("Claude Code", "token-a");
             t.pair("Codex", "token-b");
         },
         "Listening locally for Codex OAuth and the private stdio bridge.", false, true, 2, false, false, false},
        {"another program on the HTTP port",
         [](auto& t) {
             // The port has to be taken before switchOn, as that call builds the model which reads
             // the port.
             t.listenOnATakenPort();
             t.switchOn();
             t.pair("zizarer-mcp", "token-a");
         },
         "Listening locally for the private stdio bridge.", false, true, 1, false, false, false, true},
        {"stored records while off", withRecords, "Off. Nothing listens until you turn this on.", false, false, 0, true,
         true, true},
        {"switched off again drops the cards",
         [](auto& t) {
             // Pairings do not survive switching off: the waiting card goes with them, and no
             // approved session is left behind.
             t.switchOn();
             t.pair("Claude Code", "token-a");
             t.agents().setEnabled(false);
         },
         "Off. Nothing listens until you turn this on.", false, false, 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing. The view goes before the model it refers to, and the
        // stored policy is deleted once the model is gone. Otherwise the session saved by "stored
        // records while off" would show up in the next case, which expects no sessions section.
        // Removing a folder that does not exist is no error.
        view.reset();
        m_model.reset();
        std::filesystem::remove_all(temp.path() + "/agent");
        c.prepare(*this);
        refresh();
        AgentAccessView& v = page();
        EXPECT_TRUE(shows(&v, QStringLiteral("Let a local assistant read scans and help prepare cleanup.")));
        EXPECT_EQ(v.listeningLabel()->text(), QString::fromUtf8(c.listening));
        EXPECT_EQ(v.accessToggle()->isChecked(), agents().enabled());
        EXPECT_EQ(v.warning()->isVisibleTo(&v), c.warning);
        EXPECT_EQ(v.httpProblemLabel()->isVisibleTo(&v), c.httpProblem);
        if (c.httpProblem) {
            // The expected port is read from the same setting the case changed, so this check must
            // come before the reset below.
            EXPECT_EQ(v.httpProblemLabel()->text(),
                      QStringLiteral("Codex OAuth over HTTP is off. Port %1 is unavailable. Quit the other listener "
                                     "before enabling AI Agents.")
                          .arg(services.engines.edit(AgentEndpoint::standard()).httpPort));
        }
        // Puts the port back to 0 for the cases that follow. The taken port stays held until the
        // test ends, so without this the next model that is switched on would report an HTTP
        // problem too.
        services.engines.edit(AgentEndpoint::standard()).httpPort = 0;
        EXPECT_EQ(v.connectPanel()->isVisibleTo(&v), c.connect);
        EXPECT_EQ(v.cards().size(), c.cards);
        EXPECT_EQ(v.sessionsSection()->isVisibleTo(&v), c.sessions);
        EXPECT_TRUE(v.scanAccessPanel()->isVisibleTo(&v)) << "the scan-access panel always shows";
        EXPECT_TRUE(shows(v.scanAccessPanel(), QStringLiteral("Scan access")));
        EXPECT_EQ(v.requestsSection()->isVisibleTo(&v), c.requests);
        EXPECT_EQ(v.auditSection()->isVisibleTo(&v), c.audit);
        // The contents of the connect panel are checked where it shows. No extension has been made
        // yet, so the button that reveals one must be hidden.
        if (c.connect) {
            EXPECT_EQ(v.configurationLabel()->text().toStdString(), agents().configuration());
            EXPECT_EQ(v.extensionButton()->accessibleName(), QStringLiteral("Add to Claude Desktop"));
            EXPECT_TRUE(v.extensionButton()->isEnabled());
            EXPECT_FALSE(v.showExtensionButton()->isVisibleTo(&v));
        }
    }
}

TEST_F(AgentAccessViewTest, ToggleCallsTheModelAndStaysOffWhenThePolicyIsUnusable) {
    // The model is asked right after the click and before a refresh, which shows that the click
    // itself reaches it.
    clickToggle(page().accessToggle());
    EXPECT_TRUE(agents().enabled());
    refresh();
    EXPECT_TRUE(page().accessToggle()->isChecked());
    EXPECT_TRUE(page().connectPanel()->isVisibleTo(&page()));
    clickToggle(page().accessToggle());
    EXPECT_FALSE(agents().enabled());

    // A policy file that cannot be read: the failure shows and the switch
    // stays off.
    view.reset();
    // The policy is read when a model is built, so the broken file can be noticed only by a new
    // one. The next refresh creates it.
    m_model.reset();
    std::filesystem::create_directories(temp.path() + "/agent");
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the new model reads it.
    std::ofstream(temp.path() + "/agent/agent-policy.json") << "{not json";
    refresh();
    ASSERT_TRUE(page().warning()->isVisibleTo(&page()));
    // Only the start is compared, which leaves room for details after the sentence.
    EXPECT_TRUE(page().warningLabel()->text().startsWith(
        QStringLiteral("Saved agent access could not be read. Access remains off.")));
    EXPECT_TRUE(symbols(page().warning()).contains(QStringLiteral("exclamationmark.triangle")));
    clickToggle(page().accessToggle());
    EXPECT_FALSE(agents().enabled());
    // A check box normally flips by itself when clicked. Checking it before the refresh shows that
    // the view sets it back at once, and the check after the refresh shows that it stays so.
    EXPECT_FALSE(page().accessToggle()->isChecked());
    refresh();
    EXPECT_FALSE(page().accessToggle()->isChecked());
    EXPECT_FALSE(page().connectPanel()->isVisibleTo(&page()));
}

TEST_F(AgentAccessViewTest, CopyCommandsAndTheDesktopExtension) {
    // The extension goes to a new folder of $TMPDIR: the test's own.
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temp.make("tmp")));
    // Restores the variable in its destructor, so it also happens when an ASSERT leaves the test
    // early. A null value stands for a variable that was not set, which is unset again instead of
    // being left empty.
    struct Restore {
        QByteArray value;
        ~Restore() { value.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", value); }
    } restore{tmpdir};
    switchOn();
    QTest::mouseClick(buttonNamed(&page(), QStringLiteral("Copy commands")), Qt::LeftButton);
    EXPECT_EQ(platform.clipboard, agents().configuration());

    // A helper that cannot be packaged: the button waits, then the failure
    // shows and no "Show extension" appears.
    agents().setHelperPath(temp.path() + "/missing/zizarer-mcp");
    QTest::mouseClick(page().extensionButton(), Qt::LeftButton);
    refresh();
    // The work runs in the background and may be over before the page is refreshed. The waiting
    // state is therefore checked only if it is still there.
    if (agents().extensionWorking()) {
        EXPECT_EQ(page().extensionButton()->accessibleName(), QStringLiteral("Preparing extension…"));
        EXPECT_FALSE(page().extensionButton()->isEnabled());
    }
    ASSERT_TRUE(uitest::waitFor([&] { return !agents().extensionWorking(); }));
    refresh();
    EXPECT_TRUE(page().warning()->isVisibleTo(&page()));
    EXPECT_EQ(page().warningLabel()->text(),
              QStringLiteral("The bundled MCP helper is unavailable. Install a complete Zizarer build first."));
    EXPECT_FALSE(page().showExtensionButton()->isVisibleTo(&page()));
    EXPECT_TRUE(page().extensionButton()->isEnabled());

    // A helper that packages, with nothing to open the result: the model's
    // sentence shows and "Show extension" reveals the file.
    const std::string helper = temp.write("helper/zizarer-mcp", "#!/bin/sh\nexit 0\n");
    ::chmod(helper.c_str(), 0755);
    agents().setHelperPath(helper);
    // An opener that returns false plays a desktop with no program for the file. The extension has
    // been made all the same, so its path must be set.
    agents().setFileOpener([](const std::string&) { return false; });
    QTest::mouseClick(page().extensionButton(), Qt::LeftButton);
    ASSERT_TRUE(uitest::waitFor([&] { return !agents().extensionWorking(); }));
    refresh();
    // The path is optional. Stopping here when it is missing keeps the last line of the test from
    // reading an empty value.
    ASSERT_TRUE(agents().extensionPath()) << agents().error().value_or("");
    EXPECT_EQ(page().warningLabel()->text(),
              QStringLiteral("Extension created. Open the file in Claude Desktop to review and install it."));
    ASSERT_TRUE(page().showExtensionButton()->isVisibleTo(&page()));
    QTest::mouseClick(page().showExtensionButton(), Qt::LeftButton);
    // Comparing with a list of one path also proves that the file was revealed exactly once.
    EXPECT_EQ(platform.revealed, std::vector<std::string>{*agents().extensionPath()});
}

// The card's texts for each role the owner picks.
TEST_F(AgentAccessViewTest, CardShowsTheChosenRole) {
    switchOn();
    pair("Claude Code", "token-a");
    // The pointer is used to the end of the test, which works because nothing below refreshes the
    // page or calls card() again.
    AgentApprovalCard* c = card(0);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(shows(c, QStringLiteral("Waiting for approval")));
    EXPECT_TRUE(shows(c, QStringLiteral("Claude Code")));
    EXPECT_TRUE(shows(c, QStringLiteral("Private same-account stdio connection")));
    EXPECT_TRUE(shows(c, QStringLiteral("This name was provided by the client. Approve only the connection you just "
                                        "started on this computer.")));
    EXPECT_TRUE(symbols(c).contains(QStringLiteral("person.badge.key")));
    EXPECT_EQ(c->nameField()->text(), QStringLiteral("Claude Code"));
    EXPECT_EQ(c->nameField()->placeholderText(), QStringLiteral("Session name"));
    QStringList titles;
    for (int i = 0; i < c->rolePicker()->count(); ++i) {
        titles << c->rolePicker()->itemText(i);
    }
    // The order matters as well as the names: the loop below uses a role's number as its index in
    // the picker.
    EXPECT_EQ(titles, (QStringList{"Disk Explorer", "Cleanup Guide", "Cleanup Operator", "Cleanup Admin"}));

    struct Case {
        std::optional<AgentRole> pick;  // none: the fresh card
        const char* permissions;
        const char* warning;  // "" for none
        bool red;
        const char* approve;
    };
    // The client did not ask for request_permanent, yet the Admin row lists it: the card shows
    // what the role covers, not what the client would be granted. The first row expects Cleanup
    // Guide as the choice of a fresh card. The last returns to it after Admin, so the red warning
    // must go away again.
    const Case cases[] = {
        {std::nullopt, "navigate · read · scan", "", false, "Approve Cleanup Guide"},
        {AgentRole::Explorer, "read", "", false, "Approve Disk Explorer"},
        {AgentRole::Operator, "navigate · read · request_trash · scan",
         "Can request moving items to Trash. You must still review every item and approve Cleanup.", false,
         "Approve Cleanup Operator"},
        {AgentRole::Admin, "navigate · read · request_permanent · request_trash · scan",
         "Can request permanent deletion. You must still review every item and approve Cleanup.", true,
         "Approve Cleanup Admin"},
        {AgentRole::Guide, "navigate · read · scan", "", false, "Approve Cleanup Guide"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.approve);
        if (k.pick) {
            // Through the picker, as the owner does.
            c->rolePicker()->setFocus();
            // One key press moves one entry, and at most one of the two loops runs per case. From
            // the fresh Guide at index 1 the cases take one Up to Explorer, two Down to Operator,
            // one Down to Admin and two Up back to Guide.
            const int target = static_cast<int>(*k.pick);
            while (c->rolePicker()->currentIndex() < target) {
                QTest::keyClick(c->rolePicker(), Qt::Key_Down);
            }
            while (c->rolePicker()->currentIndex() > target) {
                QTest::keyClick(c->rolePicker(), Qt::Key_Up);
            }
            EXPECT_EQ(c->role(), *k.pick);
        }
        EXPECT_EQ(c->permissionsLabel()->text(), QString::fromUtf8(k.permissions));
        // The first character decides: an empty text starts with its terminator, so the label must
        // be hidden.
        EXPECT_EQ(c->warningLabel()->isVisibleTo(c), *k.warning != '\0');
        if (*k.warning) {
            EXPECT_EQ(c->warningLabel()->text(), QString::fromUtf8(k.warning));
            // The accessor gives a plain label without a colour, hence the cast. It is unchecked
            // and relies on the card using a TintedLabel here. Operator warns in yellow and Admin
            // in red.
            EXPECT_EQ(static_cast<TintedLabel*>(c->warningLabel())->colour(),
                      k.red ? agentpage::red() : Tints::yellow());
        }
        EXPECT_EQ(c->approveButton()->accessibleName(), QString::fromUtf8(k.approve));
        EXPECT_TRUE(c->approveButton()->isProminent());
        EXPECT_FALSE(c->denyButton()->isProminent());
    }
}

TEST_F(AgentAccessViewTest, CardApprovesWithTheChosenRoleAndName) {
    switchOn();
    // This client asks for two permissions only, so that the end of the test can tell granted
    // permissions from those of the role.
    pair("Claude Code", "token-a", {"read", "request_trash"});
    pair("Codex", "token-b");
    pair("Cursor", "token-c");
    ASSERT_EQ(card(2)->request().client, "Cursor");

    // The owner picks Operator on the first card; an approval elsewhere
    // changes the model, and the first card keeps its choice.
    card(0)->setRole(AgentRole::Operator);
    // Cards stand in the order of the requests: Claude Code, Codex, Cursor. Approving the middle
    // one leaves Claude Code at 0 and Cursor at 1, and approving Claude Code then moves Cursor to
    // 0 for the denial.
    card(1)->nameField()->setText(QStringLiteral("   "));
    QTest::mouseClick(card(1)->approveButton(), Qt::LeftButton);
    ASSERT_EQ(agents().sessions().size(), 1u);
    EXPECT_EQ(agents().sessions()[0].name, "Codex") << "a name of spaces falls back to the client's";
    EXPECT_EQ(agents().sessions()[0].role, AgentRole::Guide);
    refresh();
    ASSERT_EQ(page().cards().size(), 2u);
    EXPECT_EQ(card(0)->role(), AgentRole::Operator);
    EXPECT_EQ(card(0)->rolePicker()->currentText(), QStringLiteral("Cleanup Operator"));

    card(0)->nameField()->setText(QStringLiteral("Laptop Claude"));
    QTest::mouseClick(card(0)->approveButton(), Qt::LeftButton);
    ASSERT_EQ(agents().sessions().size(), 2u);
    EXPECT_EQ(agents().sessions()[1].name, "Laptop Claude");
    EXPECT_EQ(agents().sessions()[1].role, AgentRole::Operator);
    // The model keeps its audit newest first. Two approvals have been made by now, and the front
    // entry is the second.
    EXPECT_EQ(agents().audit().front().action, "Approved Cleanup Operator");

    // Deny removes the last card and adds no session.
    QTest::mouseClick(card(0)->denyButton(), Qt::LeftButton);
    refresh();
    EXPECT_TRUE(page().cards().empty());
    EXPECT_TRUE(agents().pairings().empty());
    EXPECT_EQ(agents().sessions().size(), 2u);
    // The same client asks again with the token hash it used before. The pair helper does not fit
    // here because it expects the answer "pending".
    EXPECT_EQ(agents().handle(AgentBridgeRequest("pair", std::nullopt,
                                                 Object{{"client", "Cursor"},
                                                        {"tokenHash", AgentSecurity::hash("token-c")},
                                                        {"permissions", AgentJSON::Array{}}}))["state"],
              AgentJSON("denied"));

    // The sessions show under "Approved sessions" with the granted
    // permissions only.
    refresh();
    ASSERT_EQ(page().sessionRows().size(), 2u);
    // Operator covers navigate, read, request_trash and scan, but the client asked for read and
    // request_trash. The session is granted what both have in common.
    EXPECT_TRUE(shows(page().sessionRows()[1], QStringLiteral("read · request_trash")));
}

// The card of a request whose client has exited says so and offers no
// approval; the model's next check takes it away. The client is a real
// program that asks over the socket and exits.
TEST_F(AgentAccessViewTest, TheCardOfAClientThatExitedSaysSoAndGoes) {
    const std::string python = "/usr/bin/python3";
    if (::access(python.c_str(), X_OK) != 0) {
        GTEST_SKIP() << "python3 is not installed";
    }
    switchOn();
    // The script gets the socket path and the encoded request as arguments. The newline ends the
    // request, and reading one line of reply keeps the client alive until it is answered. The
    // pairing therefore exists before the client exits.
    diskcore::ProcessRequest run;
    run.executable = python;
    run.arguments = {"-c",
                     "import socket, sys\n"
                     "s = socket.socket(socket.AF_UNIX)\n"
                     "s.connect(sys.argv[1])\n"
                     "s.sendall(sys.argv[2].encode() + b'\\n')\n"
                     "s.makefile().readline()\n",
                     agents().socketPath(),
                     AgentBridgeRequest("pair", std::nullopt,
                                        Object{{"client", "zizarer-mcp"},
                                               {"tokenHash", AgentSecurity::hash("token-gone")},
                                               {"permissions", AgentJSON::Array{"read"}}})
                         .encoded()};
    run.timeLimit = 60;
    // run() blocks until the client exits, and the client waits for an answer, so it runs on
    // another thread while this one keeps waiting in waitUntil. The lambda refers to run, which
    // stays valid even on an early return: the future is destroyed first, and its destructor waits
    // for the thread.
    auto client = std::async(std::launch::async,
                             [&] { return diskcore::ChildProcessRunner::shared().run(run, diskcore::CancellationToken()); });
    ASSERT_TRUE(test::waitUntil([&] { return client.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(client.get().status, 0);
    ASSERT_NE(card(0), nullptr);
    EXPECT_TRUE(shows(card(0), QStringLiteral("Waiting for approval")));
    EXPECT_TRUE(card(0)->approveButton()->isEnabled());

    // The exit goes unnoticed until this check. The first check marks the card and disables its
    // approval, and the second removes it, so the owner gets to see why the card goes.
    agents().checkPairingClients();
    ASSERT_NE(card(0), nullptr);
    EXPECT_TRUE(shows(card(0), QStringLiteral("Client has exited")));
    EXPECT_FALSE(shows(card(0), QStringLiteral("Waiting for approval")));
    EXPECT_FALSE(card(0)->approveButton()->isEnabled());
    agents().checkPairingClients();
    refresh();
    EXPECT_TRUE(page().cards().empty());
}

TEST_F(AgentAccessViewTest, RefusedApprovalLeavesTheCard) {
    // The model reads this variable through a reference, so adding to it moves the model's time on
    // without waiting.
    Clock::time_point clock = Clock::now();
    agents().setClock([&] { return clock; });
    switchOn();
    pair("Claude Code", "token-a");
    // Ten minutes pass between the request and the click. The model then refuses the approval and
    // adds no session.
    clock += std::chrono::seconds(600);
    QTest::mouseClick(card(0)->approveButton(), Qt::LeftButton);
    EXPECT_TRUE(agents().sessions().empty());
    // The cards are counted without a refresh, so this tells what the click alone did.
    EXPECT_EQ(page().cards().size(), 1u);
}

TEST_F(AgentAccessViewTest, CardNameIsTheClientsAgainWhenItComesBackOnScreen) {
    switchOn();
    pair("Claude Code", "token-a");
    card(0)->nameField()->setText(QStringLiteral("edited"));
    // Hiding and showing the page drops the edited name. A plain refresh is not meant by this:
    // card(0) refreshes as well, and the role chosen on a card survives it in the approval test.
    page().hide();
    page().show();
    uitest::settle(20);
    EXPECT_EQ(card(0)->nameField()->text(), QStringLiteral("Claude Code"));
}

TEST_F(AgentAccessViewTest, SessionRowsAndTheirControls) {
    AgentPolicy policy;
    // One active and one revoked session side by side. The revoked one has the highest role, so an
    // empty permission line shows that revocation outweighs the role.
    policy.sessions = {session("Codex", AgentRole::Operator), session("Old laptop", AgentRole::Admin, true)};
    policy.sessions[0].connection = "Codex OAuth client 7F3A";
    policy.sessions[0].lastAction = "zizarer_scan_summary";
    policy.sessions[0].blocked = 0;
    agents().adoptPolicy(policy);
    refresh();
    ASSERT_EQ(page().sessionRows().size(), 2u);
    EXPECT_TRUE(shows(page().sessionsSection(), QStringLiteral("Approved sessions")));
    QWidget* active = page().sessionRows()[0];
    QWidget* revoked = page().sessionRows()[1];
    EXPECT_EQ(symbols(active), QStringList{QStringLiteral("checkmark.shield")});
    EXPECT_TRUE(shows(active, QStringLiteral("navigate · read · request_trash · scan")));
    EXPECT_TRUE(shows(active, QStringLiteral("Codex OAuth client 7F3A")));
    // A count of zero is still written out next to the last action.
    EXPECT_TRUE(shows(active, QStringLiteral("zizarer_scan_summary · 0 blocked")));
    EXPECT_NE(buttonNamed(active, QStringLiteral("Revoke")), nullptr);
    auto* picker = active->findChild<QComboBox*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(picker->currentText(), QStringLiteral("Cleanup Operator"));
    EXPECT_LE(picker->maximumWidth(), 220);

    EXPECT_EQ(symbols(revoked), QStringList{QStringLiteral("xmark.shield")});
    EXPECT_TRUE(shows(revoked, QStringLiteral("Revoked")));
    // findChild ignores visibility, so this shows that a revoked row has no role picker at all,
    // not just a hidden one.
    EXPECT_EQ(revoked->findChild<QComboBox*>(), nullptr);
    EXPECT_EQ(buttonNamed(revoked, QStringLiteral("Revoke")), nullptr);
    // Found by object name because shownTexts skips labels without text.
    auto* emptyLine = revoked->findChild<QLabel*>(QStringLiteral("agent-session-permissions"));
    ASSERT_NE(emptyLine, nullptr);
    EXPECT_TRUE(emptyLine->text().isEmpty());

    // The picker sets the role.
    picker->setFocus();
    // Guide stands directly above Operator in the picker, so one key press changes the role. The
    // model has it before the page is refreshed.
    QTest::keyClick(picker, Qt::Key_Up);
    EXPECT_EQ(agents().sessions()[0].role, AgentRole::Guide);
    refresh();
    EXPECT_TRUE(shows(page().sessionRows()[0], QStringLiteral("navigate · read · scan")));

    // Revoke, then Forget revoked removes both.
    QTest::mouseClick(buttonNamed(page().sessionRows()[0], QStringLiteral("Revoke")), Qt::LeftButton);
    EXPECT_TRUE(agents().sessions()[0].revokedAt.has_value());
    refresh();
    EXPECT_TRUE(shows(page().sessionRows()[0], QStringLiteral("Revoked")));
    // The second session was revoked from the start and the first has just been, so one click
    // empties the list and the section hides.
    QTest::mouseClick(buttonNamed(page().sessionsSection(), QStringLiteral("Forget revoked")), Qt::LeftButton);
    EXPECT_TRUE(agents().sessions().empty());
    refresh();
    EXPECT_FALSE(page().sessionsSection()->isVisibleTo(&page()));
}

TEST_F(AgentAccessViewTest, ScanFoldersAllowAndRemove) {
    test::TreeBuilder tree(temp.make("disk"));
    tree.file(0, "a.log", 4096);
    scanTo(tree.build());
    AgentPolicy policy;
    // The duplicate is on purpose. It gets a row of its own, but Remove works by text: removing
    // the first row takes both entries and leaves one of three, and allowing the scan root makes
    // it two.
    policy.approvedRoots = {"/srv/data", "/home/me/Projects", "/srv/data"};
    agents().adoptPolicy(policy);
    refresh();
    ASSERT_EQ(page().rootRows().size(), 3u);
    EXPECT_TRUE(shows(page().rootRows()[1], QStringLiteral("/home/me/Projects")));
    QTest::mouseClick(buttonNamed(page().rootRows()[0], QStringLiteral("Remove")), Qt::LeftButton);
    EXPECT_EQ(agents().approvedRoots(), std::vector<std::string>{"/home/me/Projects"})
        << "every entry with that text goes";
    QTest::mouseClick(buttonNamed(page().scanAccessPanel(), QStringLiteral("Allow current scan root")),
                      Qt::LeftButton);
    ASSERT_EQ(agents().approvedRoots().size(), 2u);
    // The model stores the resolved path, so the expected one is resolved too. The two would
    // differ if the temporary folder were reached through a symbolic link.
    EXPECT_EQ(agents().approvedRoots()[1], std::filesystem::canonical(temp.path() + "/disk").string());
    refresh();
    ASSERT_EQ(page().rootRows().size(), 2u);
}

TEST_F(AgentAccessViewTest, RequestsNewestFirstWithSkipAndReview) {
    test::TreeBuilder tree(temp.make("disk"));
    tree.file(0, "a.log", 4096);
    scanTo(tree.build());
    AgentPolicy policy;
    policy.sessions = {session("Codex", AgentRole::Operator)};
    const std::string sid = policy.sessions[0].id;
    // A and C wait and B is finished, which gives the title its count of 2. Skipping A brings it
    // to 1 and the refusal of C to 0.
    policy.reviews = {request(sid, "/disk/A"), request(sid, "/disk/B", false), request(sid, "/disk/C")};
    policy.reviews[1].permanent = true;
    agents().adoptPolicy(policy);
    refresh();
    EXPECT_EQ(page().requestsTitle()->text(), QStringLiteral("Removal requests · 2 waiting"));
    const auto rows = page().requestRows();
    ASSERT_EQ(rows.size(), 3u);
    QStringList paths;
    for (QWidget* row : rows) {
        // path() gives the full path, while the label may show a shortened one.
        paths << row->findChild<AgentPathLabel*>()->path();
    }
    // Rows run opposite to the model's list: with three requests, row i shows review 2 - i. That
    // is why skipping rows[2] below changes reviews()[0], and reviewing row 0 changes
    // reviews()[2].
    EXPECT_EQ(paths, (QStringList{"/disk/C", "/disk/B", "/disk/A"}));
    EXPECT_TRUE(shows(rows[0], QStringLiteral("Trash requested")));
    EXPECT_TRUE(shows(rows[1], QStringLiteral("Permanent deletion requested")));
    EXPECT_TRUE(shows(rows[2], QStringLiteral("Trash requested")));
    EXPECT_TRUE(shows(rows[2], QStringLiteral("Codex · stale build output")));
    EXPECT_TRUE(shows(rows[2], QStringLiteral("Waiting for native review")));
    EXPECT_EQ(buttonNamed(rows[1], QStringLiteral("Skip")), nullptr) << "a finished request has no buttons";
    EXPECT_TRUE(shows(rows[1], QStringLiteral("Skipped by owner")));

    QTest::mouseClick(buttonNamed(rows[2], QStringLiteral("Skip")), Qt::LeftButton);
    EXPECT_EQ(agents().reviews()[0].outcome, "Skipped by owner");
    EXPECT_FALSE(agents().reviews()[0].pending);
    refresh();
    // A skipped request keeps its row and position but loses its buttons.
    EXPECT_EQ(buttonNamed(page().requestRows()[2], QStringLiteral("Skip")), nullptr);
    EXPECT_EQ(page().requestsTitle()->text(), QStringLiteral("Removal requests · 1 waiting"));

    // Review hands the request to the model's review: no node of the scan
    // has its identity, so the model refuses it with its outcome.
    QTest::mouseClick(buttonNamed(page().requestRows()[0], QStringLiteral("Review in Cleanup")), Qt::LeftButton);
    EXPECT_EQ(agents().reviews()[2].outcome, "Refused: scan or item identity changed; scan again");
    refresh();
    EXPECT_TRUE(shows(page().requestRows()[0], QStringLiteral("Refused: scan or item identity changed; scan again")));
    EXPECT_EQ(page().requestsTitle()->text(), QStringLiteral("Removal requests · 0 waiting"));
}

TEST_F(AgentAccessViewTest, ManyRequestsArePagedNewestFirst) {
    AgentPolicy policy;
    policy.sessions = {session("Codex", AgentRole::Operator)};
    // Pages hold 50 rows, newest first. The 120 requests give 119 to 70 on the first page, 69 to
    // 20 on the second and 19 to 0 on the third, whose 20th row is the oldest.
    for (int i = 0; i < 120; ++i) {
        policy.reviews.push_back(request(policy.sessions[0].id, "/disk/" + std::to_string(i)));
    }
    agents().adoptPolicy(policy);
    refresh();
    ASSERT_TRUE(page().requestPages()->isVisibleTo(&page()));
    ASSERT_EQ(page().requestRows().size(), 50u);
    EXPECT_EQ(page().requestRows()[0]->findChild<AgentPathLabel*>()->path(), QStringLiteral("/disk/119"));
    QTest::mouseClick(page().requestPages()->nextButton(), Qt::LeftButton);
    refresh();
    ASSERT_EQ(page().requestRows().size(), 50u);
    EXPECT_EQ(page().requestRows()[0]->findChild<AgentPathLabel*>()->path(), QStringLiteral("/disk/69"));
    QTest::mouseClick(page().requestPages()->nextButton(), Qt::LeftButton);
    refresh();
    ASSERT_EQ(page().requestRows().size(), 20u);
    EXPECT_EQ(page().requestRows()[19]->findChild<AgentPathLabel*>()->path(), QStringLiteral("/disk/0"));
}

TEST_F(AgentAccessViewTest, AuditShowsTheThirtyNewest) {
    AgentPolicy policy;
    // 31 entries are one more than the section shows, so entry 30, the oldest, must be missing.
    // Entry 1 is the blocked one and gets a different symbol from its neighbour.
    for (int i = 0; i < 31; ++i) {
        policy.audit.push_back(auditEntry(i, i == 1));
    }
    agents().adoptPolicy(policy);
    refresh();
    EXPECT_TRUE(shows(page().auditSection(), QStringLiteral("Recent agent actions")));
    const auto rows = page().auditRows();
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_TRUE(shows(rows[0], QStringLiteral("Codex · action 0")));
    EXPECT_TRUE(shows(rows[29], QStringLiteral("Codex · action 29")));
    EXPECT_FALSE(shows(page().auditSection(), QStringLiteral("Codex · action 30")));
    EXPECT_EQ(symbols(rows[0]), QStringList{QStringLiteral("clock")});
    EXPECT_EQ(symbols(rows[1]), QStringList{QStringLiteral("hand.raised")});
}

TEST(AgentPathLabel, FitsTwoLinesByShorteningTheMiddle) {
    const QFontMetrics metrics(agentpage::monoCaption());
    // The limit is two lines of 40 letters M, or 80 characters in a monospaced font. The short
    // path has 16 characters and fits, while the long one has 217 and must be cut.
    const int width = 40 * metrics.horizontalAdvance(QLatin1Char('M'));
    const QString shortPath = QStringLiteral("/home/me/old.log");
    const QString longPath = QStringLiteral("/home/me/") + QString(200, QLatin1Char('x')) + QStringLiteral("/end.log");
    struct Case {
        QString path;
        int width;
        bool whole;
    };
    // A width of 0 leaves no room to fit anything, and the path then comes back whole instead of
    // being cut down to nothing.
    const Case cases[] = {{shortPath, width, true}, {longPath, width, false}, {longPath, 0, true}};
    for (const Case& c : cases) {
        const QString shown = AgentPathLabel::fitted(c.path, metrics, c.width);
        if (c.whole) {
            EXPECT_EQ(shown, c.path);
            continue;
        }
        // The start and the file name must survive, with an ellipsis, U+2026, in between. The
        // width is measured on the shortened text as one line and may fill at most two.
        EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/me/"))) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith(QStringLiteral("end.log"))) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026)));
        EXPECT_LE(metrics.horizontalAdvance(shown), 2 * c.width);
    }
}

// The Agent Access workspace's registered page is this view.
TEST_F(AgentAccessViewTest, TheWorkspacePageIsTheAgentAccessView) {
    // This local page hides the fixture's page() and belongs to the test, so it is destroyed
    // before the fixture's model. The cast gives null for a page of another class and for a
    // missing one, so the check covers both.
    const std::unique_ptr<QWidget> page = uitest::registeredPage(model(), Workspace::agents);
    EXPECT_NE(qobject_cast<AgentAccessView*>(page.get()), nullptr);
}

}  // namespace
}  // namespace zizarer
