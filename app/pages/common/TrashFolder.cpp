// SPDX-License-Identifier: MIT
#include "pages/common/TrashFolder.h"

#include <QDesktopServices>
#include <QUrl>

#include "diskcore/trash/FreedesktopTrash.h"
#include "pages/common/UiText.h"

namespace zizarer {

void openTrashInFileManager() {
    if (!QDesktopServices::openUrl(QUrl(QStringLiteral("trash:///")))) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(
            qs(diskcore::FreedesktopTrash::homeTrashDirectory() + "/files")));
    }
}

}  // namespace zizarer
