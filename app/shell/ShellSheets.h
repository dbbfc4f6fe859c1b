// SPDX-License-Identifier: MIT
// The main window's sheets: the message sheet, the about sheet and the
// placeholder of a sheet whose page is not built yet. Each is a
// window-modal dialog that deletes itself when closed.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

class QPlainTextEdit;

namespace zizarer {

// A long report of the explorer model: scrollable, selectable, with "Copy
// Details" (the raw text) and "Done".
class StorageMessageSheet : public QDialog {
    Q_OBJECT

public:
    StorageMessageSheet(const QString& message, QWidget* parent = nullptr);
    const QString& message() const { return m_message; }
    QString displayedText() const;

private:
    QString m_message;
    QPlainTextEdit* m_text = nullptr;
};

// The product, its promise and its version.
class AboutSheet : public QDialog {
    Q_OBJECT

public:
    explicit AboutSheet(QWidget* parent = nullptr);
    // "Version " + the application version when there is one, else
    // "Development".
    static QString versionText(const QString& version);
    // The licence line under the version.
    static constexpr const char* kLicenceText = "Free software under the MIT License";
};

class CleanupPage;
class ExplorerModel;

// The cleanup review as a sheet: the Quick Cleanup page at 640 by 490,
// whose "Done" ends it (through the model's showCleanup).
class CleanupSheet : public QDialog {
    Q_OBJECT

public:
    CleanupSheet(ExplorerModel& model, QWidget* parent = nullptr);
    CleanupPage* page() const { return m_page; }

private:
    CleanupPage* m_page = nullptr;
};

// Window-modal, deleted on close, themed like its parent window.
void prepareSheet(QDialog* sheet, const QSize& size);

}  // namespace zizarer
