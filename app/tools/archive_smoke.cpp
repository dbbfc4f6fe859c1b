// SPDX-License-Identifier: MIT
// Drives the conversation archive model without a display, on the real road:
// larkspool, the receipt, publication, unzip's test and, on request, the
// reviewed move of the verified originals to the Trash.
//
//   archive_smoke --home DIR --to FILE.zip [--provider Both|Codex|Claude]
//                 [--before YYYY-MM-DD] [--cancel-after MS] [--trash-originals]
//                 [--helper PROGRAM]
//
// Prints "status: SENTENCE" for every new status, "receipt: {…}" after a
// published export (counts and the number of verified originals). With
// --trash-originals it ticks the acknowledgement and asks the removal; the
// alert is printed as "alert: MESSAGE" and answered by a line on standard
// input ("move" or "keep"); then "trashed: PATH" per moved original.
// The packer is --helper, by default larkspool from this program's folder;
// the Trash is the one of $XDG_DATA_HOME.
//
// Exit codes: 0 everything asked completed (an asked cancellation counts),
// 1 otherwise, 2 bad arguments.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/aiSessions/ConversationArchiveModel.h"

namespace {

struct Options {
    std::string home;
    std::string to;
    zizarer::ConversationArchiveModel::Provider provider =
        zizarer::ConversationArchiveModel::Provider::all;
    std::optional<diskcore::Date> before;
    int cancelAfter = -1;
    bool trashOriginals = false;
    std::string helper;
};

std::optional<diskcore::Date> localDate(const std::string& text) {
    std::tm parts{};
    if (!strptime(text.c_str(), "%Y-%m-%d", &parts)) {
        return std::nullopt;
    }
    parts.tm_hour = 12;  // any time of that day: the export cuts at its start
    parts.tm_isdst = -1;
    return diskcore::Date::fromUnix(static_cast<double>(mktime(&parts)));
}

bool parse(int argc, char** argv, Options& options, diskcore::cli::Values& values) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--trash-originals") {
            options.trashOriginals = true;
            continue;
        }
        const char* value = next();
        if (!value) {
            return false;
        }
        if (arg == "--home") {
            options.home = values.existing("--home", value, diskcore::cli::PathKind::folder);
        } else if (arg == "--to") {
            options.to = values.destination("--to", value);
        } else if (arg == "--provider") {
            auto provider = zizarer::ConversationArchiveModel::providerFromTitle(value);
            if (!provider) {
                values.refuse("--provider", value, "must be Both, Codex or Claude");
            } else {
                options.provider = *provider;
            }
        } else if (arg == "--before") {
            options.before = localDate(value);
            if (!options.before) {
                values.refuse("--before", value, "must be a date as YYYY-MM-DD");
            }
        } else if (arg == "--cancel-after") {
            options.cancelAfter = static_cast<int>(values.whole("--cancel-after", value, 0, 86'400'000));
        } else if (arg == "--helper") {
            options.helper = value;
        } else {
            return false;
        }
    }
    return !options.home.empty() && !options.to.empty();
}

// Answers the save panel with --to and the alert with a line of input.
class SmokePlatform final : public zizarer::HeadlessPlatform {
public:
    explicit SmokePlatform(std::string destination) : m_destination(std::move(destination)) {}
    std::optional<std::string> chooseSaveLocation(const zizarer::SavePanelRequest&) override {
        return m_destination;
    }
    size_t showAlert(const zizarer::AlertRequest& alert) override {
        std::printf("alert: %s\n", alert.message.c_str());
        std::fflush(stdout);
        std::string answer;
        std::getline(std::cin, answer);
        return answer == "move" ? 1 : 0;
    }

private:
    std::string m_destination;
};

}  // namespace

constexpr const char* kUsage =
    "usage: archive_smoke --home DIR --to FILE.zip [--provider Both|Codex|Claude] "
    "[--before YYYY-MM-DD] [--cancel-after MS] [--trash-originals] [--helper PROGRAM]\n";

int main(int argc, char** argv) {
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage,
                                          "--home= --to= --provider= --before= --cancel-after= "
                                          "--trash-originals --helper=")) {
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
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string home = diskcore::paths::realPathOrSame(options.home);
    SmokePlatform platform(options.to);
    auto environment = zizarer::ConversationArchiveEnvironment::standard(&platform);
    environment.home = [home] { return home; };
    if (!options.helper.empty()) {
        environment.helper = options.helper;
    }
    zizarer::ConversationArchiveModel model([] {}, environment);
    model.setProvider(options.provider);
    if (options.before) {
        model.setBefore(*options.before);
    }

    std::string lastStatus;
    bool exporting = true;
    bool removing = false;
    bool ok = false;
    auto finishRemoval = [&] {
        for (const std::string& path : model.trashedURLs()) {
            std::printf("trashed: %s\n", path.c_str());
        }
        size_t expected = model.completed()->cleanup->items.size();
        ok = model.cleanupFinished() && model.trashedURLs().size() == expected;
        app.quit();
    };
    QObject::connect(&model, &zizarer::ConversationArchiveModel::changed, [&] {
        if (model.status() != lastStatus && !model.status().empty()) {
            lastStatus = model.status();
            std::printf("status: %s\n", lastStatus.c_str());
            std::fflush(stdout);
        }
        if (removing && !model.busy()) {
            removing = false;
            QTimer::singleShot(0, finishRemoval);
            return;
        }
        if (!exporting || model.busy()) {
            return;
        }
        exporting = false;
        QTimer::singleShot(0, [&] {
            const auto& completed = model.completed();
            if (options.cancelAfter >= 0) {
                ok = model.status() ==
                     "Export cancelled. Your sessions and existing archives are unchanged.";
                app.quit();
                return;
            }
            if (!completed) {
                app.quit();
                return;
            }
            const auto& r = completed->receipt;
            diskcore::json::Json receipt{
                {"sessions", r.sessions},
                {"sourceFiles", r.sourceFiles},
                {"sourceBytes", r.sourceBytes},
                {"prompts", r.prompts},
                {"messages", r.messages},
                {"skippedFiles", r.skippedFiles},
                {"bytes", completed->bytes},
                {"verifiedOriginals", completed->cleanup ? completed->cleanup->items.size() : 0}};
            std::printf("receipt: %s\n", diskcore::json::dump(receipt, false).c_str());
            std::fflush(stdout);
            if (!options.trashOriginals) {
                ok = completed->cleanup.has_value();
                app.quit();
                return;
            }
            if (!completed->cleanup) {
                app.quit();
                return;
            }
            model.setReviewCleanup(true);
            model.setCleanupAcknowledged(true);
            removing = true;
            model.trashVerifiedOriginals();
            if (!model.busy() && removing) {
                // The owner kept the originals.
                removing = false;
                app.quit();
            }
        });
    });
    QTimer::singleShot(0, [&] {
        if (!model.helperIsExecutable()) {
            std::fprintf(stderr, "archive_smoke: %s is not an executable file\n",
                         model.helper().c_str());
            app.exit(1);
            return;
        }
        model.chooseDestination();
        if (!model.busy()) {
            exporting = false;
            app.quit();
            return;
        }
        if (options.cancelAfter >= 0) {
            QTimer::singleShot(options.cancelAfter, [&] { model.cancelExport(); });
        }
    });
    app.exec();
    return ok ? 0 : 1;
}
