// SPDX-License-Identifier: MIT
// Drives the explorer model without a display: scans a folder, prints every
// status line and, on request, saves the scan to the history, opens it again
// and moves the saved record to the Trash, or cleans up the folder's items.
//
//   model_smoke --scan DIR [--save] [--reopen] [--trash] [--cancel-after MS] [--history DIR]
//   model_smoke --scan DIR --cleanup [--permanent]
//
// The history folder is the application's own ($XDG_DATA_HOME/Zizarer/Scan
// History) unless --history names another. --trash moves the record just
// saved (and its companions) to the user's Trash ($XDG_DATA_HOME/Trash or
// the trash of the history folder's mount).
//
// --cleanup stages every item directly inside DIR through the model's checks
// and runs the reviewed cleanup as the application does after its
// confirmation: items go to the Trash, and with --permanent the Node
// dependencies and package caches among them are deleted for good. It prints
// one line per item: "moved to Trash: PATH", "deleted: PATH", "partly
// deleted (N removed): PATH · REASON" or "kept: PATH · REASON", paths and
// reasons escaped like a JSON string's text (a name cannot forge a line).
// Items kept count as success; --cleanup cannot be combined with the history
// switches.
//
//   model_smoke --package-caches
//   model_smoke --clean-package-cache TOOL --yes
//
// --package-caches locates the six package managers as the Vorodozev
// Orivuver page does and prints one line per tool: its name, its executable
// (or "-") and its cache folder or the note that says why there is none.
// --clean-package-cache runs the tool's own cleaner (yarn, uv, npm, brew,
// pip or pnpm) through the model after the same locating; it deletes for
// good, so --yes must say that the caller reviewed it. It prints the notice
// and the folders to measure again, and exits 1 unless the cleaner finished.
//
// Exit codes: 0 success (a cancelled scan included), 1 the model reported a
// failure (its sentence on standard error), 2 bad arguments.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Utf8.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/LocaleFormat.h"
#include "model/developer/PackageCachesModel.h"
#include "tools/EventLoopWait.h"

namespace {

// A name or a sentence in one line of output.
std::string field(const std::string& text) { return diskcore::utf8::escapedField(text); }

struct Options {
    std::string scan;
    bool save = false;
    bool reopen = false;
    bool trash = false;
    bool cleanup = false;
    bool permanent = false;
    int cancelAfter = -1;
    std::string history;
    bool packageCaches = false;
    std::string cleanTool;
    bool yes = false;
};

constexpr const char* kUsage =
    "usage: model_smoke --scan DIR [--save] [--reopen] [--trash] [--cancel-after MS] [--history DIR]\n"
    "       model_smoke --scan DIR --cleanup [--permanent]\n"
    "       model_smoke --package-caches\n"
    "       model_smoke --clean-package-cache TOOL --yes\n";

void usage() { std::fputs(kUsage, stderr); }

bool parse(int argc, char** argv, Options& options, diskcore::cli::Values& values) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--scan") {
            const char* value = next();
            if (!value) {
                return false;
            }
            options.scan = values.existing("--scan", value, diskcore::cli::PathKind::folder);
        } else if (arg == "--save") {
            options.save = true;
        } else if (arg == "--reopen") {
            options.save = true;
            options.reopen = true;
        } else if (arg == "--trash") {
            options.save = true;
            options.trash = true;
        } else if (arg == "--cleanup") {
            options.cleanup = true;
        } else if (arg == "--permanent") {
            options.permanent = true;
        } else if (arg == "--cancel-after") {
            const char* value = next();
            if (!value) {
                return false;
            }
            options.cancelAfter = static_cast<int>(values.whole("--cancel-after", value, 0, 86'400'000));
        } else if (arg == "--package-caches") {
            options.packageCaches = true;
        } else if (arg == "--clean-package-cache") {
            const char* value = next();
            if (!value) {
                return false;
            }
            if (!zizarer::PackageCacheTool::fromRawValue(value)) {
                values.refuse("--clean-package-cache", value, "must name a package tool");
            }
            options.cleanTool = value;
        } else if (arg == "--yes") {
            options.yes = true;
        } else if (arg == "--history") {
            const char* value = next();
            if (!value) {
                return false;
            }
            options.history = value;
        } else {
            return false;
        }
    }
    if (options.permanent && !options.cleanup) {
        return false;
    }
    if (options.packageCaches || !options.cleanTool.empty()) {
        // Package tools stand alone; a cleaner needs the explicit --yes.
        return options.scan.empty() && !options.save && !options.cleanup && options.history.empty() &&
               (options.packageCaches != !options.cleanTool.empty()) && (options.cleanTool.empty() || options.yes);
    }
    return !options.scan.empty() && !(options.cleanup && (options.save || !options.history.empty()));
}

