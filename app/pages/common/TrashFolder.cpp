// SPDX-License-Identifier: MIT
#include "pages/common/TrashFolder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "diskcore/trash/FreedesktopTrash.h"
#include "model/ExplorerPlatform.h"
#include "pages/common/RowText.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"

namespace zizarer {

// Gives the Trash's files folder, asks the platform to open the Trash, and builds the notice for
// when that fails. The notice only explains and offers the path; the caller decides when to show
// it.
QString homeTrashFilesFolder() { return qs(diskcore::FreedesktopTrash::homeTrashDirectory() + "/files"); }

bool openTrashInFileManager(ExplorerPlatform& platform) { return platform.openTrash(); }

QWidget* makeTrashUnreachableNotice(ExplorerPlatform& platform, QWidget* parent) {
    auto* notice = new QWidget(parent);
    notice->setObjectName(QStringLiteral("trash unreachable"));
    auto* column = new QVBoxLayout(notice);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(makeWrappingLabel(QStringLiteral("No file manager on this computer could open the Trash. Its "
                                                       "items are in this folder:"),
                                        TextTone::yellow, sans(13), notice));
    // Kept as the model's own string, so the button copies the original bytes even where qs() has
    // to show a replacement character.
    const std::string folder = diskcore::FreedesktopTrash::homeTrashDirectory() + "/files";
    auto* row = new QHBoxLayout;
    QLabel* path = makeWrappingLabel(qs(folder), TextTone::ink, monoFont(12), notice, true);
    path->setAccessibleName(QStringLiteral("Trash folder"));
    row->addWidget(path, 1);
    auto* copy = new StorageButton(QStringLiteral("copy trash path"), QStringLiteral("Copy Path"), QString(), false,
                                   notice);
    // `folder` is copied into the handler, but `platform` is held by reference and must outlive
    // the notice. With `notice` as the context object, the connection ends when the notice is
    // destroyed.
    QObject::connect(copy, &QAbstractButton::clicked, notice,
                     [&platform, folder] { platform.copyPathToClipboard(folder); });
    // The path may wrap onto several lines; the button stays level with the first.
    row->addWidget(copy, 0, Qt::AlignTop);
    column->addLayout(row);
    column->addWidget(makeWrappingLabel(QStringLiteral("Install a file manager such as Nautilus or Thunar to review "
                                                       "and restore them."),
                                        TextTone::secondary, sans(13), notice));
    // Hidden explicitly, so showing the parent does not reveal it.
    notice->setVisible(false);
    return notice;
}

}  // namespace zizarer
