// SPDX-License-Identifier: MIT
#include "shell/WorkspaceScreenshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <fstream>

#include "diskcore/aisessions/ConversationExport.h"
#include "model/ConversationArchiveModel.h"
#include "pages/aisessions/AISessionsView.h"
#include "pages/aisessions/ConversationArchiveView.h"
#include "pages/aisessions/AISessionCoverageSheet.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/ExplorerModel.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/duplicates/DuplicateReviewView.h"
#include "pages/explore/LiveScanView.h"
#include "pages/map/DiskMapCanvas.h"
#include "pages/map/FileAgeHistogramView.h"
#include "pages/common/StorageTheme.h"
#include "pages/inspector/InspectorView.h"
#include "pages/picker/DiskPickerView.h"
#include "pages/settings/StorageSettingsView.h"
#include "pages/welcome/ScanWelcomeView.h"
#include "shell/ExplorerView.h"
#include "shell/HistorySearchScreenshots.h"
#include "shell/SidebarView.h"
#include "shell/SkippedDetailsScreenshot.h"
#include "shell/ZizarerApp.h"
#include "model/StorageLabels.h"
#include "pages/cleanup/RemovalMeasurementView.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/agents/AgentAccessView.h"
#include "pages/agents/AgentApprovalCard.h"
#include "agentbridge/security/AgentSecurity.h"
#include <QScrollArea>
#include <QTcpServer>

