// SPDX-License-Identifier: MIT
#include "shell/SkippedDetailsScreenshot.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>

#include "diskcore/scan/ScanResult.h"
#include "diskcore/scan/SkipReasons.h"
#include "model/ExplorerPlatform.h"
#include "model/FeatureHost.h"
#include "shell/ExplorerView.h"
#include "shell/SidebarView.h"
#include "shell/SkippedItemsSheet.h"

namespace zizarer {
namespace {

diskcore::SharedScan skippedScan() {
    namespace reason = diskcore::skipreason;
    const std::string home = QDir::homePath().toStdString();
    auto scan = std::make_shared<diskcore::ScanResult>();
    scan->rootPath = home;
    diskcore::DiskNodeRecord root;
    root.isDirectory = true;
    root.name = home.substr(home.find_last_of('/') + 1);
    root.allocatedBytes = 61'203'845'120;
    root.logicalBytes = 60'118'272'000;
    scan->append(root);
    std::vector<diskcore::ScanIncompleteEvidence> places = {
        {home + "/.local/share/keyrings", std::string(reason::kSensitive)},
        {home + "/.ssh", std::string(reason::kSensitive)},
        {home + "/.cache/dconf", std::string(reason::kUnreadable)},
        {home + "/Projects/node-cache", std::string(reason::kExcluded)},
        {home + "/mnt/backup-disk", std::string(reason::kMountBoundary)},
        {home + "/Downloads/Caf\xe9 photos (from an old camera)", std::string(reason::kUnreadable)},
        {home + "/Projects/site/vendor/very/deeply/nested/package/with/a/long/path/that/does/not/fit/in/the/column",
         std::string(reason::kUnreadable)},
    };
    for (int i = 1; places.size() < 48; ++i) {
        places.push_back({home + "/Projects/app/build/sandbox-" + std::to_string(i), std::string(reason::kUnreadable)});
    }
    scan->skipped = 1'204;
    scan->incompleteEvidence = std::move(places);
    scan->incompleteEvidenceTruncated = false;
    return scan;
}

}  // namespace

bool saveSkippedDetailsState(ExplorerView& view, FeatureHost& model, ExplorerModelSeam seam,
                             const std::function<bool(QDialog*)>& save) {
    const diskcore::SharedScan loaded = model.scan();
    model.setScan(skippedScan(), seam);
    view.refreshNow();
    view.sidebar()->showSkippedDetails();
    SkippedItemsSheet* sheet = view.sidebar()->skippedSheet();
    bool ok = false;
    if (sheet) {
        sheet->list()->setCurrentIndex(sheet->places()->index(5, 0));
        ok = save(sheet);
        sheet->accept();
        QApplication::processEvents();
    }
    model.setScan(loaded, seam);
    view.refreshNow();
    return ok;
}

}  // namespace zizarer
