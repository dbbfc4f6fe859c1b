// SPDX-License-Identifier: MIT
#include "pages/duplicates/DuplicatesScreenshots.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <fstream>
#include <functional>

#include "diskcore/scan/DiskScanner.h"
#include "model/FeatureHost.h"
#include "model/duplicates/DuplicateReviewModel.h"
#include "pages/common/StorageTheme.h"
#include "pages/duplicates/DuplicateReviewView.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {
namespace {

using screenshots::save;
using screenshots::saveWithSheet;
using screenshots::settle;

// The Duplicates page in each of its states, on a small tree of copies made
// for the run and scanned for real.
bool saveDuplicateStates(FeatureHost& model, ExplorerModelSeam seam, const QDir& out, QSize size) {
    // The folder and the copies in it are deleted when this object goes out of scope, so every
    // shot that needs the files on disk has to be taken inside this function.
    QTemporaryDir temp;
    if (!temp.isValid()) {
        return false;
    }
    const std::string root = temp.path().toStdString() + "/Photos backup";
    // Writes one fixture file and creates its missing parent folders. The root itself comes into
    // being with the first call. Cutting at the last slash gives the folder: "Exports/IMG_100
    // copy.jpg" makes "Exports" below the root.
    const auto write = [&](const std::string& relative, const std::string& content) {
        const std::string path = root + "/" + relative;
        QDir().mkpath(QString::fromStdString(path.substr(0, path.rfind('/'))));
        std::ofstream(path, std::ios::binary) << content;
    };
    // Each round has its own size and fill byte, so copies match only within a round: 20000 bytes
    // of 'a' for 0, up to 120000 bytes of 'f' for 5. Rounds 0, 2 and 4 get a third copy. With the
    // two reports below that makes 17 files in seven sets of equal content.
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
        diskcore::DiskScanner::scan(options, diskcore::CancellationToken())), seam);
    bool ok = true;
    // Builds a new frame and page for each picture, so no picked group or scroll position carries
    // over. The page belongs to the frame and goes with it at the end of the call. A failed save
    // clears ok, but the later states are still shot.
    const auto shoot = [&](const char* name, QSize frameSize, const std::function<void(DuplicateReviewView&)>& prepare) {
        QWidget frame;
        frame.resize(frameSize);
        auto* layout = new QVBoxLayout(&frame);
        layout->setContentsMargins(0, 0, 0, 0);
        DuplicateReviewActions actions;
        // The callbacks do nothing, so the page cannot start a search or stage files; the model
        // holds just what the steps below put there.
        actions.onFind = [] {};
        actions.onCancel = [] {};
        actions.onStage = [](const std::vector<int64_t>&) {};
        actions.onMove = [](const std::vector<int64_t>&) {};
        auto* page = new DuplicateReviewView(model.feature<DuplicateReviewModel>(), actions, &frame);
        layout->addWidget(page);
        StorageTheme::apply(&frame);
        frame.show();
        settle();
        if (prepare) {
            prepare(*page);
        }
        ok &= save(&frame, out.filePath(QStringLiteral("duplicates-") + QString::fromUtf8(name) + QStringLiteral(".png")));
    };
    DuplicateReviewModel& duplicates = model.feature<DuplicateReviewModel>();
    duplicates.setCoveragePercent(100);
    duplicates.invalidateDuplicateReview();
    shoot("unchecked", size, nullptr);
    // Only the loading flag is set and no search runs, so this state cannot end before the picture
    // is taken.
    duplicates.setGroups({.loading = true});
    shoot("checking", size, nullptr);
    duplicates.setGroups(
        {.error = std::string("Could not inspect ") + root + "/Exports/IMG_103 copy.jpg: No such file or directory"});
    shoot("failed", size, nullptr);
    duplicates.invalidateDuplicateReview();
    // Differs from the unchecked shot by this flag alone: no groups after a search means none, no
    // groups without one means unchecked.
    duplicates.setSearched(true);
    shoot("none", size, nullptr);
    duplicates.invalidateDuplicateReview();
    duplicates.findDuplicates();
    QElapsedTimer timer;
    timer.start();
    // The search runs for real, and its result is waited for by settling in short steps. The limit
    // of 30 seconds keeps an unfinished search from holding up the whole run.
    while (duplicates.groups().loading && timer.elapsed() < 30000) {
        settle(20);
    }
    // Releases the second member of the shown group, so the picture has a file that is not kept. A
    // group of fewer than two members is left alone.
    const auto release = [](DuplicateReviewView& page) {
        if (auto* inspector = page.inspector()) {
            const auto& members = inspector->selection().memberIDs();
            if (members.size() > 1) {
                inspector->setKept(members[1], false);
            }
        }
    };
    shoot("results", size, release);
    // A width of 700 lies below kWideGroupArea, which is 760.
    shoot("narrow", QSize(700, 900), release);
    // Files that changed since the scan were left out of their groups.
    duplicates.setChangedFiles(2);
    shoot("changed-files", size, release);
    duplicates.setChangedFiles(0);
    const auto groups = duplicates.groups().value;
    if (model.scan()) {
        auto invalid = groups;
        // The node count is the first index past the scan's nodes: with 30 nodes the group names
        // 30 and 31, which match no file. It goes in front because the page shows the first group
        // when none is picked.
        const auto beyond = static_cast<int64_t>(model.scan()->nodes.size());
        invalid.insert(invalid.begin(), diskcore::DuplicateGroup(
                                            "4096:" + std::to_string(beyond) + "," + std::to_string(beyond + 1),
                                            {beyond, beyond + 1}, 4096));
        duplicates.setGroups({.value = std::move(invalid)});
        shoot("invalid-group", size, nullptr);
    }
    duplicates.invalidateDuplicateReview();
    duplicates.setCoveragePercent(25);
    shoot("limited", size, nullptr);
    // Puts full coverage back and drops the fixture's groups, so neither stays in the shared model
    // after the run.
    duplicates.setCoveragePercent(100);
    duplicates.invalidateDuplicateReview();
    return ok;
}

}  // namespace

ScreenshotState duplicatesScreenshots() {
    return {600, [](const ScreenshotScene& scene) {
        // The states scan a fixture of their own; the loaded scan comes back.
        const diskcore::SharedScan loaded = scene.host.scan();
        // The result is held until the earlier scan is back in place, so a failed picture does not
        // skip that step.
        const bool ok = saveDuplicateStates(scene.host, scene.seam(), scene.out, scene.pageSize());
        if (loaded) {
            scene.host.setScan(loaded, scene.seam());
        }
        return ok;
    }};
}

}  // namespace zizarer
