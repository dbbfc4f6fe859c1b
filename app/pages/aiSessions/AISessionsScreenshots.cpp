// SPDX-License-Identifier: MIT
#include "pages/aiSessions/AISessionsScreenshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QVBoxLayout>
#include <fstream>
#include <functional>

#include "diskcore/aisessions/ConversationExport.h"
#include "model/FeatureHost.h"
#include "model/aiSessions/AISessionsWorkspaceModel.h"
#include "model/aiSessions/ConversationArchiveModel.h"
#include "pages/aiSessions/AISessionCoverageSheet.h"
#include "pages/aiSessions/AISessionsView.h"
#include "pages/aiSessions/ConversationArchiveView.h"
#include "pages/common/StorageTheme.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {
namespace {

using screenshots::save;
using screenshots::saveWithSheet;
using screenshots::settle;

// The AI Sessions page on a generated home: the list, a filtered list, the
// coverage sheet, and the Archive section after a real export (larkspool
// beside this program) with its review of originals open.
bool saveAISessionStates(FeatureHost& model, const QDir& out) {
    // The first part of the step makes five transcripts in a temporary home, runs a real inventory
    // over them and photographs the page. It then hands the same report to a separate archive
    // view, exports for real and photographs that, ending with made-up states a live run would not
    // hold still for. The directory and everything in it go away when the function returns.
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        return false;
    }
    // canonicalPath resolves links in the temporary directory's own path, so the paths built from
    // home contain no link above the generated tree.
    const std::string home = QDir(temporary.path()).canonicalPath().toStdString();
    const std::vector<std::pair<std::string, std::string>> files = {
        {".claude/projects/-home-me-work-parser/5f1c2a9e-8b7d-4c1e-9a3f-2d6b8e0c4a71.jsonl", "/home/me/work/parser"},
        {".claude/projects/-home-me-work-site/0b9e4d2c-1a7f-4e3b-8c5d-6f2a9e1b3c47.jsonl", "/home/me/work/site"},
        {".claude/projects/-home-me-work-site/agent-7c3e91.jsonl", "/home/me/work/site"},
        {".codex/sessions/2024/03/02/rollout-2024-03-02T10-11-12-4b2f.jsonl", "/home/me/work/service"},
        {".codex/archived_sessions/rollout-2023-11-20T08-00-00-9d1a.jsonl", "/home/me/old/tool"}};
    int index = 0;
    for (const auto& [relative, project] : files) {
        // The list holds relative names; the parent folder is the part before the last slash, and
        // it has to exist before the stream opens the file, since ofstream creates no directories.
        const std::string path = home + "/" + relative;
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        std::ofstream file(path);
        const std::string id = "s" + std::to_string(index);
        // rfind with start position 0 can match only at the beginning, so this is a prefix test:
        // files under .claude get a user message as their first line, the others a session_meta
        // line.
        if (relative.rfind(".claude", 0) == 0) {
            file << R"({"parentUuid":null,"cwd":")" << project << R"(","sessionId":")" << id
                 << R"(","uuid":"u1","timestamp":"2024-01-02T10:00:00.000Z","type":"user","message":{"role":"user","content":"fix the parser"}})"
                 << "\n";
        } else {
            file << R"({"timestamp":"2024-03-02T10:11:12.000Z","type":"session_meta","payload":{"id":")" << id
                 << R"(","cwd":")" << project << R"("}})" << "\n";
        }
        // The padding gives each file its own size: 4000, 16000, 36000, 64000 and 100000 blanks
        // for index 0 to 4, so the sizes in the list differ clearly.
        file << std::string(static_cast<size_t>(4000 * (index + 1) * (index + 1)), ' ') << "\n";
        // Closing comes before setting the times, because a buffered write flushed later would
        // move the modification time to now.
        file.close();
        // Access and modification time are the same, and successive files lie 20 days apart: index
        // 4 is 80 days later than index 0.
        struct timespec times[2] = {{1'704'196'800 + index * 86'400 * 20, 0}, {1'704'196'800 + index * 86'400 * 20, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        ++index;
    }
    // The function handed to the page keeps its own copy of home, so the inventory reads the
    // generated tree and not the home of whoever runs the program.
    AISessionsView page(model, [home](const diskcore::CancellationToken& cancel) {
        return diskcore::AISessionInventory::discover({home, diskcore::AISessionInventory::standardLimits()}, cancel);
    });
    StorageTheme::apply(&page);
    page.resize(920, 860);
    // The section lives in the host's shared workspace model, not in the page, so it is set here
    // instead of relying on what an earlier user of the model left.
    model.feature<AISessionsWorkspaceModel>().setSection(AISessionsSection::sessions);
    page.show();
    QElapsedTimer timer;
    timer.start();
    // Showing the page starts the load. The wait needs both an idle model and a report, and gives
    // up after 20 seconds so that a failed inventory cannot hang the run.
    while ((page.sessions().loading() || !page.sessions().report()) && timer.elapsed() < 20000) {
        settle(20);
    }
    settle();
    bool ok = save(&page, out.filePath(QStringLiteral("aiSessions-sessions.png")));
    page.setFilter(QStringLiteral("site"));
    settle();
    // &= evaluates its right side even when ok is already false, so one failed shot does not stop
    // the later ones; only the final result turns false.
    ok &= save(&page, out.filePath(QStringLiteral("aiSessions-filtered.png")));
    page.setFilter(QString());
    page.showCoverage();
    settle();
    // showCoverage makes the sheet a child of the page, which is why findChild reaches it.
    // Rejecting it emits finished, on which the page forgets the sheet and schedules its deletion.
    if (auto* sheet = page.findChild<QDialog*>()) {
        ok &= sheet->grab().save(out.filePath(QStringLiteral("aiSessions-coverage.png")), "PNG");
        sheet->reject();
    }
    settle();

    ConversationArchiveEnvironment environment = ConversationArchiveEnvironment::standard(&model.platform());
    // The standard environment is kept except for its home, which has to be the tree the inventory
    // was taken from.
    environment.home = [home] { return home; };
    // The model is declared before the frame: locals are destroyed in reverse order, so the frame
    // takes the view down while the model it works on still exists.
    ConversationArchiveModel archive([] {}, environment);
    QWidget archiveFrame;
    auto* frameLayout = new QVBoxLayout(&archiveFrame);
    frameLayout->setContentsMargins(24, 24, 24, 24);
    auto* archiveView = new ConversationArchiveView(archive);
    frameLayout->addWidget(archiveView);
    // The archive view gets the report the page already holds, so both sets of pictures describe
    // the same inventory and no second one is run.
    archiveView->setInventory(page.sessions().report());
    StorageTheme::apply(&archiveFrame);
    archiveFrame.resize(900, 640);
    archiveFrame.show();
    settle();
    ok &= save(&archiveFrame, out.filePath(QStringLiteral("aiSessions-archive-plan.png")));
    // With today as the cut-off, all five generated files qualify: their times are set in the
    // past, and the start of the current day still lies after the newest.
    archive.setBefore(diskcore::Date::now());
    QDir(QString::fromStdString(home)).mkpath(QStringLiteral("Exports"));
    archive.exportTo(home + "/Exports/Conversations.zip", diskcore::ConversationExport::startOfLocalDay(archive.before()));
    timer.restart();
    // A run that outlasts the 60 seconds is not an error at this point. It shows further down,
    // where no finished export is found and the step returns false.
    while (archive.busy() && timer.elapsed() < 60000) {
        settle(20);
    }
    // The status region and the receipt are at the foot of the page.
    const auto showStatus = [&] {
        // Settling first lets the layout give the scroll bar its final range; a maximum read
        // earlier would stop short of the foot.
        settle();
        if (auto* scroll = archiveView->findChild<QScrollArea*>(QStringLiteral("archive-scroll"))) {
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        }
    };
    archive.setReviewCleanup(true);
    showStatus();
    ok &= save(&archiveFrame, out.filePath(QStringLiteral("aiSessions-archive-review.png")));
    archive.setReviewCleanup(false);
    showStatus();
    ok &= save(&archiveFrame, out.filePath(QStringLiteral("aiSessions-archive-ready.png")));
    // The real result is fetched before the first showPreview, so the last picture can be built
    // from it whatever the previews do to the model's state.
    const auto finished = archive.completed();
    ConversationArchiveModel::PreviewState exporting;
    exporting.busy = true;
    exporting.packerRunning = true;
    exporting.status = "Reading older session files and building your archive…";
    // The made-up export began 83.4 seconds ago, so its picture is that of a run well under way.
    exporting.started = diskcore::Date::now().addingSeconds(-83.4);
    archive.showPreview(exporting);
    showStatus();
    ok &= save(&archiveFrame, out.filePath(QStringLiteral("aiSessions-archive-exporting.png")));
    ConversationArchiveModel::PreviewState failed;
    failed.status = "The saved ZIP failed its integrity check. Originals cannot be cleaned up from this export.";
    archive.showPreview(failed);
    showStatus();
    ok &= save(&archiveFrame, out.filePath(QStringLiteral("aiSessions-archive-failed.png")));
    // The final state needs the items of the real export. Without them there is nothing true to
    // list, and the step counts as failed instead of leaving the picture out unnoticed.
    if (finished && finished->cleanup) {
        ConversationArchiveModel::PreviewState done;
        done.completed = finished;
        done.cleanupAcknowledged = true;
        done.cleanupFinished = true;
        // Nothing is moved to Trash. Each path is composed from the text after the last slash: a
        // source ending in /agent-7c3e91.jsonl gives Trash/files/agent-7c3e91.jsonl.
        for (const auto& item : finished->cleanup->items) {
            done.trashedURLs.push_back(QDir::homePath().toStdString() + "/.local/share/Trash/files/" +
                                       item.source.path.substr(item.source.path.rfind('/') + 1));
        }
        done.status = std::to_string(finished->cleanup->items.size()) +
                      " originals moved to Trash. Your verified archive is saved. Space is freed only when Trash "
                      "is emptied.";
        archive.showPreview(done);
        showStatus();
        ok &= save(&archiveFrame, out.filePath(QStringLiteral("aiSessions-archive-cleanup-done.png")));
    } else {
        ok = false;
    }
    return ok;
}

