// SPDX-License-Identifier: MIT
// The desktop behind the explorer model: Qt dialogs, the clipboard, the
// file manager over D-Bus and desktop notifications.
#pragma once

#include <QDBusConnection>

#include "model/ExplorerPlatform.h"

namespace zizarer {

// Interface thread only, like every member of ExplorerPlatform.
class WidgetPlatform : public ExplorerPlatform {
public:
    // Notices and the file manager are reached on `bus` (the session bus by
    // default).
    explicit WidgetPlatform(QDBusConnection bus = QDBusConnection::sessionBus()) : m_bus(std::move(bus)) {}

    std::optional<std::string> chooseFolder() override;
    size_t showAlert(const AlertRequest& alert) override;
    void copyToClipboard(const std::string& text) override;
    // org.freedesktop.FileManager1.ShowItems, else the parent folder opened
    // with the desktop's default handler.
    void reveal(const std::string& path) override;
    bool hasVisibleAppWindow() const override;
    bool hasModalWindowOrSheet() const override;
    // Whether org.freedesktop.Notifications answers on the session bus.
    bool notificationsAvailable() const override;
    void postNotification(const std::string& title, const std::string& body) override;
    // QFileDialog's save panel, window-modal, limited to the extension.
    std::optional<std::string> chooseSaveLocation(const SavePanelRequest& request) override;
    // One ShowItems call for all of them, else the first one's folder.
    void revealItems(const std::vector<std::string>& paths) override;

private:
    QDBusConnection m_bus;
};

}  // namespace zizarer
