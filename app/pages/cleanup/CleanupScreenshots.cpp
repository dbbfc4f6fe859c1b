// SPDX-License-Identifier: MIT
#include "pages/cleanup/CleanupScreenshots.h"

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

#include "diskcore/analysis/StorageAllocationIndex.h"
#include "diskcore/scan/DiskNode.h"
#include "model/ExplorerModel.h"
#include "model/StorageLabels.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/cleanup/RemovalMeasurementView.h"
#include "pages/registry/ScreenshotCapture.h"

namespace zizarer {
namespace {

using screenshots::save;
using screenshots::saveWithSheet;
using screenshots::settle;

// One staged item that is no suggestion, so its row carries the caution pill
// of its category, with allocation details in which two of its files share
// storage (an index of the scan with those files recorded as hard links).
void saveStagedAllocation(const std::function<void(const char*)>& shoot, ExplorerModel& model,
                          ExplorerModelSeam seam, const diskcore::ScanResult& scan, int64_t item) {
    // The index below is built from a copy of the scan, because the invented details must not
    // reach the scan the model still holds.
    auto shared = std::make_shared<diskcore::ScanResult>(scan);
    auto details = scan.allocationDetails();
    int marked = 0;
    // Starts at the item itself and stops once two files are marked. Only ids from the item
    // upwards are tried, as the climb below goes from higher ids to lower ones.
    for (int64_t id = item; id < static_cast<int64_t>(scan.nodes.size()) && marked < 2; ++id) {
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        int64_t up = id;
        // Climbs from the file towards the item. Each step must lower the id, so the climb ends
        // whatever the parent links hold. With item 5, a file 9 under 7 under 5 goes 9, 7, 5 and
        // counts as inside; a file 9 under 3 ends at 3 and does not.
        while (up > item && scan.nodes[static_cast<size_t>(up)].parentId < up) {
            up = scan.nodes[static_cast<size_t>(up)].parentId;
        }
        if (up == item && !node.isDirectory && node.allocatedBytes > 0) {
            details.push_back({id, node.allocatedBytes, node.allocatedBytes, true, 2});
            ++marked;
        }
    }
    shared->fileAllocationDetails = std::move(details);
    // Only the index is put back at the end of this function. The candidates, the incomplete items
    // and the staged list stay as set here, so the caller has to set them again before its next
    // picture.
    const auto before = model.allocationIndex();
    model.setQuickCleanupCandidateIDs({}, seam);
    model.setIncompleteCleanup({}, seam);
    model.setStaged({item}, seam);
    model.setAllocationIndex(std::make_shared<const diskcore::StorageAllocationIndex>(*shared), seam);
    shoot("state-cleanup-staged-allocation.png");
    model.setAllocationIndex(before, seam);
}

// The Quick Cleanup page with suggestions, with a staged list and its
// measurement, during a run and after one. The states are set on the model
// directly (nothing is staged, checked or removed) and put back afterwards.
bool saveCleanupStates(QWidget& window, const std::function<void()>& refresh, ExplorerModel& model,
                       ExplorerModelSeam seam, const diskcore::ScanResult& scan, const QDir& out) {
    std::vector<int64_t> folders, files;
    // Node 0 is the root, so the search starts at 1 and gathers the direct children of the root.
    for (int64_t id = 1; id < static_cast<int64_t>(scan.nodes.size()); ++id) {
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        if (node.parentId != 0) {
            continue;
        }
        (node.isDirectory ? folders : files).push_back(id);
    }
    // Folders come first, so picks[0] is a folder whenever the root has one; its row then has
    // contents to show.
    std::vector<int64_t> picks = folders;
    picks.insert(picks.end(), files.begin(), files.end());
    // The states below use picks[0] to picks[2]. A smaller scan gives no pictures and still counts
    // as success.
    if (picks.size() < 3) {
        return true;
    }
    bool ok = true;
    // A failed save turns ok false for good, yet the later pictures are still taken.
    const auto shoot = [&](const char* name) {
        refresh();
        settle(120);
        ok &= save(&window, out.filePath(QString::fromLatin1(name)));
    };
    const auto candidates = model.quickCleanupCandidateIDs();
    model.setShowWelcome(false);
    model.setWorkspace(Workspace::cleanup);
    model.setQuickCleanupCandidateIDs({picks.begin(), picks.begin() + std::min<size_t>(picks.size(), 10)}, seam);
    shoot("state-cleanup-candidates.png");

    // One suggestion among three staged items puts both kinds of row in the picture, and picks[1]
    // also gets the line and button of an item added despite skipped entries.
    model.setQuickCleanupCandidateIDs({picks[0]}, seam);
    model.setStaged({picks[0], picks[1], picks[2]}, seam);
    diskcore::CleanupIncompleteReview review;
    review.skipped = 2;
    review.canAcknowledge = true;
    model.setIncompleteCleanup({{picks[1], review}}, seam);
    refresh();
    settle(120);
    CleanupPage* page = nullptr;
    // The window may hold more than one such page; the last visible one is used, and none at all
    // skips the panel's picture.
    for (auto* candidate : window.findChildren<CleanupPage*>()) {
        page = candidate->isVisible() ? candidate : page;
    }
    if (page) {
        page->rebuild();
    }
    if (auto* panel = page ? page->measurement() : nullptr) {
        // Sample figures of about 1.2 GiB freed, 50 MiB held elsewhere and 4 KiB uncertain.
        // Setting incomplete brings out the partial line with its two skipped entries.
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
    saveStagedAllocation(shoot, model, seam, scan, picks[0]);
    // Sets the three items up again, since the allocation picture left only one of them staged.
    model.setQuickCleanupCandidateIDs({picks[0]}, seam);
    model.setStaged({picks[0], picks[1], picks[2]}, seam);
    model.setIncompleteCleanup({{picks[1], review}}, seam);

    model.setBusy(true, seam);
    model.setProgress("Cleaning 2 of 3 · " + StorageLabels::component(scan.nodes[static_cast<size_t>(picks[1])].name), seam);
    shoot("state-cleanup-running.png");
    model.setBusy(false, seam);

    // What a finished run leaves must agree with the progress text: nothing staged, picks[0] and
    // picks[2] in the Trash, picks[1] failed.
    model.setStaged({}, seam);
    model.setIncompleteCleanup({}, seam);
    model.setLastTrashedURLs({scan.path(picks[0]), scan.path(picks[2])}, seam);
    model.setQuickCleanupFailures(
        {{picks[1], "The cleanup candidate changed: notes.txt."}}, seam);
    model.setProgress("Cleanup complete · 2 moved to Trash · 1 skipped · Rescan to refresh totals", seam);
    shoot("state-cleanup-after.png");
    // "Show in Trash" where nothing could open the Trash.
    for (auto* candidate : window.findChildren<CleanupPage*>()) {
        if (!candidate->isVisible()) {
            continue;
        }
        for (auto* notice : candidate->findChildren<QWidget*>(QStringLiteral("trash unreachable"))) {
            notice->setVisible(true);
        }
    }
    settle(120);
    // Saved without shoot, whose refresh comes first and could undo the visibility just set by
    // hand.
    ok &= save(&window, out.filePath(QStringLiteral("state-cleanup-trash-unreachable.png")));

    model.setLastTrashedURLs({}, seam);
    model.setQuickCleanupFailures({}, seam);
    model.setQuickCleanupCandidateIDs(candidates, seam);
    return ok;
}

}  // namespace

// The scan pointer is copied, which keeps the scan alive while the states change. Without a scan
// the step reports success and draws nothing.
ScreenshotState cleanupScreenshots() {
    return {800, [](const ScreenshotScene& scene) {
        auto& model = scene.model<ExplorerModel>();
        const auto scan = model.scan();
        return !scan || saveCleanupStates(scene.window, scene.refresh, model, scene.seam(), *scan, scene.out);
    }};
}

}  // namespace zizarer
