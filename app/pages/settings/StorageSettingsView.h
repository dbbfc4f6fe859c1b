// SPDX-License-Identifier: MIT
// The settings window: General, Excluded Folders, Acknowledgments and
// Recurring Scans, 620 × 520, opening on Excluded Folders.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QTabWidget;
class QVBoxLayout;

namespace zizarer {

class FeatureHost;
class StorageButton;
class VantryAppUpdates;

// The General controls write the defaults store; the excluded folders are
// the model's. Every control follows the model and the coordinator as they
// change. Interface thread only.
class StorageSettingsView : public QWidget {
    Q_OBJECT

public:
    // The window's own tabs, then the features' (WorkspacePages::
    // addSettingsTab), in the feature list's order.
    enum Tab { general = 0, excludedFolders = 1, acknowledgments = 2, recurringScans = 3 };

    StorageSettingsView(FeatureHost& model, VantryAppUpdates& updates, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return m_tabs; }
    // The General page's controls (for tests).
    QComboBox* appearancePicker() const { return m_appearance; }
    QComboBox* scanPowerPicker() const { return m_scanPower; }
    QCheckBox* toggle(const QString& text) const;
    StorageButton* checkForUpdatesButton() const { return m_check; }
    StorageButton* addFolderButton() const { return m_add; }
    // The Excluded Folders page's count line, e.g. "2 excluded".
    QString countText() const;
    // The shown footer lines, in order.
    QStringList footerLines() const;
    // Adds the folders the owner picks (several at once), unless busy.
    void chooseFolders();

protected:
    // Escape closes the window as its close button does (a control that
    // takes Escape itself, an open list, keeps it).
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* makeGeneralPage();
    QWidget* makeExcludedFoldersPage();
    void refresh();
    void refreshFolders();

    FeatureHost& m_model;
    VantryAppUpdates& m_updates;
    QTabWidget* m_tabs = nullptr;
    QComboBox* m_appearance = nullptr;
    QComboBox* m_scanPower = nullptr;
    QCheckBox* m_automaticChecks = nullptr;
    StorageButton* m_check = nullptr;
    StorageButton* m_add = nullptr;
    QWidget* m_emptyState = nullptr;
    QWidget* m_listArea = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QLabel* m_count = nullptr;
    QLabel* m_waitLine = nullptr;
    QLabel* m_updatesUnavailableLine = nullptr;
    QWidget* m_staleRow = nullptr;
    QLabel* m_savedLine = nullptr;
    std::vector<std::string> m_shownFolders;
    bool m_foldersBuilt = false;
};

}  // namespace zizarer