namespace zizarer {
namespace {

void settle(int milliseconds = 60) {
    QElapsedTimer timer;
    timer.start();
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (timer.elapsed() < milliseconds);
}

bool save(QWidget* widget, const QString& path) {
    settle();
    return widget->grab().save(path, "PNG");
}

// The window with its open sheet drawn centred over it, as the owner sees it.
bool saveWithSheet(QWidget* window, QDialog* sheet, const QString& path) {
    settle();
    QPixmap image = window->grab();
    if (sheet) {
        QPainter painter(&image);
        painter.fillRect(image.rect(), QColor(0, 0, 0, 90));
        const QPixmap front = sheet->grab();
        const QPoint at((image.width() - front.width()) / 2, 60);
        painter.drawPixmap(at, front);
        // The edge a window manager would draw, so a dark sheet stands out
        // from the dark window behind it.
        painter.setPen(QColor(128, 128, 128, 110));
        painter.drawRect(QRect(at, front.size()).adjusted(0, 0, -1, -1));
    }
    return image.save(path, "PNG");
}

// Lets the welcome page's capacity reading arrive before it is drawn.
void waitForWelcome(ExplorerView* view) {
    auto* welcome = qobject_cast<ScanWelcomeView*>(view->mainRegionWidget());
    QElapsedTimer timer;
    timer.start();
    while (welcome && !welcome->capacityLoaded() && timer.elapsed() < 10000) {
        settle(20);
    }
}

// The window with `menu` open beside the inspector column.
bool saveWithMenu(QWidget* window, QMenu* menu, const QString& path) {
    menu->adjustSize();
    const QPoint at(window->width() - 250 - menu->width() + 40, 160);
    menu->popup(window->mapToGlobal(at));
    settle();
    QPixmap image = window->grab();
    {
        QPainter painter(&image);
        painter.drawPixmap(at, menu->grab());
    }
    menu->close();
    return image.save(path, "PNG");
}

// The nodes the inspector screenshots show: the largest file directly in the
// root (else anywhere) and the largest folder directly in the root.
std::pair<std::optional<int64_t>, std::optional<int64_t>> inspectedNodes(const diskcore::ScanResult& scan) {
    std::optional<int64_t> file;
    std::optional<int64_t> folder;
    auto larger = [&](std::optional<int64_t> current, int64_t id) {
        return !current || scan.nodes[static_cast<size_t>(id)].allocatedBytes >
                               scan.nodes[static_cast<size_t>(*current)].allocatedBytes;
    };
    for (int64_t child : scan.children(0)) {
        const auto& node = scan.nodes[static_cast<size_t>(child)];
        if (node.isDirectory ? larger(folder, child) : larger(file, child)) {
            (node.isDirectory ? folder : file) = child;
        }
    }
    for (size_t id = 1; !file && id < scan.nodes.size(); ++id) {
        if (!scan.nodes[id].isDirectory) {
            file = static_cast<int64_t>(id);
        }
    }
    return {file, folder};
}

// The Quick Cleanup page with suggestions, with a staged list and its
// measurement, during a run and after one. The states are set on the model
// directly (nothing is staged, checked or removed) and put back afterwards.
bool saveCleanupStates(QWidget& window, ExplorerView* view, ExplorerModel& model, const diskcore::ScanResult& scan,
                       const QDir& out) {
    std::vector<int64_t> folders, files;
    for (int64_t id = 1; id < static_cast<int64_t>(scan.nodes.size()); ++id) {
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        if (node.parentId != 0) {
            continue;
        }
        (node.isDirectory ? folders : files).push_back(id);
    }
    std::vector<int64_t> picks = folders;
    picks.insert(picks.end(), files.begin(), files.end());
    if (picks.size() < 3) {
        return true;
    }
    bool ok = true;
    const auto shoot = [&](const char* name) {
        view->refreshNow();
        settle(120);
        ok &= save(&window, out.filePath(QString::fromLatin1(name)));
    };
    const auto candidates = model.quickCleanupCandidateIDs();
    model.setShowWelcome(false);
    model.setWorkspace(Workspace::cleanup);
    model.setQuickCleanupCandidateIDs({picks.begin(), picks.begin() + std::min<size_t>(picks.size(), 10)});
    shoot("state-cleanup-candidates.png");

    model.setQuickCleanupCandidateIDs({picks[0]});
    model.setStaged({picks[0], picks[1], picks[2]});
    diskcore::CleanupIncompleteReview review;
    review.skipped = 2;
    review.canAcknowledge = true;
    model.setIncompleteCleanup({{picks[1], review}});
    view->refreshNow();
    settle(120);
    CleanupPage* page = nullptr;
    for (auto* candidate : window.findChildren<CleanupPage*>()) {
        page = candidate->isVisible() ? candidate : page;
    }
    if (page) {
        page->rebuild();
    }
    if (auto* panel = page ? page->measurement() : nullptr) {
        diskcore::LiveRemovalReport report;
        report.measuredAt = diskcore::Date::now();
        report.total.freesBytes = 1'288'490'188;
        report.total.heldElsewhereBytes = 52'428'800;
        report.total.uncertainBytes = 4'096;
        report.incomplete = true;
        report.skippedEntries = 2;
        report.warning = "An estimate from file metadata: the file system may release a different amount.";
        panel->showReport(report);
        settle();
        ok &= panel->grab().save(out.filePath(QStringLiteral("state-removal-measurement.png")), "PNG");
    }
    shoot("state-cleanup-staged.png");

    model.setBusy(true);
    model.setProgress("Cleaning 2 of 3 · " + StorageLabels::component(scan.nodes[static_cast<size_t>(picks[1])].name));
    shoot("state-cleanup-running.png");
    model.setBusy(false);

    model.setStaged({});
    model.setIncompleteCleanup({});
    model.setLastTrashedURLs({scan.path(picks[0]), scan.path(picks[2])});
    model.setQuickCleanupFailures(
        {{picks[1], "The cleanup candidate changed: notes.txt."}});
    model.setProgress("Cleanup complete · 2 moved to Trash · 1 skipped · Rescan to refresh totals");
    shoot("state-cleanup-after.png");

    model.setLastTrashedURLs({});
    model.setQuickCleanupFailures({});
    model.setQuickCleanupCandidateIDs(candidates);
    return ok;
}

QString valueAfter(const QStringList& arguments, const QString& option) {
    const qsizetype index = arguments.indexOf(option);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1) : QString();
}

// The Duplicates page in each of its states, on a small tree of copies made
// for the run and scanned for real.
bool saveDuplicateStates(ExplorerModel& model, const QDir& out, QSize size) {
    QTemporaryDir temp;
    if (!temp.isValid()) {
        return false;
    }
    const std::string root = temp.path().toStdString() + "/Photos backup";
    const auto write = [&](const std::string& relative, const std::string& content) {
        const std::string path = root + "/" + relative;
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        std::ofstream(path, std::ios::binary) << content;
    };
    for (int i = 0; i < 6; ++i) {
        const std::string body(20000 * (i + 1), static_cast<char>('a' + i));
        write("2023/Holiday/IMG_10" + std::to_string(i) + ".jpg", body);
        write("Exports/IMG_10" + std::to_string(i) + " copy.jpg", body);
        if (i % 2 == 0) {
            write("Desktop/old phone/IMG_10" + std::to_string(i) + ".jpg", body);
        }
    }
    write("Documents/Quarterly report final.pdf", std::string(150000, 'r'));
    write("Documents/Quarterly report final (1).pdf", std::string(150000, 'r'));
    diskcore::ScanOptions options;
    options.root = root;
    model.setScan(std::make_shared<const diskcore::ScanResult>(
        diskcore::DiskScanner::scan(options, diskcore::CancellationToken())));
    auto& defaults = diskcore::DefaultsStore::standard();
    bool ok = true;
    const auto shoot = [&](const char* name, QSize frameSize, const std::function<void(DuplicateReviewView&)>& prepare) {
        QWidget frame;
        frame.resize(frameSize);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        DuplicateReviewActions actions;
        actions.onFind = [] {};
        actions.onCancel = [] {};
        actions.onStage = [](const std::vector<int64_t>&) {};
        actions.onMove = [](const std::vector<int64_t>&) {};
        auto* page = new DuplicateReviewView(model.duplicates(), actions, defaults, &frame);
        layout->addWidget(page);
        StorageTheme::apply(&frame);
        frame.show();
        settle();
        if (prepare) {
            prepare(*page);
        }
        ok &= save(&frame, out.filePath(QStringLiteral("duplicates-") + QString::fromUtf8(name) + QStringLiteral(".png")));
    };
    defaults.set(DuplicateReviewView::kCoverageKey, 100);
    DuplicateReviewModel& duplicates = model.duplicates();
    duplicates.invalidateDuplicateReview();
    shoot("unchecked", size, nullptr);
    duplicates.setGroups({.loading = true});
    shoot("checking", size, nullptr);
    duplicates.setGroups(
        {.error = std::string("Could not inspect ") + root + "/Exports/IMG_103 copy.jpg: No such file or directory"});
    shoot("failed", size, nullptr);
    duplicates.invalidateDuplicateReview();
    duplicates.setSearched(true);
    shoot("none", size, nullptr);
    duplicates.invalidateDuplicateReview();
    duplicates.findDuplicates();
    QElapsedTimer timer;
    timer.start();
    while (duplicates.groups().loading && timer.elapsed() < 30000) {
        settle(20);
    }
    const auto release = [](DuplicateReviewView& page) {
        if (auto* inspector = page.inspector()) {
            const auto& members = inspector->selection().memberIDs();
            if (members.size() > 1) {
                inspector->setKept(members[1], false);
            }
        }
    };
    shoot("results", size, release);
    shoot("narrow", QSize(700, 900), release);
    const auto groups = duplicates.groups().value;
    if (model.scan()) {
        auto invalid = groups;
        const auto beyond = static_cast<int64_t>(model.scan()->nodes.size());
        invalid.insert(invalid.begin(), diskcore::DuplicateGroup(
                                            "4096:" + std::to_string(beyond) + "," + std::to_string(beyond + 1),
                                            {beyond, beyond + 1}, 4096));
        duplicates.setGroups({.value = std::move(invalid)});
        shoot("invalid-group", size, nullptr);
    }
    duplicates.invalidateDuplicateReview();
    defaults.set(DuplicateReviewView::kCoverageKey, 25);
    shoot("limited", size, nullptr);
    defaults.set(DuplicateReviewView::kCoverageKey, 100);
    duplicates.invalidateDuplicateReview();
    return ok;
}

}  // namespace

