// SPDX-License-Identifier: MIT
#include "pages/agents/AgentAccessView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "diskcore/foundation/Date.h"
#include "model/ExplorerPlatform.h"
#include "model/LocaleFormat.h"
#include "model/agents/AgentAccessModel.h"
#include "pages/agents/AgentApprovalCard.h"
#include "pages/agents/AgentKeyedRows.h"
#include "pages/agents/AgentPathLabel.h"
#include "pages/common/AgentPageParts.h"
#include "pages/common/AgentSymbol.h"
#include "pages/common/AppColors.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/ListPagination.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

using agentbridge::AgentRole;
namespace page = agentpage;

namespace {

// Shows one AgentAccessModel on a scrolling page and passes the user's actions back to it. The
// constructor builds the sections once, top to bottom; refresh then fills their texts, visibility
// and rows from the model. The model's changed signal reaches refresh through m_rebuild, while the
// buttons call the model or the platform. Lists are made of keyed rows: a key spells out what
// identifies a row's state, and a factory builds its widget. The page number of the removal
// requests is kept here, not in the model.
const QString kDot = QStringLiteral(" · ");

// The page's plain button: the lower-case title shown, the title read.
StorageButton* button(const QString& title, QWidget* parent, const QString& symbol = {}) {
    return new StorageButton(title.toLower(), title, symbol, false, parent);
}

// A column with no margins of its own, for one section of the page.
QWidget* section(int spacing, QVBoxLayout** column, QWidget* parent) {
    // The new layout goes out through `column`, which must not be null. The caller fills that
    // layout and puts the returned widget into its own.
    auto* widget = new QWidget(parent);
    auto* layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    *column = layout;
    return widget;
}

// system_clock counts from the Unix epoch, and the double keeps fractions of a second: 1500 ms
// after the epoch becomes 1.5.
QString auditDate(std::chrono::system_clock::time_point at) {
    const double seconds = std::chrono::duration<double>(at.time_since_epoch()).count();
    return qs(LocaleFormat::abbreviatedDateTime(diskcore::Date::fromUnix(seconds)));
}

}  // namespace

// m_rebuild is set up in the initialiser list but first runs at the end of the body. refresh uses
// the sections' widgets without null checks, so they must all exist by then. The model and the
// platform are held by reference and must outlive the page.
AgentAccessView::AgentAccessView(AgentAccessModel& agents, ExplorerPlatform& platform,
                                 QWidget* parent)
    : QWidget(parent),
      m_agents(agents),
      m_platform(platform),
      m_rebuild([this] { refresh(); }, CoalescedRebuild::Turn::afterPostedEvents) {
    setObjectName(QStringLiteral("agent-access"));
    QWidget* pageWidget = makeScrollingPage(this);
    auto* column = new QVBoxLayout(pageWidget);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(22);
    column->setAlignment(Qt::AlignTop);

    // 1. Header.
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto* title = new quovary::QVSectionHeader(QStringLiteral("AI Agents"), 28, pageWidget);
    title->setAccessibleName(QStringLiteral("AI Agents"));
    titles->addWidget(title);
    titles->addWidget(page::text(QStringLiteral("Let a local assistant read scans and help prepare cleanup."),
                                 &Tints::secondaryText, page::body(), pageWidget));
    header->addLayout(titles, 1);
    auto* art = new DoodleArt(DoodleTopic::agents, pageWidget);
    art->setFixedSize(80, 80);
    header->addWidget(art, 0, Qt::AlignVCenter);
    column->addLayout(header);

    buildAccessPanel(column, pageWidget);

    // 3. The last failure.
    m_warning = page::labelled(QStringLiteral("exclamationmark.triangle"), QString(), &Tints::yellow, page::body(),
                               pageWidget, &m_warningText);
    // Selectable by mouse and keyboard, so that a failure can be copied out.
    m_warningText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_warning);

    buildConnectPanel(column, pageWidget);
    buildSections(column, pageWidget);

    m_rebuild.follow(&m_agents, &AgentAccessModel::changed);
    // The first fill is asked for here, because the changed signal tells only of later changes.
    m_rebuild.now();
}