// Runs the event loop until `done` answers true.
void waitUntil(const std::function<bool()>& done) {
    zizarer::tools::waitUntil(done, 5);
}

int fail(const std::string& sentence);

// Locates the tools and prints their rows (--package-caches), or runs one
// tool's cleaner (--clean-package-cache).
int packageCaches(zizarer::ExplorerModel& model, const Options& options) {
    auto& caches = model.feature<zizarer::PackageCachesModel>();
    caches.refresh();
    waitUntil([&] { return !caches.locations().loading; });
    std::optional<zizarer::CacheToolLocation> chosen;
    for (const auto& row : caches.locations().value) {
        if (options.packageCaches) {
            std::printf("%s\t%s\t%s\n", std::string(row.tool.rawValue()).c_str(),
                        row.executable ? field(*row.executable).c_str() : "-",
                        field(row.cache ? *row.cache : row.note).c_str());
        }
        if (row.tool.rawValue() == options.cleanTool) {
            chosen = row;
        }
    }
    if (options.packageCaches) {
        return 0;
    }
    if (!chosen || !chosen->cache || !chosen->executable) {
        return fail(chosen && !chosen->note.empty() ? chosen->note : "The tool's cache was not found.");
    }
    if (const auto blocker = model.feature<zizarer::PackageCachesModel>().packageCleanerBlocker(*chosen->cache)) {
        return fail(*blocker);
    }
    model.feature<zizarer::PackageCachesModel>().cleanPackageCache(chosen->tool, *chosen->executable, *chosen->cache);
    waitUntil([&] { return !model.busy(); });
    const std::string notice = model.feature<zizarer::PackageCachesModel>().cacheCommandNotice().value_or("");
    std::printf("%s\n", notice.c_str());
    for (const auto& path : model.cleanupRefreshPaths()) {
        std::printf("Measure again: %s\n", field(path).c_str());
    }
    const std::string finished = chosen->tool.command() + " finished.";
    return notice.rfind(finished, 0) == 0 ? 0 : 1;
}

int fail(const std::string& sentence) {
    std::fprintf(stderr, "model_smoke: %s\n", sentence.c_str());
    return 1;
}

// The platform of a run whose owner, once asked to clean up, confirms the
// cleanup and nothing else (an incomplete-check override is declined).
class ConfirmingPlatform : public zizarer::HeadlessPlatform {
public:
    bool confirmsCleanup = false;

    size_t showAlert(const zizarer::AlertRequest& alert) override {
        for (size_t i = 0; confirmsCleanup && i < alert.buttons.size(); ++i) {
            if (alert.buttons[i] == "Clean Up" || alert.buttons[i] == "Move to Trash") {
                std::printf("Confirmed: %s\n", alert.message.c_str());
                return i;
            }
        }
        return HeadlessPlatform::showAlert(alert);
    }
};

void printOutcome(const std::string& rawPath, const zizarer::CleanupOutcome& outcome) {
    using Kind = zizarer::CleanupOutcome::Kind;
    const std::string path = field(rawPath);
    switch (outcome.kind) {
    case Kind::movedToTrash:
        std::printf("moved to Trash: %s\n", path.c_str());
        break;
    case Kind::deleted:
        std::printf("deleted: %s\n", path.c_str());
        break;
    case Kind::partlyDeleted:
        std::printf("partly deleted (%lld removed): %s · %s\n", static_cast<long long>(outcome.removed),
                    path.c_str(), field(outcome.reason).c_str());
        break;
    case Kind::kept:
        std::printf("kept: %s · %s\n", path.c_str(), field(outcome.reason).c_str());
        break;
    }
}

