// SPDX-License-Identifier: MIT
// The desktop behind the explorer model: Qt dialogs, the clipboard, the
// file manager over D-Bus and desktop notifications.
#pragma once

#include <QDBusConnection>

#include "model/DesktopOpener.h"
#include "model/ExplorerPlatform.h"
#include "pages/common/SessionBus.h"

class QMimeData;

namespace zizarer {

// A path as clipboard data that keeps its bytes: "text/uri-list" holds its
// file URL with every byte outside [A-Za-z0-9/-._~] percent-encoded (file
// managers and file choosers paste it as the same file, whatever its
// encoding); "text/plain" holds the path itself when it is valid UTF-8, else
// that URL, so a paste never names a different file. The caller owns the
// result (the clipboard takes it).
QMimeData* pathMimeData(const std::string& path);

// Interface thread only, like every member of ExplorerPlatform.
class WidgetPlatform : public ExplorerPlatform {
public:
    // Notices and the file manager are reached on `bus` (the session bus by
    // default, not connected when its thread was refused).
    explicit WidgetPlatform(QDBusConnection bus = SessionBus::connection()) : m_bus(std::move(bus)) {}
    // The same, opening through `opener` (a test's own openers).
    WidgetPlatform(QDBusConnection bus, DesktopOpener opener) : m_bus(std::move(bus)), m_opener(std::move(opener)) {}

    std::optional<std::string> chooseFolder() override;
    // The desktop's folder dialog with the panel's title and confirm button
    // (a folder dialog has no place for a message: it goes in its tooltip).
    std::optional<std::string> chooseFolderWith(const FolderPanelRequest& panel) override;
    // A QMessageBox over windowAnchor(); Cancel, where offered, is its
    // default and Escape button. With Cancel its buttons take the desktop's
    // order (QDialogButtonBox roles: Cancel rejects, the last other button
    // accepts); without, they stay in the order given.
    size_t showAlert(const AlertRequest& alert) override;
    void copyToClipboard(const std::string& text) override;
    // showInFileManager(), its answer dropped.
    void reveal(const std::string& path) override;
    // QDesktopServices::openUrl (xdg-open, or the desktop portal in a
    // sandbox); false when no launcher was found or it did not start.
    bool openWithDefaultApplication(const std::string& path) override;
    // org.freedesktop.FileManager1.ShowItems (true on its reply), else the
    // parent folder opened through the desktop's opener (DesktopOpener: gio
    // open, then xdg-open; their exit status decides). Blocks up to 2 s for
    // the file manager's reply and up to the opener's deadline.
    bool showInFileManager(const std::string& path) override;
    // The clipboard takes pathMimeData(path).
    void copyPathToClipboard(const std::string& path) override;
    bool hasVisibleAppWindow() const override;
    bool hasModalWindowOrSheet() const override;
    // Whether org.freedesktop.Notifications answers on the session bus.
    bool notificationsAvailable() const override;
    void postNotification(const std::string& title, const std::string& body) override;
    // QFileDialog's save panel, window-modal, limited to the extension.
    std::optional<std::string> chooseSaveLocation(const SavePanelRequest& request) override;
    // One ShowItems call for all of them, else the first one's folder
    // through the opener.
    void revealItems(const std::vector<std::string>& paths) override;
    bool showItemsInFileManager(const std::vector<std::string>& paths) override;
    // "trash:///" through the opener, else the home Trash's files/ folder:
    // org.freedesktop.FileManager1.ShowFolders, else the opener.
    bool openTrash() override;

private:
    // ShowFolders of `folder`, else the opener.
    bool showFolder(const std::string& folder);
    // One FileManager1 call; true on its reply.
    bool callFileManager(const QString& method, const std::vector<std::string>& paths);

    QDBusConnection m_bus;
    DesktopOpener m_opener;
};

}  // namespace zizarer