// The rows are held by smart pointers made with make_unique, and destroying them needs the
// complete AgentKeyedRows type, which is included here.
AgentAccessView::~AgentAccessView() = default;

std::vector<PreparesAhead::Step> AgentAccessView::aheadSteps() {
    static constexpr int kBands = 4;
    return layOutAndPaintAheadSteps(this, kBands);
}

void AgentAccessView::buildAccessPanel(QVBoxLayout* column, QWidget* pageWidget) {
    QVBoxLayout* panel = nullptr;
    column->addWidget(page::panel(12, 20, &panel, pageWidget));
    // parentWidget() of a layout is the widget it is installed on, so what goes into the panel
    // gets the panel's own content as its parent.
    QWidget* content = panel->parentWidget();
    m_toggle = new QCheckBox(QStringLiteral("Allow local AI agents"), content);
    m_toggle->setFont(page::headline());
    QPalette tint = m_toggle->palette();
    tint.setColor(QPalette::Highlight, Tints::mint());
    m_toggle->setPalette(tint);
    // The model decides: the box shows what it holds after the call, so a
    // refused switch-on leaves it off.
    connect(m_toggle, &QCheckBox::clicked, this, [this](bool on) {
        // `clicked` comes from the user's action and not from setChecked, so neither the
        // correction on the next line nor the one in refresh leads back into this handler.
        m_agents.setEnabled(on);
        m_toggle->setChecked(m_agents.enabled());
    });
    panel->addWidget(m_toggle);
    m_listening = page::text(QString(), &Tints::secondaryText, page::body(), content);
    panel->addWidget(m_listening);
    m_httpProblem = page::selectable(QString(), &Tints::yellow, page::body(), content);
    // A label guesses its format by default; plain text keeps anything in the error that looks
    // like markup from being rendered.
    m_httpProblem->setTextFormat(Qt::PlainText);
    panel->addWidget(m_httpProblem);
    panel->addWidget(page::text(QStringLiteral("Each client needs your approval. File contents are never exposed. Every "
                                               "removal stays in native review until you decide."),
                                &Tints::secondaryText, page::callout(), content));
}

// The whole panel is kept in m_connect because refresh hides it as one while the model is not
// enabled.
void AgentAccessView::buildConnectPanel(QVBoxLayout* column, QWidget* pageWidget) {
    QVBoxLayout* panel = nullptr;
    m_connect = page::panel(12, 20, &panel, pageWidget);
    column->addWidget(m_connect);
    QWidget* content = panel->parentWidget();
    panel->addWidget(page::text(QStringLiteral("Connect an agent"), &AppColors::ink, page::title(), content));
    panel->addWidget(page::text(QStringLiteral("Copy the command for Codex or Claude Code. Zizarer never changes "
                                               "another app’s configuration."),
                                &Tints::secondaryText, page::body(), content));
    m_configuration = page::selectable(QString(), &AppColors::ink, page::monoCaption(), content);
    m_configuration->setObjectName(QStringLiteral("agent-configuration"));
    panel->addWidget(m_configuration);
    m_copy = button(QStringLiteral("Copy commands"), content, QStringLiteral("doc.on.doc"));
    // The text is read from the model at the click, so the clipboard gets the current commands
    // even if the label has not been refreshed yet.
    connect(m_copy, &QAbstractButton::clicked, this, [this] { m_platform.copyToClipboard(m_agents.configuration()); });
    panel->addWidget(m_copy, 0, Qt::AlignLeft);
    auto* extensionRow = new QHBoxLayout;
    extensionRow->setSpacing(10);
    m_extension = button(QStringLiteral("Add to Claude Desktop"), content);
    connect(m_extension, &QAbstractButton::clicked, this, [this] { m_agents.addToClaudeDesktop(); });
    extensionRow->addWidget(m_extension, 0, Qt::AlignVCenter);
    m_showExtension = button(QStringLiteral("Show extension"), content);
    connect(m_showExtension, &QAbstractButton::clicked, this, [this] {
        // The path is optional. refresh hides the button while there is none, and this test covers
        // a click that comes before that refresh has run.
        if (const auto& path = m_agents.extensionPath()) {
            m_platform.reveal(*path);
        }
    });
    extensionRow->addWidget(m_showExtension, 0, Qt::AlignVCenter);
    extensionRow->addStretch(1);
    panel->addLayout(extensionRow);
    panel->addWidget(page::text(QStringLiteral("Other MCP clients can launch the same helper with no arguments. The "
                                               "keyring keeps approved credentials; use --ephemeral for a connection "
                                               "that is never saved."),
                                &Tints::secondaryText, page::caption(), content));
    panel->addWidget(page::text(QStringLiteral("HTTP clients sign in again after AI Agents is turned off or Zizarer "
                                               "restarts. The private stdio helper keeps its keyring approval."),
                                &Tints::secondaryText, page::caption(), content));
}