// Every state of the AI Sessions page's Sessions region, on homes made for
// it: the first inventory running, failed, a failed refresh over a list, a
// partial inventory (a linked transcript and the transcript limit) with its
// coverage sheet, no transcripts at all, and filters that leave no row.
bool saveAISessionRegionStates(FeatureHost& model, const QDir& out) {
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        return false;
    }
    const std::string home = QDir(temporary.path()).canonicalPath().toStdString();
    // This folder is used as a home of its own. It has neither a .claude nor a .codex folder, so
    // an inventory rooted here finds no transcripts.
    const std::string empty = home + "/empty";
    QDir().mkpath(QString::fromStdString(empty));
    const std::vector<std::pair<std::string, std::string>> files = {
        {".claude/projects/-home-me-work-parser/5f1c2a9e-8b7d-4c1e-9a3f-2d6b8e0c4a71.jsonl", "/home/me/work/parser"},
        {".claude/projects/-home-me-work-site/0b9e4d2c-1a7f-4e3b-8c5d-6f2a9e1b3c47.jsonl", "/home/me/work/site"},
        {".claude/projects/-home-me-work-site/agent-7c3e91.jsonl", ""},
        {".codex/sessions/2024/03/02/rollout-2024-03-02T10-11-12-4b2f.jsonl", "/home/me/work/service"},
        {".codex/archived_sessions/rollout-2023-11-20T08-00-00-9d1a.jsonl", ""}};
    int index = 0;
    for (const auto& [relative, project] : files) {
        const std::string path = home + "/" + relative;
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        std::ofstream file(path);
        // A file without a project gets no first line at all, only padding, which gives the list
        // transcripts whose content names neither a project nor a session.
        if (!project.empty() && relative.rfind(".claude", 0) == 0) {
            file << R"({"type":"user","cwd":")" << project << R"(","sessionId":"c-)" << index << "\"}\n";
        } else if (!project.empty()) {
            file << R"({"type":"session_meta","payload":{"id":"x-)" << index << R"(","cwd":")" << project
                 << "\"}}\n";
        }
        file << std::string(static_cast<size_t>(6000 * (index + 1) * (index + 1)), ' ') << "\n";
        file.close();
        const int64_t when = 1'704'196'800 + index * 86'400 * 17;
        struct timespec times[2] = {{when, 0}, {when, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        ++index;
    }

    // Makes the discover function for a root and a limit. Both are captured by value, because the
    // result outlives this call inside a page.
    auto inventory = [](std::string root, int sessions) -> AISessionsModel::Discover {
        return [root, sessions](const diskcore::CancellationToken& cancel) {
            return diskcore::AISessionInventory::discover({root, {250'000, sessions}}, cancel);
        };
    };
    bool ok = true;
    // Each state gets a fresh page: it loads, prepare brings it into the wanted state, and the
    // page is saved, with a second picture when prepare opened the coverage sheet.
    auto shoot = [&](const QString& name, AISessionsModel::Discover discover,
                     const std::function<void(AISessionsView&)>& prepare) {
        AISessionsView page(model, std::move(discover));
        StorageTheme::apply(&page);
        page.resize(920, 860);
        model.feature<AISessionsWorkspaceModel>().setSection(AISessionsSection::sessions);
        page.show();
        QElapsedTimer timer;
        timer.start();
        // Only loading is waited for, not a report: in the error state none ever arrives, and
        // waiting for one would use up the full 20 seconds.
        while (page.sessions().loading() && timer.elapsed() < 20000) {
            settle(20);
        }
        if (prepare) {
            prepare(page);
        }
        settle();
        ok &= save(&page, out.filePath(QStringLiteral("aiSessions-") + name + QStringLiteral(".png")));
        if (page.coverageShown()) {
            ok &= saveWithSheet(&page, page.coverageSheet(),
                                out.filePath(QStringLiteral("aiSessions-") + name + QStringLiteral("-coverage.png")));
            page.coverageSheet()->reject();
        }
        // Hiding cancels a load still running, and waitForIdle lets it end before the page, which
        // owns the sessions model, is destroyed.
        page.hide();
        page.sessions().waitForIdle();
        settle(20);
    };

    // The first inventory still running: the run waits until the shot is
    // taken.
    auto release = std::make_shared<std::atomic<bool>>(false);
    {
        AISessionsView page(model, [release](const diskcore::CancellationToken& cancel) {
            // The run also ends on cancellation, so a page that cancels its load is not held up by
            // a flag nobody sets.
            while (!release->load() && !cancel.isCancelled()) {
                QThread::msleep(5);
            }
            return diskcore::AISessionInventoryReport{};
        });
        StorageTheme::apply(&page);
        page.resize(920, 860);
        page.show();
        settle(150);
        ok &= save(&page, out.filePath(QStringLiteral("aiSessions-loading.png")));
        // The flag must be set before waitForIdle; the other way round the wait would be for a run
        // that is itself waiting for the flag.
        release->store(true);
        page.sessions().waitForIdle();
    }
    shoot(QStringLiteral("error"),
          [](const diskcore::CancellationToken&) -> diskcore::AISessionInventoryReport {
              throw std::runtime_error("the walk failed");
          },
          nullptr);
    auto calls = std::make_shared<std::atomic<int>>(0);
    const auto first = inventory(home, 20'000);
    shoot(QStringLiteral("refresh-failed"),
          [calls, first](const diskcore::CancellationToken& cancel) {
              // fetch_add returns the count before the addition: 0 for the first load, which
              // succeeds, and 1 for the refresh, which throws. The page then holds a report and an
              // error together.
              if (calls->fetch_add(1) > 0) {
                  throw std::runtime_error("the walk failed");
              }
              return first(cancel);
          },
          [&model](AISessionsView& page) {
              // A new refresh ID makes the visible page load again. The wait is repeated here
              // because shoot waits only for the first load.
              model.feature<AISessionsWorkspaceModel>().setRefreshID(QUuid::createUuid());
              QElapsedTimer timer;
              timer.start();
              while (page.sessions().loading() && timer.elapsed() < 20000) {
                  settle(20);
              }
          });
    // A transcript reached through a link is skipped and, with the
    // transcript limit, makes the listing partial.
    const std::string link = home + "/.claude/projects/-home-me-work-site/linked.jsonl";
    (void)::symlink((home + "/" + files[0].first).c_str(), link.c_str());
    // The limit of 4 is below the five real transcripts. The link is removed right after the shot,
    // so that the states that follow are taken on the plain tree.
    shoot(QStringLiteral("partial"), inventory(home, 4), [](AISessionsView& page) { page.showCoverage(); });
    ::unlink(link.c_str());
    // The filter is set on purpose: with no transcripts, the page shows its no-history placeholder
    // even while a filter is active.
    shoot(QStringLiteral("empty"), inventory(empty, 20'000), [](AISessionsView& page) {
        page.setFilter(QStringLiteral("parser"));
    });
    // The project named parser belongs to a Claude transcript, so asking for Codex as well leaves
    // no row although the home has transcripts.
    shoot(QStringLiteral("no-match"), inventory(home, 20'000), [](AISessionsView& page) {
        page.setProviderFilter(diskcore::AISessionProvider::codex);
        page.setFilter(QStringLiteral("parser"));
    });
    shoot(QStringLiteral("sorted-size"), inventory(home, 20'000),
          [](AISessionsView& page) { page.setSort(AISessionSort::size); });
    return ok;
}

}  // namespace

ScreenshotState aiSessionsScreenshots() {
    return {1000, [](const ScreenshotScene& scene) {
        // The order matters: the section set by the first call stays in the shared workspace
        // model, and the loading picture of the second uses it without setting one. Both run even
        // if the first fails.
        bool ok = saveAISessionStates(scene.host, scene.out);
        ok &= saveAISessionRegionStates(scene.host, scene.out);
        return ok;
    }};
}

}  // namespace zizarer
