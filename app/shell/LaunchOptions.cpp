// SPDX-License-Identifier: MIT
#include "shell/LaunchOptions.h"

#include <QDir>
#include <QFileInfo>

#include "model/FeatureHost.h"
#include "model/WorkspaceRegistry.h"
#include "pages/common/UiText.h"

namespace zizarer {
namespace {

// The argument after the first `option`, or none.
std::optional<QString> valueOf(const QStringList& arguments, const QString& option) {
    // indexOf() finds the first occurrence only. An option that ends the list has no value: for
    // {"zizarer", "--scan"} the index is 1, and 1 + 1 reaches the size of 2, so the result is
    // none.
    const qsizetype index = arguments.indexOf(option);
    if (index < 0 || index + 1 >= arguments.size()) {
        return std::nullopt;
    }
    return arguments.at(index + 1);
}

// Works on the text of the path, so the folder need not exist and symbolic links are not resolved.
// From /data/a, "../b/" becomes /data/b.
QString absolutePath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// Every registered workspace's raw value, with " (Title)" where its
// sidebar title differs; the title alone for one listed by its title.
QString workspaceNames() {
    QStringList names;
    for (const WorkspaceDescriptor* workspace : WorkspaceRegistry::shared().all()) {
        if (workspace->listedByTitle) {
            names << qs(workspace->title);
            continue;
        }
        QString name = qs(workspace->raw);
        if (workspace->title != workspace->raw) {
            name += QStringLiteral(" (") + qs(workspace->title) + QLatin1Char(')');
        }
        names << name;
    }
    return names.join(QStringLiteral(", "));
}

// Lists raw values, the form plan() looks up for "--mode".
QString mapModeNames() {
    QStringList names;
    for (MapMode mode : allMapModes) {
        names << qs(rawValue(mode));
    }
    return names.join(QStringLiteral(", "));
}

}  // namespace

// Each option is read independently, and the order matters only for the destination, where
// "--workspace" comes second so that it can override "--dashboard".
LaunchPlan LaunchOptions::plan(const QStringList& arguments, bool scanLoaded) {
    LaunchPlan plan;
    if (arguments.contains(QStringLiteral("--dashboard"))) {
        plan.destination = Workspace::dashboard;
    }
    if (auto value = valueOf(arguments, QStringLiteral("--workspace"))) {
        // An unknown name leaves the destination as it was, so "--dashboard --workspace nosuch"
        // still opens the dashboard.
        if (auto workspace = workspaceFromName(value->toStdString())) {
            plan.destination = workspace;
        }
    }
    // The view applies its options each time it is shown; without the scanLoaded test, every
    // showing would start the same scan again.
    if (auto value = valueOf(arguments, QStringLiteral("--scan")); value && !scanLoaded) {
        plan.scanPath = absolutePath(*value).toStdString();
    }
    if (auto value = valueOf(arguments, QStringLiteral("--mode"))) {
        plan.mode = mapModeFromRaw(value->toStdString());
    }
    return plan;
}

LaunchPlan LaunchOptions::handOverPlan(const QStringList& arguments) {
    // Passing false for scanLoaded keeps the scan path even when a scan is loaded, since this is a
    // new request and not a repeated showing.
    LaunchPlan handed = plan(arguments, false);
    handed.handedOver = true;
    return handed;
}

// The running instance may have another current folder, so relative paths must be resolved here,
// before the arguments leave this process. Unlike plan(), this rewrites every "--scan" value, and
// the other arguments pass through unchanged.
QStringList LaunchOptions::forHandOver(const QStringList& arguments) {
    QStringList out = arguments;
    // Starts after the program path and stops one short of the end, so a trailing "--scan" without
    // a value is left alone and i + 1 stays in range.
    for (qsizetype i = 1; i + 1 < out.size(); ++i) {
        if (out.at(i) == QStringLiteral("--scan")) {
            out[i + 1] = absolutePath(out.at(i + 1));
            ++i;
        }
    }
    return out;
}

// Uses the same lookups as plan(), so the notice appears just when plan() ignores a given value; a
// missing value gives no notice.
std::optional<QString> LaunchOptions::unknownWorkspaceNotice(const QStringList& arguments) {
    const auto value = valueOf(arguments, QStringLiteral("--workspace"));
    if (!value || workspaceFromName(value->toStdString())) {
        return std::nullopt;
    }
    // Both texts go into one arg() call, which replaces the markers in a single pass: a "%2" typed
    // in the user's value stays as typed instead of being filled with the list of names.
    return QStringLiteral("zizarer: ignoring --workspace \"%1\": it names no workspace. Accepted, in any case: %2.")
        .arg(*value, workspaceNames());
}

QString LaunchOptions::versionLine(const QString& version) { return QStringLiteral("zizarer ") + version; }

// The workspace and mode lists are filled in from the registry and the mode table, so they follow
// those; the option descriptions are fixed text and have to be edited along with the parsing.
QString LaunchOptions::usage() {
    return QStringLiteral(
               "Usage: zizarer [--workspace NAME] [--dashboard] [--scan DIR] [--mode MODE]\n"
               "       zizarer --check-ui-resources\n"
               "       zizarer --check-app-startup [--scan DIR]\n"
               "       zizarer --screenshot-workspaces DIR [--appearance light|dark] [--scan DIR]\n"
               "       zizarer --help | --version\n"
               "\n"
               "Zizarer shows what fills a disk and helps free space safely.\n"
               "\n"
               "  --workspace NAME     open the window on a workspace, named by its identifier or its\n"
               "                       sidebar title, in any case:\n"
               "                       %1\n"
               "  --dashboard          open the window on the Dashboard\n"
               "  --scan DIR           scan DIR (relative to the current folder)\n"
               "  --mode MODE          show the storage map as: %2\n"
               "  --check-ui-resources check that the interface kit's fonts load, then exit\n"
               "  --check-app-startup  the start-up self-test (offscreen), then exit\n"
               "  --screenshot-workspaces DIR\n"
               "                       render every workspace and state offscreen to DIR/*.png, then exit\n"
               "  --appearance light|dark\n"
               "                       the appearance of the screenshots\n"
               "  --help               show this help and exit\n"
               "  --version            show the version and exit\n"
               "\n"
               "A second launch hands its options to the running window and exits.\n"
               "Without a display (DISPLAY and WAYLAND_DISPLAY unset) the start-up self-test runs instead.\n")
        .arg(workspaceNames(), mapModeNames());
}

// A scan carries the destination with it, so the workspace is switched directly only when there is
// no scan to start. The introduction is marked as seen before the model changes, and an empty
// callback is allowed.
void LaunchOptions::apply(const LaunchPlan& plan, FeatureHost& model, bool selfTest,
                          const std::function<void()>& markIntroductionSeen) {
    if (plan.scanPath) {
        if (!selfTest && markIntroductionSeen) {
            markIntroductionSeen();
        }
        // Remembered because start() is not asked for a result: the scan counts as started if a
        // version is active afterwards and differs from this one. None then 8, or 7 then 8, is a
        // start; 7 then 7, or none afterwards, is not.
        const auto running = model.activeScanVersion();
        model.start(*plan.scanPath, plan.destination, false, true, false);
        const bool started = model.activeScanVersion() && model.activeScanVersion() != running;
        if (plan.handedOver && !started) {
            // Only a handed-over request reports a refusal, and if the model gives no reason its
            // message stays as it was.
            if (auto reason = model.scanScheduleBlockReason()) {
                model.setMessage(*reason);
            }
        }
    } else if (plan.destination) {
        if (!selfTest && markIntroductionSeen) {
            markIntroductionSeen();
        }
        model.setWorkspace(*plan.destination);
    }
    // Outside the branches above, so "--mode" also works alone; the focus views are recomputed
    // after the mode is set so that they use the new one.
    if (plan.mode) {
        model.setMode(*plan.mode);
        model.refreshFocus();
    }
}

}  // namespace zizarer