// Builds the headings and empty row lists, which the show methods fill on each refresh. Cards,
// sessions and requests put their rows into the page's column beside their headings; roots and
// audit entries have a nested column of their own. The order of the addWidget calls is the order
// on screen.
void AgentAccessView::buildSections(QVBoxLayout* column, QWidget* pageWidget) {
    // 5. Approval cards, like the session and request panels, lie in the
    // page's own column after their heading, so their shadows fall on the
    // page.
    m_cardList = pageWidget;
    // m_connect is the widget these rows follow, so it must be in the column already, and
    // buildConnectPanel has to run before this method. The session and request rows name their
    // headings in the same way.
    m_cardRows = std::make_unique<AgentKeyedRows>(column, m_connect);

    // 6. Approved sessions.
    m_sessions = new QWidget(pageWidget);
    auto* sessionsHeader = new QHBoxLayout(m_sessions);
    sessionsHeader->setContentsMargins(0, 0, 0, 0);
    sessionsHeader->addWidget(page::text(QStringLiteral("Approved sessions"), &AppColors::ink, page::title(), m_sessions),
                              1, Qt::AlignVCenter);
    auto* forget = button(QStringLiteral("Forget revoked"), m_sessions);
    connect(forget, &QAbstractButton::clicked, this, [this] { m_agents.forgetRevoked(); });
    sessionsHeader->addWidget(forget, 0, Qt::AlignVCenter);
    column->addWidget(m_sessions);
    m_sessionList = pageWidget;
    m_sessionRows = std::make_unique<AgentKeyedRows>(column, m_sessions);

    // 7. Scan access.
    QVBoxLayout* scanAccess = nullptr;
    m_scanAccess = page::panel(12, 20, &scanAccess, pageWidget);
    QWidget* content = scanAccess->parentWidget();
    auto* scanHeader = new QHBoxLayout;
    scanHeader->addWidget(page::text(QStringLiteral("Scan access"), &AppColors::ink, page::title(), content), 1,
                          Qt::AlignVCenter);
    auto* allow = button(QStringLiteral("Allow current scan root"), content);
    connect(allow, &QAbstractButton::clicked, this, [this] { m_agents.approveCurrentRoot(); });
    scanHeader->addWidget(allow, 0, Qt::AlignVCenter);
    scanAccess->addLayout(scanHeader);
    scanAccess->addWidget(page::text(QStringLiteral("Agents can scan only these exact locations. Add a location by "
                                                    "scanning it yourself, then allowing the current root here."),
                                     &Tints::secondaryText, page::callout(), content));
    QVBoxLayout* roots = nullptr;
    scanAccess->addWidget(section(8, &roots, content));
    m_rootRows = std::make_unique<AgentKeyedRows>(roots);
    column->addWidget(m_scanAccess);

    // 8. Removal requests.
    QVBoxLayout* requests = nullptr;
    m_requests = section(12, &requests, pageWidget);
    m_requestsTitle = page::text(QString(), &AppColors::ink, page::title(), m_requests);
    requests->addWidget(m_requestsTitle);
    requests->addWidget(page::text(QStringLiteral("Review sends one item to the existing Cleanup preflight. Nothing "
                                                  "moves until you approve Cleanup. Check the final action there."),
                                   &Tints::secondaryText, page::body(), m_requests));
    column->addWidget(m_requests);
    m_requestList = pageWidget;
    m_requestRows = std::make_unique<AgentKeyedRows>(column, m_requests);
    m_requestPages = new ListPagination(QStringLiteral("requests"), pageWidget);
    m_requestPages->setPageSize(kRequestsPerPage);
    // The number is stored first and the rows follow with the scheduled rebuild, where
    // showRequests clamps it to the pages that exist.
    connect(m_requestPages, &ListPagination::pageChanged, this, [this](int number) {
        m_requestPage = number;
        m_rebuild.schedule();
    });
    column->addWidget(m_requestPages);

    // 9. Recent agent actions.
    QVBoxLayout* audit = nullptr;
    m_audit = section(12, &audit, pageWidget);
    audit->addWidget(page::text(QStringLiteral("Recent agent actions"), &AppColors::ink, page::title(), m_audit));
    QVBoxLayout* auditList = nullptr;
    audit->addWidget(section(12, &auditList, m_audit));
    m_auditRows = std::make_unique<AgentKeyedRows>(auditList);
    column->addWidget(m_audit);
    column->addStretch(1);
}