// Stages the scan root's items one after another and cleans up what was
// staged; prints every item's outcome.
int cleanUp(zizarer::ExplorerModel& model, ConfirmingPlatform& platform, bool permanent) {
    const auto scan = model.scan();
    model.setDeleteNodeCachesPermanently(permanent);
    std::vector<std::pair<int64_t, std::string>> refused;
    for (int64_t id = 1; id < static_cast<int64_t>(scan->nodes.size()); ++id) {
        const auto& node = scan->nodes[static_cast<size_t>(id)];
        if (!node.hasParent() || node.parentId != 0) {
            continue;
        }
        bool finished = false;
        model.setMessage(std::nullopt);
        model.stage(id, {}, {}, [&finished] { finished = true; });
        waitUntil([&] { return finished && !model.busy(); });
        if (!model.staged().count(id)) {
            refused.emplace_back(id, model.message().value_or("Not staged."));
        }
    }
    model.setMessage(std::nullopt);
    if (!model.staged().empty()) {
        platform.confirmsCleanup = true;
        model.trashStaged();
        waitUntil([&] { return !model.busy(); });
    }
    for (const auto& [id, reason] : refused) {
        printOutcome(scan->path(id), zizarer::CleanupOutcome{zizarer::CleanupOutcome::Kind::kept, 0, reason});
    }
    for (const auto& [id, outcome] : model.lastCleanupOutcomes()) {
        printOutcome(scan->path(id), outcome);
    }
    if (!model.staged().empty()) {
        return fail("The cleanup did not run.");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage,
                                          "--scan= --save --reopen --trash --cleanup --permanent --cancel-after= "
                                          "--package-caches --clean-package-cache= --yes --history=")) {
        return *exit;
    }
    QCoreApplication app(argc, argv);
    Options options;
    diskcore::cli::Values values(argv[0]);
    const bool parsed = parse(argc, argv, options, values);
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    if (!parsed) {
        usage();
        return 2;
    }
    auto services = zizarer::ExplorerServices::standard();
    // Saving happens only when asked for (--save), never automatically.
    services.startupCheck = true;
    if (!options.history.empty()) {
        services.historyDirectory = options.history;
    }
    ConfirmingPlatform platform;
    zizarer::ExplorerModel model(std::move(services), platform);

    std::string last;
    QObject::connect(&model, &zizarer::ExplorerModel::progressChanged, [&] {
        if (model.progress() != last) {
            last = model.progress();
            std::printf("%s\n", last.c_str());
            std::fflush(stdout);
        }
    });
    if (options.packageCaches || !options.cleanTool.empty()) {
        return packageCaches(model, options);
    }
    model.start(options.scan, std::nullopt, false, false, false);
    if (!model.isScanning()) {
        return fail("The scan could not start.");
    }
    if (options.cancelAfter >= 0) {
        QTimer::singleShot(options.cancelAfter, &model, [&] { model.cancel(); });
    }
    waitUntil([&] { return !model.isScanning() && !model.busy(); });
    std::printf("Status: %s\n", model.lastScanSummary().c_str());
    if (model.message()) {
        return fail(*model.message());
    }
    if (!model.scan() || model.lastScanSummary() == "Last scan cancelled") {
        return 0;
    }
    std::printf("Files: %lld\n", static_cast<long long>(model.fileCount()));
    if (options.cleanup) {
        return cleanUp(model, platform, options.permanent);
    }
    if (!options.save) {
        return 0;
    }
    model.saveSnapshot();
    waitUntil([&] { return !model.snapshotBusy(); });
    if (model.snapshotNotice()) {
        std::printf("%s\n", model.snapshotNotice()->c_str());
    }
    if (!model.snapshotAlreadySaved()) {
        return fail(model.snapshotNotice().value_or("The scan was not saved."));
    }
    std::printf("History (%zu):\n", model.savedSnapshots().size());
    for (const auto& record : model.savedSnapshots()) {
        std::printf("  %s  %s  %s\n", zizarer::LocaleFormat::numericDateTime(record.savedAt).c_str(),
                    field(record.scan.rootPath).c_str(), record.id.text().c_str());
    }
    std::optional<zizarer::SavedScanSnapshot> chosen;
    for (const auto& record : model.savedSnapshots()) {
        if (record.scan.started == model.scan()->started) {
            chosen = record;
            break;
        }
    }
    if (!chosen) {
        return fail("The saved scan is not in the history list.");
    }
    if (options.reopen) {
        model.openSavedScan(*chosen);
        waitUntil([&] { return !model.busy(); });
        if (model.message()) {
            return fail(*model.message());
        }
        std::printf("Reopened: %s\n", model.progress().c_str());
    }
    if (options.trash) {
        bool done = false;
        model.trashSavedSnapshot(*chosen, [&] { done = true; });
        waitUntil([&] { return done; });
        if (model.snapshotHistoryWarning()) {
            return fail(*model.snapshotHistoryWarning());
        }
        std::printf("Moved to Trash: %s (%zu left in History)\n", chosen->id.text().c_str(),
                    model.savedSnapshots().size());
    }
    return 0;
}
