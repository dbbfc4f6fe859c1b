// SPDX-License-Identifier: MIT
#include "shell/LaunchOptions.h"

#include <QDir>
#include <QFileInfo>

#include "model/ExplorerModel.h"

namespace zizarer {
namespace {

// The argument after the first `option`, or none.
std::optional<QString> valueOf(const QStringList& arguments, const QString& option) {
    const qsizetype index = arguments.indexOf(option);
    if (index < 0 || index + 1 >= arguments.size()) {
        return std::nullopt;
    }
    return arguments.at(index + 1);
}

}  // namespace

LaunchPlan LaunchOptions::plan(const QStringList& arguments, bool scanLoaded) {
    LaunchPlan plan;
    if (arguments.contains(QStringLiteral("--dashboard"))) {
        plan.destination = Workspace::dashboard;
    }
    if (auto value = valueOf(arguments, QStringLiteral("--workspace"))) {
        if (auto workspace = workspaceFromRaw(value->toStdString())) {
            plan.destination = workspace;
        }
    }
    if (auto value = valueOf(arguments, QStringLiteral("--scan")); value && !scanLoaded) {
        const QString absolute = QDir::cleanPath(QFileInfo(*value).absoluteFilePath());
        plan.scanPath = absolute.toStdString();
    }
    if (auto value = valueOf(arguments, QStringLiteral("--mode"))) {
        plan.mode = mapModeFromRaw(value->toStdString());
    }
    return plan;
}

void LaunchOptions::apply(const LaunchPlan& plan, ExplorerModel& model, bool selfTest,
                          const std::function<void()>& markIntroductionSeen) {
    if (plan.scanPath) {
        if (!selfTest && markIntroductionSeen) {
            markIntroductionSeen();
        }
        model.start(*plan.scanPath, plan.destination, false, true, false);
    } else if (plan.destination) {
        if (!selfTest && markIntroductionSeen) {
            markIntroductionSeen();
        }
        model.setWorkspace(*plan.destination);
    }
    if (plan.mode) {
        model.setMode(*plan.mode);
        model.refreshFocus();
    }
}

}  // namespace zizarer
