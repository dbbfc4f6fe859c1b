// SPDX-License-Identifier: MIT
#include "pages/common/ItemOpening.h"

#include <QDesktopServices>
#include <QUrl>

#include "model/ExplorerModel.h"
#include "model/OpenSafety.h"
#include "model/StorageLabels.h"

namespace zizarer {

void openItem(ExplorerModel& model, int64_t id) {
    const auto& scan = model.scan();
    if (!scan || id < 0 || id >= static_cast<int64_t>(scan->nodes.size())) {
        return;
    }
    const std::string path = scan->path(id);
    if (OpenSafety::decide(path) == OpenSafety::OpenAction::open &&
        QDesktopServices::openUrl(
            QUrl::fromLocalFile(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))))) {
        return;
    }
    model.reveal(id);
    model.setProgress("Showed " + StorageLabels::component(scan->nodes[static_cast<size_t>(id)].name) +
                      " in the file manager · Items that could run code are never opened");
}

}  // namespace zizarer