// The AI Sessions page on a generated home: the list, a filtered list, the
// coverage sheet, and the Archive section after a real export (larkspool
// beside this program) with its review of originals open.
static bool saveAISessionStates(ExplorerModel& model, const QDir& out) {
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        return false;
    }
    const std::string home = QDir(temporary.path()).canonicalPath().toStdString();
    const std::vector<std::pair<std::string, std::string>> files = {
        {".claude/projects/-home-me-work-parser/5f1c2a9e-8b7d-4c1e-9a3f-2d6b8e0c4a71.jsonl", "/home/me/work/parser"},
        {".claude/projects/-home-me-work-site/0b9e4d2c-1a7f-4e3b-8c5d-6f2a9e1b3c47.jsonl", "/home/me/work/site"},
        {".claude/projects/-home-me-work-site/agent-7c3e91.jsonl", "/home/me/work/site"},
        {".codex/sessions/2024/03/02/rollout-2024-03-02T10-11-12-4b2f.jsonl", "/home/me/work/service"},
        {".codex/archived_sessions/rollout-2023-11-20T08-00-00-9d1a.jsonl", "/home/me/old/tool"}};
    int index = 0;
    for (const auto& [relative, project] : files) {
        const std::string path = home + "/" + relative;
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        std::ofstream file(path);
        const std::string id = "s" + std::to_string(index);
        if (relative.rfind(".claude", 0) == 0) {
            file << R"({"parentUuid":null,"cwd":")" << project << R"(","sessionId":")" << id
                 << R"(","uuid":"u1","timestamp":"2024-01-02T10:00:00.000Z","type":"user","message":{"role":"user","content":"fix the parser"}})"
                 << "\n";
        } else {
            file << R"({"timestamp":"2024-03-02T10:11:12.000Z","type":"session_meta","payload":{"id":")" << id
                 << R"(","cwd":")" << project << R"("}})" << "\n";
        }
        file << std::string(static_cast<size_t>(4000 * (index + 1) * (index + 1)), ' ') << "\n";
        file.close();
        struct timespec times[2] = {{1'704'196'800 + index * 86'400 * 20, 0}, {1'704'196'800 + index * 86'400 * 20, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
        ++index;
    }
    AISessionsView page(model, [home](const diskcore::CancellationToken& cancel) {
        return diskcore::AISessionInventory::discover({home, diskcore::AISessionInventory::standardLimits()}, cancel);
    });
    StorageTheme::apply(&page);
    page.resize(920, 860);
    model.setAiSessionsSection(AISessionsSection::sessions);
    page.show();
    QElapsedTimer timer;
    timer.start();
    while ((page.sessions().loading() || !page.sessions().report()) && timer.elapsed() < 20000) {
        settle(20);
    }
    settle();
    bool ok = save(&page, out.filePath(QStringLiteral("aiSessions-sessions.png")));
    page.setFilter(QStringLiteral("site"));
    settle();
    ok &= save(&page, out.filePath(QStringLiteral("aiSessions-filtered.png")));
    page.setFilter(QString());
    page.showCoverage();
    settle();
    if (auto* sheet = page.findChild<QDialog*>()) {
        ok &= sheet->grab().save(out.filePath(QStringLiteral("aiSessions-coverage.png")), "PNG");
        sheet->reject();
    }
    settle();

    ConversationArchiveEnvironment environment = ConversationArchiveEnvironment::standard(&model.platform());
    environment.home = [home] { return home; };
    ConversationArchiveModel archive([] {}, environment);
    QWidget archiveFrame;
    auto* frameLayout = new QVBoxLayout(&archiveFrame);
    frameLayout->setContentsMargins(24, 24, 24, 24);
    auto* archiveView = new ConversationArchiveView(archive);
    frameLayout->addWidget(archiveView);
    archiveView->setInventory(page.sessions().report());
    StorageTheme::apply(&archiveFrame);
    archiveFrame.resize(900, 640);
    archiveFrame.show();
    settle();
    ok &= save(&archiveFrame, out.filePath(QStringLiteral("aiSessions-archive-plan.png")));
    archive.setBefore(diskcore::Date::now());
    QDir(QString::fromStdString(home)).mkpath(QStringLiteral("Exports"));
    archive.exportTo(home + "/Exports/Conversations.zip", diskcore::ConversationExport::startOfLocalDay(archive.before()));
    timer.restart();
    while (archive.busy() && timer.elapsed() < 60000) {
        settle(20);
    }
    // The status region and the receipt are at the foot of the page.
    const auto showStatus = [&] {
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
    const auto finished = archive.completed();
    ConversationArchiveModel::PreviewState exporting;
    exporting.busy = true;
    exporting.packerRunning = true;
    exporting.status = "Reading older session files and building your archive…";
    exporting.started = diskcore::Date::now().addingSeconds(-83.4);
    archive.showPreview(exporting);
    showStatus();
    ok &= save(&archiveFrame, out.filePath(QStringLiteral("aiSessions-archive-exporting.png")));
    ConversationArchiveModel::PreviewState failed;
    failed.status = "The saved ZIP failed its integrity check. Originals cannot be cleaned up from this export.";
    archive.showPreview(failed);
    showStatus();
    ok &= save(&archiveFrame, out.filePath(QStringLiteral("aiSessions-archive-failed.png")));
    if (finished && finished->cleanup) {
        ConversationArchiveModel::PreviewState done;
        done.completed = finished;
        done.cleanupAcknowledged = true;
        done.cleanupFinished = true;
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
static bool saveAISessionRegionStates(ExplorerModel& model, const QDir& out) {
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        return false;
    }
    const std::string home = QDir(temporary.path()).canonicalPath().toStdString();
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

    auto inventory = [](std::string root, int sessions) -> AISessionsModel::Discover {
        return [root, sessions](const diskcore::CancellationToken& cancel) {
            return diskcore::AISessionInventory::discover({root, {250'000, sessions}}, cancel);
        };
    };
    bool ok = true;
    auto shoot = [&](const QString& name, AISessionsModel::Discover discover,
                     const std::function<void(AISessionsView&)>& prepare) {
        AISessionsView page(model, std::move(discover));
        StorageTheme::apply(&page);
        page.resize(920, 860);
        model.setAiSessionsSection(AISessionsSection::sessions);
        page.show();
        QElapsedTimer timer;
        timer.start();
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
        page.hide();
        page.sessions().waitForIdle();
        settle(20);
    };

    // The first inventory still running: the run waits until the shot is
    // taken.
    auto release = std::make_shared<std::atomic<bool>>(false);
    {
        AISessionsView page(model, [release](const diskcore::CancellationToken& cancel) {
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
              if (calls->fetch_add(1) > 0) {
                  throw std::runtime_error("the walk failed");
              }
              return first(cancel);
          },
          [&model](AISessionsView& page) {
              model.setAiSessionsRefreshID(QUuid::createUuid());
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
    shoot(QStringLiteral("partial"), inventory(home, 4), [](AISessionsView& page) { page.showCoverage(); });
    ::unlink(link.c_str());
    shoot(QStringLiteral("empty"), inventory(empty, 20'000), [](AISessionsView& page) {
        page.setFilter(QStringLiteral("parser"));
    });
    shoot(QStringLiteral("no-match"), inventory(home, 20'000), [](AISessionsView& page) {
        page.setProviderFilter(diskcore::AISessionProvider::codex);
        page.setFilter(QStringLiteral("parser"));
    });
    shoot(QStringLiteral("sorted-size"), inventory(home, 20'000),
          [](AISessionsView& page) { page.setSort(AISessionSort::size); });
    return ok;
}

// The AI Agents page off, with a client waiting (Cleanup Operator chosen on
// its card), and with stored records: a revoked session, scan folders,
// removal requests and 31 agent actions of which the newest 30 show. The
// page runs over an agent access model of its own in a temporary folder, so
// the owner's own policy is neither read nor written. The frame grows to
// the whole page so every section is in the picture.
static bool saveAgentStates(ExplorerModel& model, const QDir& out, int width) {
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        return false;
    }
    // The usual port when it is free, so the commands read as the owner's
    // would; else any free one.
    int port = ExplorerModel::kAgentHttpPort;
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, static_cast<quint16>(port)) &&
            probe.listen(QHostAddress::LocalHost, 0)) {
            port = probe.serverPort();
        }
    }
    AgentAccessModel agents(&model, temporary.path().toStdString() + "/agent", port);
    const auto shoot = [&](const QString& state, const std::function<void(AgentAccessView&)>& prepare) {
        QWidget frame;
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* page = new AgentAccessView(agents, model.platform(), &frame);
        layout->addWidget(page);
        StorageTheme::apply(&frame);
        frame.resize(width, 800);
        frame.show();
        settle();
        if (prepare) {
            prepare(*page);
        }
        page->refreshNow();
        settle();
        if (auto* scroll = page->findChild<QScrollArea*>()) {
            const int height = scroll->widget()->heightForWidth(scroll->viewport()->width());
            frame.resize(width, std::max(800, height > 0 ? height : scroll->widget()->sizeHint().height()));
        }
        const std::string_view raw = rawValue(Workspace::agents);
        return save(&frame, out.filePath(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())) +
                                         QLatin1Char('-') + state + QStringLiteral(".png")));
    };
    bool ok = shoot(QStringLiteral("off"), nullptr);

    agents.setEnabled(true);
    agents.handle(agentbridge::AgentBridgeRequest(
        "pair", std::nullopt,
        agentbridge::AgentJSON::Object{{"client", "Claude Code"},
                                       {"tokenHash", agentbridge::AgentSecurity::hash("screenshot-token")},
                                       {"permissions", agentbridge::AgentJSON::Array{"navigate", "read", "request_trash",
                                                                                     "scan"}}}));
    ok &= shoot(QStringLiteral("pairing"), [](AgentAccessView& page) {
        for (AgentApprovalCard* card : page.cards()) {
            card->setRole(agentbridge::AgentRole::Operator);
        }
    });
    agents.setEnabled(false);

    using Clock = std::chrono::system_clock;
    const auto now = Clock::now();
    const std::string home = QDir::homePath().toStdString();
    AgentPolicy policy;
    const auto session = [&](const char* name, agentbridge::AgentRole role, std::optional<std::string> connection) {
        AgentSession s;
        s.id = agentbridge::AgentSecurity::randomUUID();
        s.name = name;
        s.tokenHash = agentbridge::AgentSecurity::hash(name);
        s.role = role;
        s.requestedPermissions = agentbridge::permissions(agentbridge::AgentRole::Admin);
        s.approvedAt = now - std::chrono::hours(30);
        s.connection = std::move(connection);
        return s;
    };
    policy.sessions.push_back(session("Codex", agentbridge::AgentRole::Operator, "Codex OAuth client on 127.0.0.1"));
    policy.sessions[0].lastAction = "zizarer_move_to_trash";
    policy.sessions[0].lastActionAt = now - std::chrono::minutes(4);
    policy.sessions[0].blocked = 1;
    policy.sessions.push_back(
        session("Claude Code", agentbridge::AgentRole::Guide, "Private same-account stdio connection"));
    policy.sessions[1].revokedAt = now - std::chrono::hours(3);
    policy.approvedRoots = {home + "/Projects", home + "/Downloads"};
    const auto filed = [&](const std::string& path, const char* reason, bool permanent, int minutesAgo) {
        AgentReviewRequest r;
        r.id = agentbridge::AgentSecurity::randomUUID();
        r.sessionID = policy.sessions[0].id;
        r.agent = "Codex";
        r.reason = reason;
        r.permanent = permanent;
        r.path = path;
        r.requestedAt = now - std::chrono::minutes(minutesAgo);
        policy.reviews.push_back(r);
    };
    filed(home + "/Projects/site/node_modules", "Rebuildable dependencies of an old project", false, 40);
    filed(home + "/Downloads/ubuntu-22.04.4-desktop-amd64.iso", "Installer image already used", false, 25);
    policy.reviews.back().pending = false;
    policy.reviews.back().outcome = "Skipped by owner";
    filed(home + "/Projects/parser/target/debug/incremental/parser-2x9f1c0a7b3e/s-h4k2m8p1qz-1xq7t3v-working",
          "Compiler cache of a finished build", true, 5);
    for (int i = 0; i < 31; ++i) {
        AgentAuditEntry entry;
        entry.id = agentbridge::AgentSecurity::randomUUID();
        entry.at = now - std::chrono::minutes(4 + 7 * i);
        entry.session = i % 3 == 2 ? "Claude Code" : "Codex";
        static const char* const actions[] = {"zizarer_move_to_trash", "zizarer_search_files", "zizarer_scan_summary",
                                              "zizarer_start_scan", "zizarer_list_children"};
        entry.action = actions[i % 5];
        entry.blocked = i == 0 || i == 9;
        policy.audit.push_back(entry);
    }
    agents.adoptPolicy(policy);
    ok &= shoot(QStringLiteral("review"), nullptr);
    return ok;
}

// Windows that take the application's palette rather than a theme of their
// own: a message box as alerts show it (named after the appearance) and the
// appearance picker's list open over the settings window.
static bool saveApplicationStyledStates(QWidget& window, QWidget* settings, const QDir& out) {
    bool ok = true;
    const QString appearance = AppColors::current() == Appearance::dark ? QStringLiteral("dark")
                                                                        : QStringLiteral("light");
    {
        QMessageBox box(&window);
        box.setIcon(QMessageBox::Warning);
        box.setTextFormat(Qt::PlainText);
        box.setText(QStringLiteral("Move 3 items to the Trash?"));
        box.setInformativeText(QStringLiteral("They stay in the Trash until you empty it."));
        box.addButton(QStringLiteral("Move to Trash"), QMessageBox::ActionRole);
        box.setDefaultButton(box.addButton(QStringLiteral("Cancel"), QMessageBox::ActionRole));
        box.setWindowModality(Qt::NonModal);
        box.show();
        settle();
        QPixmap image = window.grab();
        {
            QPainter painter(&image);
            painter.fillRect(image.rect(), QColor(0, 0, 0, 90));
            const QPixmap front = box.grab();
            const QPoint at((image.width() - front.width()) / 2, 120);
            painter.drawPixmap(at, front);
            painter.setPen(QColor(128, 128, 128, 110));
            painter.drawRect(QRect(at, front.size()).adjusted(0, 0, -1, -1));
        }
        ok &= image.save(out.filePath(QStringLiteral("state-message-") + appearance + QStringLiteral(".png")), "PNG");
        box.close();
    }
    auto* settingsView = qobject_cast<StorageSettingsView*>(settings);
    if (!settingsView) {
        return false;
    }
    settingsView->tabs()->setCurrentIndex(0);
    settle();
    QComboBox* combo = settingsView->appearancePicker();
    combo->showPopup();
    settle();
    QWidget* popup = combo->view()->window();
    QPixmap image = settingsView->grab();
    {
        QPainter painter(&image);
        const QPoint at = settingsView->mapFromGlobal(popup->mapToGlobal(QPoint(0, 0)));
        painter.drawPixmap(at, popup->grab());
    }
    ok &= image.save(out.filePath(QStringLiteral("state-combo-popup.png")), "PNG");
    combo->hidePopup();
    settingsView->close();
    settle();
    return ok;
}

int WorkspaceScreenshots::run(const QStringList& arguments) {
    const QString folder = valueAfter(arguments, QStringLiteral("--screenshot-workspaces"));
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        std::fprintf(stderr, "zizarer: cannot write screenshots to \"%s\"\n", qPrintable(folder));
        return 1;
    }
    const QString appearance = valueAfter(arguments, QStringLiteral("--appearance"));
    if (!appearance.isEmpty()) {
        StorageTheme::setProcessOverride(appearance.toStdString());
    }
    const QString scanFolder = valueAfter(arguments, QStringLiteral("--scan"));

    ZizarerApp app;
    MainWindow& window = app.window();
    ExplorerView* view = window.view();
    // Only the workspace a state names is shown; the other options are the
    // screenshot run's own.
    view->setLaunchArguments({QCoreApplication::applicationFilePath()});
    StorageTheme::apply(&window);
    window.show();
    settle(200);
    const QDir out(folder);
    bool ok = true;

    // First run: the introduction, then the empty state.
    ExplorerModel& model = app.model();
    try {
        diskcore::DefaultsStore::standard().remove(ExplorerView::kIntroductionSeenKey);
    } catch (const std::exception&) {
    }
    model.setWorkspace(Workspace::explore);
    view->refreshNow();
    waitForWelcome(view);
    ok &= save(&window, out.filePath(QStringLiteral("state-introduction.png")));
    view->setIntroductionSeen();
    view->refreshNow();
    waitForWelcome(view);
    ok &= save(&window, out.filePath(QStringLiteral("state-empty.png")));
    // Quick Cleanup before any scan.
    model.setWorkspace(Workspace::cleanup);
    view->refreshNow();
    settle();
    ok &= save(&window, out.filePath(QStringLiteral("state-cleanup-empty.png")));
    model.setWorkspace(Workspace::explore);

    if (!scanFolder.isEmpty()) {
        model.start(QDir(scanFolder).absolutePath().toStdString(), Workspace::explore, false, false, false);
        QElapsedTimer timer;
        timer.start();
        while ((model.isScanning() || model.busy()) && timer.elapsed() < 120000) {
            settle(50);
        }
    }

    for (Workspace workspace : allWorkspaces) {
        model.setShowWelcome(false);
        if (workspace == Workspace::explore) {
            model.openStorage(StorageSection::explore);
        } else {
            model.setWorkspace(workspace);
        }
        view->refreshNow();
        const std::string_view raw = rawValue(workspace);
        ok &= save(&window, out.filePath(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())) +
                                         QStringLiteral(".png")));
    }

    // The storage workspace's other states.
    if (model.scan()) {
        model.openStorage(StorageSection::explore);
        model.setMode(MapMode::folders);
        model.refreshFocus();
        settle(300);
        view->refreshNow();
        ok &= save(&window, out.filePath(QStringLiteral("state-explore-folders.png")));

        // Every mode of the storage map, the treemap with a hovered tile.
        for (MapMode mode : allMapModes) {
            model.setMode(mode);
            model.refreshFocus();
            settle(300);
            view->refreshNow();
            settle(50);
            if (mode == MapMode::treemap) {
                for (auto* canvas : window.findChildren<DiskMapCanvas*>()) {
                    if (canvas->isVisible()) {
                        canvas->hoverAt(QPointF(canvas->width() * 0.1, canvas->height() * 0.15));
                    }
                }
            }
            const std::string_view raw = rawValue(mode);
            ok &= save(&window, out.filePath(QStringLiteral("state-map-") +
                                             QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())) +
                                             QStringLiteral(".png")));
        }
        model.setMode(MapMode::age);
        model.refreshFocus();
        settle(300);
        view->refreshNow();
        if (auto* age = window.findChild<FileAgeHistogramView*>()) {
            ok &= age->grab().save(out.filePath(QStringLiteral("state-age-histogram.png")), "PNG");
        }
        model.setMode(MapMode::folders);
    }
    {
        diskcore::ScanProgress progress;
        progress.entries = 184'312;
        progress.files = 160'877;
        progress.allocatedBytes = 48'318'382'080;
        progress.elapsed = 3.4;
        progress.processDiskReadBytes = 36'000'000;
        progress.skipped = 3;
        progress.locations = {{1, "home", 31'138'512'896}, {2, "usr", 9'663'676'416},
                              {3, "var", 4'294'967'296}, {4, "opt", 2'147'483'648}, {5, "tmp", 536'870'912}};
        model.setLiveProgress(progress);
        QWidget frame;
        frame.resize(window.view()->mainRegionWidget() ? window.view()->mainRegionWidget()->size() : QSize(1110, 800));
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new LiveScanView(model, &frame));
        StorageTheme::apply(&frame);
        frame.show();
        ok &= save(&frame, out.filePath(QStringLiteral("state-live-scan.png")));
        model.setLiveProgress(std::nullopt);
    }
    {
        const QSize page = window.view()->mainRegionWidget() ? window.view()->mainRegionWidget()->size() : QSize(1110, 800);
        const diskcore::SharedScan loaded = model.scan();
        ok &= saveDuplicateStates(model, out, page);
        if (loaded) {
            model.setScan(loaded);
        }
    }

    if (const auto scan = model.scan()) {
        // The inspector beside the explorer, for a file, a folder and the
        // root, then the item menu of the folder.
        model.setShowWelcome(false);
        model.openStorage(StorageSection::explore);
        model.setStorageInspectorRequest(QUuid::createUuid());
        const auto [file, folder] = inspectedNodes(*scan);
        const std::pair<std::optional<int64_t>, const char*> shots[] = {{file, "state-inspector-file.png"},
                                                                        {folder, "state-inspector-folder.png"},
                                                                        {0, "state-inspector-root.png"}};
        for (const auto& [id, name] : shots) {
            if (id) {
                model.setSelected(*id);
                view->refreshNow();
                ok &= save(&window, out.filePath(QString::fromLatin1(name)));
            }
        }
        // The preview window of the file.
        auto* inspector = window.findChild<InspectorView*>();
        if (file && inspector) {
            model.setSelected(*file);
            inspector->refreshNow();
            if (auto* quickLook =
                    inspector->content()->findChild<QAbstractButton*>(QStringLiteral("inspector-quick-look"))) {
                quickLook->click();
                ok &= saveWithSheet(&window, inspector->previewWindow(),
                                    out.filePath(QStringLiteral("state-quick-look.png")));
                if (QDialog* preview = inspector->previewWindow()) {
                    preview->accept();
                }
                settle();
            }
        }
        const int64_t menuNode = folder.value_or(file.value_or(0));
        model.setSelected(menuNode);
        view->refreshNow();
        std::unique_ptr<QMenu> menu(makeStorageItemMenu(model, scan->nodes[static_cast<size_t>(menuNode)], &window));
        ok &= saveWithMenu(&window, menu.get(), out.filePath(QStringLiteral("state-item-menu.png")));
    }

    if (const auto scan = model.scan()) {
        ok &= saveCleanupStates(window, view, model, *scan, out);
    }

    model.setWorkspace(Workspace::dashboard);
    model.setShowAbout(true);
    view->refreshNow();
    ok &= saveWithSheet(&window, view->openSheet(), out.filePath(QStringLiteral("state-about.png")));
    if (QDialog* sheet = view->openSheet()) {
        sheet->accept();
    }
    settle();
    model.setMessage(std::string("Could not add 3 items to cleanup.\n") + QDir::homePath().toStdString() +
                     "/.cache/thumbnails: The folder changed since the scan. Refresh and try again.\n"
                     "/tmp/build-output: It is in use by another program.");
    view->refreshNow();
    ok &= saveWithSheet(&window, view->openSheet(), out.filePath(QStringLiteral("state-message.png")));
    if (QDialog* sheet = view->openSheet()) {
        sheet->accept();
    }
    settle();
    ok &= saveSkippedDetailsState(*view, model, [&](QDialog* sheet) {
        return saveWithSheet(&window, sheet, out.filePath(QStringLiteral("state-skipped-details.png")));
    });
    settle();

    ok &= saveAISessionStates(model, out);
    ok &= saveAISessionRegionStates(model, out);
    ok &= saveAgentStates(model, out,
                          view->mainRegionWidget() ? view->mainRegionWidget()->width() : 1110);

    // The disk picker, once its list of volumes has arrived.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    emit view->sidebar()->chooseDiskRequested();
    if (auto* picker = window.findChild<DiskPickerView*>()) {
        QElapsedTimer timer;
        timer.start();
        while (!picker->isLoaded() && timer.elapsed() < 10000) {
            settle(20);
        }
        ok &= saveWithSheet(&window, picker, out.filePath(QStringLiteral("state-disk-picker.png")));
        picker->reject();
        settle();
    } else {
        ok = false;
    }

    // The settings window on each tab (with an excluded folder and the
    // stale-results notice), and the acknowledgments workspace.
    model.addExcludedFolders({QDir::homePath().toStdString() + "/Projects/node-cache", "/var/tmp"});
    if (auto* settings = qobject_cast<StorageSettingsView*>(app.showSettings())) {
        const char* names[] = {"state-settings-general.png", "state-settings-excluded-folders.png",
                               "state-settings-acknowledgments.png", "state-settings-recurring-scans.png"};
        for (int tab = 0; tab < 4; ++tab) {
            settings->tabs()->setCurrentIndex(tab);
            ok &= save(settings, out.filePath(QString::fromLatin1(names[tab])));
        }
        settings->close();
        settle();
    } else {
        ok = false;
    }
    ok &= saveApplicationStyledStates(window, app.showSettings(), out);
    model.setWorkspace(Workspace::acknowledgments);
    view->refreshNow();
    ok &= save(&window, out.filePath(QStringLiteral("state-acknowledgments.png")));
    // Find Files, History and Recurring Scans, from fixtures of their own.
    ok &= saveSearchAndHistoryStates(window, model, out);
    if (!ok) {
        std::fprintf(stderr, "zizarer: some screenshots could not be written to \"%s\"\n", qPrintable(folder));
        return 1;
    }
    return 0;
}

}  // namespace zizarer