// For callers that need the page up to date before they go on, such as the screenshot run, which
// settles and measures it right afterwards.
void AgentAccessView::refreshNow() {
    m_rebuild.now();
}

// Brings the whole page in line with the model without asking what changed, so one run covers any
// number of changes before it. Texts are set on hidden widgets too, which are then right when they
// appear.
void AgentAccessView::refresh() {
    m_toggle->setChecked(m_agents.enabled());
    const auto& httpError = m_agents.httpError();
    // Three cases, tested in this order: nothing listens, whatever error is stored; the private
    // bridge listens but HTTP failed; both listen. Testing the error first could claim a listener
    // while the model is off.
    m_listening->setText(!m_agents.listening() ? QStringLiteral("Off. Nothing listens until you turn this on.")
                         : httpError ? QStringLiteral("Listening locally for the private stdio bridge.")
                                     : QStringLiteral("Listening locally for Codex OAuth and the private stdio bridge."));
    // The port's failure stands beside the HTTP listener it stops, alone.
    m_httpProblem->setText(httpError ? QStringLiteral("Codex OAuth over HTTP is off. ") + qs(*httpError) : QString());
    // Both conditions are needed: an HTTP error kept while nothing listens would otherwise stand
    // under the line that says so.
    m_httpProblem->setVisible(m_agents.listening() && httpError.has_value());
    const auto& error = m_agents.error();
    m_warningText->setText(error ? qs(*error) : QString());
    m_warning->setVisible(error.has_value());

    m_connect->setVisible(m_agents.enabled());
    m_configuration->setText(qs(m_agents.configuration()));
    const bool working = m_agents.extensionWorking();
    const QString extension = working ? QStringLiteral("Preparing extension…") : QStringLiteral("Add to Claude Desktop");
    m_extension->setTitle(extension.toLower(), extension);
    // Disabled while the model is at work, so that a second click does not ask for the extension
    // again. The title above changes under the same condition, which keeps the wording and the
    // state of the button together.
    m_extension->setEnabled(!working);
    m_showExtension->setVisible(m_agents.extensionPath().has_value());

    // A pairing with the id "7" has the key "7" and, once its client is gone, "7:gone", which
    // counts as a different row. The factory holds a copy of the pairing, so it does not depend on
    // the model's list staying as it is.
    std::vector<AgentKeyedRows::Row> cards;
    for (const AgentPairing& pairing : m_agents.pairings()) {
        // A client that exits changes its card.
        cards.emplace_back(qs(pairing.id) + (pairing.clientGone ? QStringLiteral(":gone") : QString()), [this, pairing] { return new AgentApprovalCard(pairing, m_agents, m_cardList); });
    }
    m_cardRows->show(cards);

    showSessions();
    showRoots();
    showRequests();
    showAudit();
}

