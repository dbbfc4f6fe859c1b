// SPDX-License-Identifier: MIT
#include "model/aiSessions/AISessionsWorkspaceModel.h"

#include <algorithm>

#include "model/DeveloperReportModel.h"
#include "model/FeatureHost.h"

namespace zizarer {

// Keeps the page choice and refresh identity of the AI Sessions workspace and leads other parts of
// the application to its archive page. Both values are changed through the host's publishing
// helper, and a fresh random identity is what tells the sessions page to read again. Removed items
// renew it here, and the archive does so through its own callback.
AISessionsWorkspaceModel::AISessionsWorkspaceModel(FeatureHost& host, QObject* parent)
    : QObject(parent), m_host(host) {
    // A cleanup may have removed sessions: the page reads the inventory again.
    connect(&host, &FeatureHost::itemsRemoved, this, [this] { setRefreshID(QUuid::createUuid()); });
}

void AISessionsWorkspaceModel::setSection(AISessionsSection section) {
    publishFeatureValue(m_host, *this, m_section, section, &AISessionsWorkspaceModel::sectionChanged);
}

void AISessionsWorkspaceModel::setRefreshID(QUuid id) {
    publishFeatureValue(m_host, *this, m_refreshID, id, &AISessionsWorkspaceModel::refreshIDChanged);
}

void AISessionsWorkspaceModel::openConversationArchive(ConversationArchiveModel::Provider provider) {
    auto& archive = m_host.feature<ConversationArchiveModel>();
    // A running export took its provider when it started, so the page keeps showing that one
    // instead of a new choice.
    if (!archive.busy()) {
        archive.setProvider(provider);
    }
    // The section is set before the workspace is switched, so the workspace already has the
    // archive page chosen when it comes up.
    setSection(AISessionsSection::archive);
    m_host.setShowCleanup(false);
    m_host.setWorkspace(Workspace::aiSessions);
}

std::optional<ConversationArchiveModel::Provider> AISessionsWorkspaceModel::sessionProvider(int64_t id) const {
    for (const auto& group : m_host.feature<DeveloperReportModel>().groups()) {
        if (std::find(group.rootIDs.begin(), group.rootIDs.end(), id) == group.rootIDs.end()) {
            continue;
        }
        // A match in a group of another category does not end the search; later groups are still
        // looked at.
        if (group.category == DeveloperCategory::claudeSessions) {
            return ConversationArchiveModel::Provider::claude;
        }
        if (group.category == DeveloperCategory::codexSessions) {
            return ConversationArchiveModel::Provider::codex;
        }
    }
    return std::nullopt;
}

}  // namespace zizarer
