// SPDX-License-Identifier: MIT
#include "model/insight/InsightModule.h"

#include "model/FeatureEngines.h"
#include "model/insight/FolderAssessmentModel.h"
#include "model/insight/FolderExplanationModel.h"

Q_LOGGING_CATEGORY(lcInsight, "zizarer.insight", QtInfoMsg)

namespace zizarer {

// Shown in the storage workspace's inspector: no workspace of its own. A
// folder's symbolic links are read by the page's own model; its context (the
// archetype assessment) by the session's one FolderAssessmentModel.
FeatureModule insightModule() {
    FeatureModule module;
    module.name = "insight";
    module.models.push_back(FeatureModel::of<FolderExplanationModel>([](FeatureHost& host) {
        return std::make_unique<FolderExplanationModel>(
            host, host.engines().engineOr<FolderExplanationEngine>(FolderExplanationEngine::standard));
    }));
    module.models.push_back(FeatureModel::of<FolderAssessmentModel>(
        [](FeatureHost& host) { return std::make_unique<FolderAssessmentModel>(host); }));
    // An open explanation (its agent running or its answer on show) holds
    // exclusive work back.
    module.work.push_back({WorkKind::folderExplanation, [](FeatureHost& host) {
                               return host.feature<FolderExplanationModel>().explanation().has_value();
                           }});
    return module;
}

}  // namespace zizarer
