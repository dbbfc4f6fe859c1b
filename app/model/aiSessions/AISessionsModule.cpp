// SPDX-License-Identifier: MIT
#include "model/aiSessions/AISessionsModule.h"

#include <QPointer>

#include "model/ExplorerPlatform.h"
#include "model/aiSessions/AISessionsWorkspaceModel.h"
#include "model/aiSessions/ConversationArchiveModel.h"

// Registers the AI Sessions feature with the application: one sidebar workspace, two models and
// two kinds of work the host can ask about. It also puts a question in front of staging a sessions
// folder, which can send the user to the conversation archive instead. The archive model reports
// back through a callback that renews the workspace model's refresh identity, so the sessions page
// reads its inventory again once originals have moved.
Q_LOGGING_CATEGORY(lcAISessions, "zizarer.aiSessions", QtInfoMsg)

namespace zizarer {

namespace {

constexpr const char* kArchiveQuestion = "Keep the conversation before cleaning up?";
constexpr const char* kArchiveInformative =
    "Archive older conversations to keep prompts and replies in a compact export. Tool output and other session data "
    "are omitted, so it cannot restore a resumable session. Exporting alone does not free space.";

// Moving originals away renews the sessions page's refresh identity.
std::unique_ptr<ConversationArchiveModel> makeArchive(FeatureHost& host) {
    // The callback is kept by the model and may run long after this function returns, so it holds
    // a guarded pointer that reads as null once the host is destroyed.
    QPointer<FeatureHost> owner(&host);
    return std::make_unique<ConversationArchiveModel>(
        [owner] {
            if (owner) {
                owner->feature<AISessionsWorkspaceModel>().setRefreshID(QUuid::createUuid());
            }
        },
        ConversationArchiveEnvironment::standard(&host.platform()));
}

// Staging a Claude or Codex sessions folder offers to archive its
// conversations first.
StagingAnswer askBeforeStagingSessions(FeatureHost& host, int64_t id) {
    auto& sessions = host.feature<AISessionsWorkspaceModel>();
    const auto provider = sessions.sessionProvider(id);
    // Only the root of a Claude or Codex sessions group gives a provider; every other node is
    // staged without a question.
    if (!provider) {
        return StagingAnswer::proceed;
    }
    AlertRequest alert;
    alert.message = kArchiveQuestion;
    alert.informative = kArchiveInformative;
    alert.buttons = {"Archive Conversations…", "Review for Cleanup", "Cancel"};
    const size_t choice = host.platform().showAlert(alert);
    // The answer is the index into the buttons above, so their order and these comparisons must
    // change together.
    if (choice == 0) {
        // The user goes to the archive page with this folder's provider, and nothing is staged;
        // staging has to be asked for again afterwards.
        sessions.openConversationArchive(*provider);
        return StagingAnswer::stop;
    }
    return choice == 1 ? StagingAnswer::proceed : StagingAnswer::stop;
}

}  // namespace

FeatureModule aiSessionsModule() {
    FeatureModule module;
    module.name = "aiSessions";
    WorkspaceDescriptor sessions{Workspace::aiSessions, "AI Sessions", "AI Sessions",
                                 "bubble.left.and.text.bubble.right.fill"};
    sessions.group = SidebarGroup::tools;
    sessions.row = 4;
    sessions.footer = "Local AI history inventory";
    sessions.archiveFooter = "Local conversation archive";
    module.workspaces = {sessions};
    module.models.push_back(FeatureModel::of<AISessionsWorkspaceModel>(
        [](FeatureHost& host) { return std::make_unique<AISessionsWorkspaceModel>(host); }));
    // The archive is made on first use, and for the quit review and the menu
    // line, which tell of a running export.
    FeatureModel archive = FeatureModel::of<ConversationArchiveModel>(makeArchive, true);
    archive.madeForQuitReview = true;
    archive.madeForMenuStatus = true;
    module.models.push_back(std::move(archive));
    // A model that was never made cannot be exporting, so this looks it up without making it.
    module.work.push_back({WorkKind::conversationExport, [](FeatureHost& host) {
                               auto* archive = host.featureIfMade<ConversationArchiveModel>();
                               return archive && archive->busy();
                           }});
    // The archive's cleanup review holds exclusive work back; asking makes
    // the model.
    module.work.push_back({WorkKind::archiveReview, [](FeatureHost& host) {
                               return host.feature<ConversationArchiveModel>().reviewCleanup();
                           }});
    module.beforeStaging = askBeforeStagingSessions;
    return module;
}

}  // namespace zizarer
