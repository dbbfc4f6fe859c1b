// SPDX-License-Identifier: MIT
// What the explorer model needs of the desktop: dialogs, the clipboard, the
// file manager, window state and notices. The interface layer implements it
// with real windows; tests and headless tools answer it themselves.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zizarer {

// One modal alert: a message, an informative text, optional details shown in
// a scrolling read-only text area, and its buttons in order.
struct AlertRequest {
    enum class Style { informational, warning };
    Style style = Style::informational;
    std::string message;
    std::string informative;
    std::optional<std::string> details;
    std::vector<std::string> buttons;
};

// One modal folder panel: its title, the sentence shown with it and the
// confirm button; folders only, one item, new folders may be made.
struct FolderPanelRequest {
    std::string title;
    std::string message;
    std::string prompt;
};

// One modal save panel: title, confirm button, the folder it opens in, the
// proposed file name and the only allowed extension (without the dot).
struct SavePanelRequest {
    std::string title;
    std::string prompt;
    std::string directory;
    std::string fileName;
    std::string extension;
};

// Every member is called on the interface thread only.
class ExplorerPlatform {
public:
    virtual ~ExplorerPlatform() = default;

    // Shows the folder chooser ("Scan Folder": folders only, one item); the
    // chosen absolute path, or none when the owner dismissed it.
    virtual std::optional<std::string> chooseFolder() = 0;
    // Shows a folder panel of a feature's own (a destination to move to);
    // the chosen absolute path, or none when dismissed.
    virtual std::optional<std::string> chooseFolderWith(const FolderPanelRequest& panel) {
        (void)panel;
        return chooseFolder();
    }
    // Shows `alert` modally; the index of the chosen button.
    virtual size_t showAlert(const AlertRequest& alert) = 0;
    // Replaces the clipboard's content with `text`.
    virtual void copyToClipboard(const std::string& text) = 0;
    // Shows the item in the file manager.
    virtual void reveal(const std::string& path) = 0;
    // Hands the item to the desktop's default application for its type;
    // true when a launcher took it, false when none could be found or
    // started (what the application does after the launch is not seen).
    virtual bool openWithDefaultApplication(const std::string& path) {
        (void)path;
        return false;
    }
    // reveal(), telling whether it worked: the item shown in a file manager
    // or, failing that, its folder opened.
    virtual bool showInFileManager(const std::string& path) {
        reveal(path);
        return true;
    }
    // Puts a file system path on the clipboard exactly, also when it is not
    // valid UTF-8.
    virtual void copyPathToClipboard(const std::string& path) { copyToClipboard(path); }
    // At least one application window is visible and not minimised.
    virtual bool hasVisibleAppWindow() const = 0;
    // A modal window or an attached sheet is open.
    virtual bool hasModalWindowOrSheet() const = 0;
    // Whether desktop notifications can be posted.
    virtual bool notificationsAvailable() const = 0;
    // Posts a desktop notification at once.
    virtual void postNotification(const std::string& title, const std::string& body) = 0;
    // Shows the save panel; the chosen absolute path, or none when the owner
    // dismissed it. Without a desktop there is nothing to choose.
    virtual std::optional<std::string> chooseSaveLocation(const SavePanelRequest&) {
        return std::nullopt;
    }
    // Shows the items together, selected in the file manager; one at a time
    // unless the desktop can show several at once.
    virtual void revealItems(const std::vector<std::string>& paths) {
        for (const std::string& path : paths) {
            reveal(path);
        }
    }
    // revealItems(), telling whether anything was shown (the items in a
    // file manager or, failing that, their folder opened).
    virtual bool showItemsInFileManager(const std::vector<std::string>& paths) {
        revealItems(paths);
        return !paths.empty();
    }
    // Opens the user's Trash in a file manager; false when nothing on this
    // computer could open it (the interface then says where it lies).
    virtual bool openTrash() { return false; }
};

// The answers of a program without windows: nothing visible, every dialog
// dismissed ("Cancel" when offered, so nothing destructive or overriding is
// ever confirmed; else the last button), no notifications, the clipboard
// kept in memory, reveal ignored (and reported as not shown), nothing
// opened.
class HeadlessPlatform : public ExplorerPlatform {
public:
    std::optional<std::string> chooseFolder() override { return std::nullopt; }
    size_t showAlert(const AlertRequest& alert) override {
        for (size_t i = 0; i < alert.buttons.size(); ++i) {
            if (alert.buttons[i] == "Cancel") {
                return i;
            }
        }
        return alert.buttons.empty() ? 0 : alert.buttons.size() - 1;
    }
    void copyToClipboard(const std::string& text) override { clipboard = text; }
    void reveal(const std::string&) override {}
    bool showInFileManager(const std::string&) override { return false; }
    bool showItemsInFileManager(const std::vector<std::string>& paths) override {
        revealItems(paths);
        return false;
    }
    bool hasVisibleAppWindow() const override { return false; }
    bool hasModalWindowOrSheet() const override { return false; }
    bool notificationsAvailable() const override { return false; }
    void postNotification(const std::string&, const std::string&) override {}

    std::string clipboard;
};

}  // namespace zizarer