std::vector<AgentApprovalCard*> AgentAccessView::cards() const {
    std::vector<AgentApprovalCard*> out;
    for (QWidget* widget : m_cardRows->widgets()) {
        // The cast is unchecked. It holds because refresh is what fills m_cardRows, with a factory
        // that returns an AgentApprovalCard; a row of another type in that list would make it
        // undefined.
        out.push_back(static_cast<AgentApprovalCard*>(widget));
    }
    return out;
}

std::vector<QWidget*> AgentAccessView::sessionRows() const { return m_sessionRows->widgets(); }
std::vector<QWidget*> AgentAccessView::rootRows() const { return m_rootRows->widgets(); }
std::vector<QWidget*> AgentAccessView::requestRows() const { return m_requestRows->widgets(); }
std::vector<QWidget*> AgentAccessView::auditRows() const { return m_auditRows->widgets(); }

void AgentAccessView::showSessions() {
    const auto& sessions = m_agents.sessions();
    std::vector<AgentKeyedRows::Row> rows;
    for (size_t i = 0; i < sessions.size(); ++i) {
        const AgentSession& s = sessions[i];
        // Whatever sessionRow displays has to be in this key, or the row would not count as
        // changed: a blocked count going from 1 to 2 gives a new key. The 0x1f separator keeps
        // neighbouring parts from running together. The "c:" and "a:" prefixes tell an empty
        // string from an absent value.
        const QString key = QStringList{qs(s.id), qs(s.name), qs(agentbridge::rawValue(s.role)),
                                        s.revokedAt ? QStringLiteral("revoked") : QStringLiteral("active"),
                                        s.connection ? QStringLiteral("c:") + qs(*s.connection) : QString(),
                                        s.lastAction ? QStringLiteral("a:") + qs(*s.lastAction) : QString(),
                                        QString::number(s.blocked), page::permissionLine(s.permissions())}
                                .join(QChar(0x1f));
        // The factory holds an index, and sessionRow looks the session up again when called. It
        // must therefore run before the model's list changes.
        rows.emplace_back(key, [this, i] { return sessionRow(i); });
    }
    m_sessionRows->show(rows);
    m_sessions->setVisible(!sessions.empty());
}

QWidget* AgentAccessView::sessionRow(size_t index) {
    const AgentSession& s = m_agents.sessions()[index];
    // The handlers below run long after this call, when the session may have moved in the list or
    // gone. They take a copy of the id, not the index or the reference.
    const std::string id = s.id;
    QVBoxLayout* column = nullptr;
    QWidget* panel = page::panel(10, 18, &column, m_sessionList);
    panel->setObjectName(QStringLiteral("agent-session"));
    QWidget* content = column->parentWidget();
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    const bool revoked = s.revokedAt.has_value();
    top->addWidget(page::labelled(revoked ? QStringLiteral("xmark.shield") : QStringLiteral("checkmark.shield"),
                                  qs(s.name), &AppColors::ink, page::headline(), content),
                   1, Qt::AlignVCenter);
    // A revoked session gets a plain label in place of the role picker and the Revoke button, so
    // neither action can be reached from its row.
    if (revoked) {
        auto* label = page::text(QStringLiteral("Revoked"), &Tints::secondaryText, page::body(), content);
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Without wrapping, the word stays on one line beside the name, which takes the spare
        // width.
        label->setWordWrap(false);
        top->addWidget(label, 0, Qt::AlignVCenter);
    } else {
        auto* picker = new QComboBox(content);
        picker->setAccessibleName(QStringLiteral("Role"));
        picker->setFont(page::body());
        picker->setMaximumWidth(220);
        for (AgentRole role : agentbridge::kAllAgentRoles) {
            picker->addItem(page::roleTitle(role), static_cast<int>(role));
        }
        // The role's number is used as a position, so kAllAgentRoles must list the roles in the
        // order of their values, starting from 0. The handler below reads the item data instead
        // and does not rest on that order.
        picker->setCurrentIndex(static_cast<int>(s.role));
        // `activated` comes from the user's choice, not from setCurrentIndex, so showing the
        // current role does not call setRole.
        connect(picker, &QComboBox::activated, this, [this, id, picker](int i) {
            m_agents.setRole(id, static_cast<AgentRole>(picker->itemData(i).toInt()));
        });
        top->addWidget(picker, 0, Qt::AlignVCenter);
        auto* revoke = button(QStringLiteral("Revoke"), content);
        connect(revoke, &QAbstractButton::clicked, this, [this, id] { m_agents.revoke(id); });
        top->addWidget(revoke, 0, Qt::AlignVCenter);
    }
    column->addLayout(top);
    auto* permissions = page::text(page::permissionLine(s.permissions()), &Tints::secondaryText, page::caption(), content);
    permissions->setObjectName(QStringLiteral("agent-session-permissions"));
    column->addWidget(permissions);
    if (s.connection) {
        column->addWidget(page::selectable(qs(*s.connection), &Tints::secondaryText, page::caption(), content));
    }
    // The blocked count appears together with a last action, as in "zizarer_move_to_trash · 1
    // blocked". A session without a last action shows no count, even if it has one.
    if (s.lastAction) {
        column->addWidget(page::text(qs(*s.lastAction) + kDot + QString::number(s.blocked) + QStringLiteral(" blocked"),
                                     &Tints::secondaryText, page::caption(), content));
    }
    return panel;
}

