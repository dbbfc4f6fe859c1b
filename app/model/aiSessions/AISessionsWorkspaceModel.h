// SPDX-License-Identifier: MIT
// The AI Sessions workspace's own state: which of its pages shows, the
// identity whose renewal makes the sessions page read the inventory again,
// and the opening of the conversation archive. Its changes go out with the
// session's (FeatureHost). Interface thread.
#pragma once

#include <QObject>
#include <QUuid>

#include <cstdint>
#include <optional>

#include "model/Workspace.h"
#include "model/aiSessions/ConversationArchiveModel.h"

namespace zizarer {

class FeatureHost;

class AISessionsWorkspaceModel : public QObject {
    Q_OBJECT

public:
    explicit AISessionsWorkspaceModel(FeatureHost& host, QObject* parent = nullptr);

    AISessionsSection section() const { return m_section; }
    void setSection(AISessionsSection section);
    // Renewed when local AI history moved (the archive moved originals) and
    // by the page's own refresh.
    const QUuid& refreshID() const { return m_refreshID; }
    void setRefreshID(QUuid id);

    // Shows the archive page of the AI Sessions workspace with `provider`
    // chosen (left unchanged while an export runs); makes the archive model.
    void openConversationArchive(ConversationArchiveModel::Provider provider);
    // The provider whose sessions folder node `id` of the loaded scan is (a
    // root of the developer report's Claude or Codex sessions group); none
    // for any other node.
    std::optional<ConversationArchiveModel::Provider> sessionProvider(int64_t id) const;

signals:
    void sectionChanged();
    void refreshIDChanged();

private:
    FeatureHost& m_host;
    AISessionsSection m_section = AISessionsSection::sessions;
    QUuid m_refreshID = QUuid::createUuid();
};

}  // namespace zizarer
