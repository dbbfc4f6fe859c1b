// SPDX-License-Identifier: MIT
#include "shell/WidgetPlatform.h"

#include <QApplication>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>
#include <QWidget>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "pages/common/UiText.h"
#include "pages/common/WindowPlacement.h"

namespace zizarer {

// Carries out the model's desktop requests with Qt dialogs, the clipboard and D-Bus. Dialogs run
// to completion before returning, and a dismissed chooser gives no value. Requests to show files
// go through callFileManager() first and fall back to m_opener when the file manager gives no
// proper reply, so the calls that return bool tell whether either route worked. Notices use the
// same bus connection but are sent without waiting.
std::optional<std::string> WidgetPlatform::chooseFolder() {
    const QString folder = QFileDialog::getExistingDirectory(windowAnchor(), QStringLiteral("Scan Folder"),
                                                             qs(diskcore::paths::homeDirectory()));
    if (folder.isEmpty()) {
        return std::nullopt;
    }
    return QDir::cleanPath(folder).toStdString();
}

std::optional<std::string> WidgetPlatform::chooseFolderWith(const FolderPanelRequest& panel) {
    QFileDialog dialog(windowAnchor(), qs(panel.title), qs(diskcore::paths::homeDirectory()));
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Without a prompt the dialog keeps its own label for the confirm button.
    if (!panel.prompt.empty()) {
        dialog.setLabelText(QFileDialog::Accept, qs(panel.prompt));
    }
    dialog.setToolTip(qs(panel.message));
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QDir::cleanPath(dialog.selectedFiles().constFirst()).toStdString();
}

std::optional<std::string> WidgetPlatform::chooseSaveLocation(const SavePanelRequest& request) {
    QFileDialog dialog(windowAnchor(), qs(request.title));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setLabelText(QFileDialog::Accept, qs(request.prompt));
    dialog.setNameFilter(QStringLiteral("ZIP archive (*.%1)").arg(qs(request.extension)));
    // A name typed without a suffix gets this one: with "zip", "backup" becomes "backup.zip".
    dialog.setDefaultSuffix(qs(request.extension));
    dialog.setWindowModality(Qt::WindowModal);
    if (!request.directory.empty()) {
        dialog.setDirectory(qs(request.directory));
    }
    dialog.selectFile(qs(request.fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return QDir::cleanPath(dialog.selectedFiles().front()).toStdString();
}

// Returns an index into `alert.buttons`, whatever order the desktop draws the buttons in, so
// callers compare with the position they gave. An empty list gets a single "OK" and returns 0.
size_t WidgetPlatform::showAlert(const AlertRequest& alert) {
    QMessageBox box(windowAnchor());
    box.setIcon(alert.style == AlertRequest::Style::warning ? QMessageBox::Warning : QMessageBox::Information);
    // Names and paths in the text may hold "<" or "&", which must not be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(qs(alert.message));
    box.setInformativeText(qs(alert.informative));
    // Both texts read as plain text and can be selected and copied.
    box.setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Qt creates this label when informative text is set, so the lookup has to come after that
    // call; it finds nothing when the text is empty.
    if (auto* informative = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setTextInteractionFlags(Qt::TextSelectableByMouse);
    }
    if (alert.details) {
        box.setDetailedText(qs(*alert.details));
    }
    // A confirmation (it offers "Cancel") has its buttons in the desktop's
    // order, as every other confirmation: Cancel rejects, the last other
    // button accepts, any between are actions. Other alerts keep the order
    // given.
    const bool confirms = std::find(alert.buttons.begin(), alert.buttons.end(), "Cancel") != alert.buttons.end();
    std::optional<size_t> accepting;
    for (size_t i = 0; confirms && i < alert.buttons.size(); ++i) {
        // Ends on the last button other than "Cancel": {"Move", "Delete", "Cancel"} gives 0, 1, 1,
        // so "Delete" accepts and "Move" is a plain action. With "Cancel" alone it stays empty and
        // matches no index.
        accepting = alert.buttons[i] != "Cancel" ? std::optional<size_t>(i) : accepting;
    }
    std::vector<QPushButton*> buttons;
    for (size_t i = 0; i < alert.buttons.size(); ++i) {
        const QString title = qs(alert.buttons[i]);
        const QMessageBox::ButtonRole role = !confirms ? QMessageBox::ActionRole
                                             : title == QStringLiteral("Cancel") ? QMessageBox::RejectRole
                                             : accepting == i                    ? QMessageBox::AcceptRole
                                                                                 : QMessageBox::ActionRole;
        buttons.push_back(box.addButton(title, role));
    }
    if (buttons.empty()) {
        buttons.push_back(box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    }
    // Destructive confirmations default to Cancel.
    QPushButton* fallback = buttons.front();
    for (QPushButton* button : buttons) {
        if (button->text() == QStringLiteral("Cancel")) {
            fallback = button;
        }
    }
    box.setDefaultButton(fallback);
    // Escape and closing the box count as this button. Without a "Cancel" it is the first one
    // given, so callers should list the harmless choice first, as the quit question does.
    box.setEscapeButton(fallback);
    box.exec();
    for (size_t i = 0; i < buttons.size(); ++i) {
        if (box.clickedButton() == buttons[i]) {
            return i;
        }
    }
    // With no button recorded as clicked, the answer is the fallback's index.
    return static_cast<size_t>(std::find(buttons.begin(), buttons.end(), fallback) - buttons.begin());
}

QMimeData* pathMimeData(const std::string& path) {
    const QByteArray url = QByteArrayLiteral("file://") + QByteArray::fromStdString(path).toPercentEncoding("/");
    auto* data = new QMimeData;
    // Lines of a text/uri-list end in CR LF, the last one included.
    data->setData(QStringLiteral("text/uri-list"), url + "\r\n");
    // The encoded URL is pure ASCII, so reading it as Latin-1 changes nothing.
    data->setText(diskcore::utf8::isValid(path) ? qs(path) : QString::fromLatin1(url));
    return data;
}

void WidgetPlatform::copyToClipboard(const std::string& text) {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setText(qs(text));
}

void WidgetPlatform::reveal(const std::string& path) { showInFileManager(path); }

bool WidgetPlatform::openWithDefaultApplication(const std::string& path) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(qs(path)));
}

bool WidgetPlatform::callFileManager(const QString& method, const std::vector<std::string>& paths) {
    QStringList items;
    for (const std::string& path : paths) {
        items << QUrl::fromLocalFile(qs(path)).toString(QUrl::FullyEncoded);
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), method);
    call << items << QString();
    // Blocks the interface thread for at most 2000 ms. An error reply or a timeout is not a
    // ReplyMessage, so both give false and let the caller fall back.
    return m_bus.isConnected() && m_bus.call(call, QDBus::Block, 2000).type() == QDBusMessage::ReplyMessage;
}

bool WidgetPlatform::showInFileManager(const std::string& path) { return showItemsInFileManager({path}); }

bool WidgetPlatform::showFolder(const std::string& folder) {
    return callFileManager(QStringLiteral("ShowFolders"), {folder}) || m_opener.open(folder);
}

bool WidgetPlatform::openTrash() {
    // Each step runs only if the one before it failed, and showFolder() has its own fallback to
    // the opener.
    return m_opener.open("trash:///") || showFolder(diskcore::FreedesktopTrash::homeTrashDirectory() + "/files");
}

void WidgetPlatform::copyPathToClipboard(const std::string& path) {
    QGuiApplication::clipboard()->clear();
    QGuiApplication::clipboard()->setMimeData(pathMimeData(path));
}

void WidgetPlatform::revealItems(const std::vector<std::string>& paths) { showItemsInFileManager(paths); }

bool WidgetPlatform::showItemsInFileManager(const std::vector<std::string>& paths) {
    if (paths.empty()) {
        return false;
    }
    if (callFileManager(QStringLiteral("ShowItems"), paths)) {
        return true;
    }
    // The folder of the first, its name's bytes kept.
    const std::string& first = paths.front();
    const size_t slash = first.find_last_of('/');
    // "/home/u/a.txt" has its last slash at 7 and opens "/home/u"; "/etc" has it at 0 and opens
    // "/"; a bare "a.txt" opens ".". Items in other folders are not shown on this route.
    return m_opener.open(slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : first.substr(0, slash));
}

bool WidgetPlatform::hasVisibleAppWindow() const {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Qt still reports a minimized window as visible, so that state is ruled out separately.
        if (window->isVisible() && !window->isMinimized() && window->isWindow()) {
            return true;
        }
    }
    return false;
}

bool WidgetPlatform::hasModalWindowOrSheet() const { return QApplication::activeModalWidget() != nullptr; }

bool WidgetPlatform::notificationsAvailable() const {
    const QDBusConnection& bus = m_bus;
    // Asks the bus whether the name has an owner at this moment. interface() can be null, and a
    // failed query yields false from value().
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")).value();
}

void WidgetPlatform::postNotification(const std::string& title, const std::string& body) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The argument types must match Notify's signature, hence the unsigned 0, which asks for a new
    // notice instead of replacing one. The body is escaped because notification servers may read
    // it as markup, while the title is plain text. The final -1 leaves the display time to the
    // server.
    call << QStringLiteral("Zizarer") << 0u << QStringLiteral("zizarer") << qs(title) << qs(body).toHtmlEscaped() << QStringList()
         << QVariantMap() << -1;
    // The reply is not awaited, so a slow notification service cannot hold up the interface, and a
    // failure goes unreported.
    m_bus.asyncCall(call);
}

}  // namespace zizarer