void AgentAccessView::showRoots() {
    std::vector<AgentKeyedRows::Row> rows;
    // Counts how often each path has come up, so that equal paths still get different keys: the
    // first "/data" ends in 0, a second one in 1.
    std::map<std::string, int> seen;
    for (const std::string& root : m_agents.approvedRoots()) {
        const QString key = qs(root) + QChar(0x1f) + QString::number(seen[root]++);
        rows.emplace_back(key, [this, root] {
            auto* row = new QWidget;
            row->setObjectName(QStringLiteral("agent-root"));
            auto* layout = new QHBoxLayout(row);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(10);
            layout->addWidget(page::selectable(qs(root), &AppColors::ink, page::caption(), row), 1, Qt::AlignVCenter);
            auto* remove = button(QStringLiteral("Remove"), row);
            connect(remove, &QAbstractButton::clicked, this, [this, root] { m_agents.removeApprovedRoot(root); });
            layout->addWidget(remove, 0, Qt::AlignVCenter);
            return row;
        });
    }
    m_rootRows->show(rows);
}

void AgentAccessView::showRequests() {
    const auto& reviews = m_agents.reviews();
    m_requests->setVisible(!reviews.empty());
    m_requestsTitle->setText(QStringLiteral("Removal requests · ") + QString::number(m_agents.waitingReviewCount()) +
                             QStringLiteral(" waiting"));
    const int total = static_cast<int>(reviews.size());
    // Pages count from 0. With ten to a page, 20 requests give (20 - 1) / 10 = 1 and 21 give 2. An
    // empty list is handled apart, so the formula never starts from -1.
    const int lastPage = total == 0 ? 0 : (total - 1) / kRequestsPerPage;
    // The list may have become shorter since the page was chosen. The clamp comes before the
    // number is used, so the rows below start on a page that exists.
    m_requestPage = std::clamp(m_requestPage, 0, lastPage);
    m_requestPages->setTotal(total);
    m_requestPages->setPage(m_requestPage);
    m_requestPages->setVisible(total > kRequestsPerPage);
    // Newest first: the model appends.
    std::vector<AgentKeyedRows::Row> rows;
    // Positions on screen count from the newest, indexes from the oldest. With 25 requests and ten
    // to a page, page 1 covers positions 10 to 19, which are the indexes 14 down to 5.
    const int first = m_requestPage * kRequestsPerPage;
    for (int shown = first; shown < std::min(total, first + kRequestsPerPage); ++shown) {
        const size_t index = static_cast<size_t>(total - 1 - shown);
        const AgentReviewRequest& r = reviews[index];
        // The key holds what changes as a request is settled: pending or done, and its outcome.
        // Path, reason, agent and kind are left out, so a change to one of them under the same id
        // would not count as a new row. The position is left out too, since each arrival shifts
        // it.
        const QString key = qs(r.id) + QChar(0x1f) + (r.pending ? QStringLiteral("pending") : QStringLiteral("done")) +
                            QChar(0x1f) + qs(r.outcome);
        rows.emplace_back(key, [this, index] { return requestRow(index); });
    }
    m_requestRows->show(rows);
}

