// SPDX-License-Identifier: MIT
#include "model/easyMove/EasyMoveModule.h"

#include <QPointer>

#include "model/ExplorerPlatform.h"
#include "model/FeatureEngines.h"
#include "model/aiSessions/ConversationArchiveModel.h"
#include "model/easyMove/EasyMoveModel.h"

Q_LOGGING_CATEGORY(lcEasyMove, "zizarer.easyMove", QtInfoMsg)

namespace zizarer {

namespace {

// Moves choose their destination through the session's platform, and an
// operation asks the coordinator's easyMoveOperation row, which holds it back
// for running work and for a cleanup under review.
std::unique_ptr<EasyMoveModel> makeMoves(FeatureHost& host) {
    QPointer<FeatureHost> owner(&host);
    auto moves = std::make_unique<EasyMoveModel>(
        host.engines().engineOr<EasyMoveModel::EngineFactory>([] { return EasyMoveModel::EngineFactory{}; }),
        [owner](const EasyMoveModel::FolderPanel& panel) -> std::optional<std::string> {
            return owner ? owner->platform().chooseFolderWith(panel) : std::nullopt;
        });
    moves->operationAllowed = [owner] {
        if (!owner) {
            return false;
        }
        const bool allowed = owner->work().allows(WorkRequest::easyMoveOperation);
        if (allowed) {
            // An allowed operation has asked the export, which makes the
            // archive model.
            owner->feature<ConversationArchiveModel>();
        }
        return allowed;
    };
    return moves;
}

EasyMoveModel& movesOf(FeatureHost& host) { return host.feature<EasyMoveModel>(); }

}  // namespace

FeatureModule easyMoveModule() {
    FeatureModule module;
    module.name = "easyMove";
    FeatureModel moves = FeatureModel::of<EasyMoveModel>(makeMoves, true);
    moves.madeForQuitReview = true;
    module.models.push_back(std::move(moves));
    module.work.push_back({WorkKind::easyMove, [](FeatureHost& host) {
                               auto* moves = host.featureIfMade<EasyMoveModel>();
                               return moves && moves->busy();
                           }});
    // A plan waiting for its review holds back a scan; the sheet, exclusive
    // work. Asking makes the model, as every scan's start does.
    module.work.push_back({WorkKind::easyMovePlan, [](FeatureHost& host) { return movesOf(host).plan().has_value(); }});
    module.work.push_back({WorkKind::easyMoveSheet, [](FeatureHost& host) { return movesOf(host).isPresented(); }});
    return module;
}

}  // namespace zizarer