QWidget* AgentAccessView::requestRow(size_t index) {
    const AgentReviewRequest& r = m_agents.reviews()[index];
    // Copied for the same reason as in sessionRow: Skip and Review are clicked later, when the
    // index may point at another request.
    const std::string id = r.id;
    QVBoxLayout* column = nullptr;
    QWidget* panel = page::panel(10, 18, &column, m_requestList);
    panel->setObjectName(QStringLiteral("agent-request"));
    QWidget* content = column->parentWidget();
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    // Wrapping one branch of the colour choice in std::function gives both branches a common type,
    // to which the other function pointer converts. auditRow does the same for its symbol.
    top->addWidget(page::labelled(QStringLiteral("tray.full"),
                                  r.permanent ? QStringLiteral("Permanent deletion requested")
                                              : QStringLiteral("Trash requested"),
                                  r.permanent ? std::function<QColor()>(&page::red) : &Tints::mint, page::headline(),
                                  content),
                   1, Qt::AlignVCenter);
    // A settled request keeps its row but loses both buttons; the outcome line at the bottom then
    // tells how it ended.
    if (r.pending) {
        auto* skip = button(QStringLiteral("Skip"), content);
        connect(skip, &QAbstractButton::clicked, this, [this, id] { m_agents.skipReview(id); });
        top->addWidget(skip, 0, Qt::AlignVCenter);
        auto* review = button(QStringLiteral("Review in Cleanup"), content);
        connect(review, &QAbstractButton::clicked, this, [this, id] { m_agents.review(id); });
        top->addWidget(review, 0, Qt::AlignVCenter);
    }
    column->addLayout(top);
    column->addWidget(new AgentPathLabel(qs(r.path), content));
    column->addWidget(page::text(qs(r.agent) + kDot + qs(r.reason), &Tints::secondaryText, page::callout(), content));
    auto* outcome = page::text(qs(r.outcome), &Tints::secondaryText, page::caption(), content);
    outcome->setObjectName(QStringLiteral("agent-request-outcome"));
    column->addWidget(outcome);
    return panel;
}

void AgentAccessView::showAudit() {
    const auto& audit = m_agents.audit();
    m_audit->setVisible(!audit.empty());
    std::vector<AgentKeyedRows::Row> rows;
    // Rows are taken from the front as they stand, so the model must hold its audit list newest
    // first, the reverse of the reviews. Entries beyond kAuditRows are not shown.
    for (size_t i = 0; i < std::min(audit.size(), kAuditRows); ++i) {
        // The id alone is the key, so an entry altered under the same id would not count as a new
        // row.
        rows.emplace_back(qs(audit[i].id), [this, i] { return auditRow(i); });
    }
    m_auditRows->show(rows);
}

QWidget* AgentAccessView::auditRow(size_t index) {
    const AgentAuditEntry& entry = m_agents.audit()[index];
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("agent-audit"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // One font serves the text and the symbol: the symbol is as high as a line of it, and with
    // both at the top it stands beside the first line, not between the two.
    const QFont actionFont = page::callout();
    layout->addWidget(new AgentSymbol(entry.blocked ? QStringLiteral("hand.raised") : QStringLiteral("clock"),
                                      entry.blocked ? std::function<QColor()>(&page::red) : &Tints::mint,
                                      QFontMetrics(actionFont).height(), row),
                      0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(page::text(qs(entry.session) + kDot + qs(entry.action), &AppColors::ink, actionFont, row));
    texts->addWidget(page::text(auditDate(entry.at), &Tints::secondaryText, page::caption(), row));
    layout->addLayout(texts, 1);
    return row;
}

}  // namespace zizarer
