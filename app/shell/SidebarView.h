// SPDX-License-Identifier: MIT
// The left column of the main window: product header, scan buttons, the
// workspace rows in three groups, the loaded scan's summary, the settings
// link and the promise that nothing is removed without review.
#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "model/Workspace.h"

class QLabel;
class QVBoxLayout;

namespace zizarer {

class ExplorerModel;
class SkippedItemsSheet;
class StorageButton;

// One workspace row: symbol, lower-case title, the staged count on Quick
// Cleanup; Space, Return and Enter activate it when it has the focus. Its object name is "workspace-" + the workspace's raw value.
class SidebarRow : public QAbstractButton {
    Q_OBJECT

public:
    SidebarRow(Workspace workspace, QWidget* parent = nullptr);

    Workspace workspace() const { return m_workspace; }
    void setState(bool highlighted, bool dimmed, int64_t count);
    bool isHighlighted() const { return m_highlighted; }
    bool isDimmed() const { return m_dimmed; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter activate the focused row as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    Workspace m_workspace;
    bool m_highlighted = false;
    bool m_dimmed = false;
    int64_t m_count = 0;
};

// Reads the explorer model and writes only the properties its rows and
// buttons change. Interface thread.
class SidebarView : public QWidget {
    Q_OBJECT

public:
    explicit SidebarView(ExplorerModel& model, QWidget* parent = nullptr);

    // Brings every row and text up to date with the model.
    void refresh();

    SidebarRow* row(Workspace workspace) const;

    // The skipped-items details of the current scan, opened as a sheet over
    // the window (nothing without a scan, or while it is open); the open
    // sheet or null.
    void showSkippedDetails();
    SkippedItemsSheet* skippedSheet() const;

signals:
    // The first scan button: the window opens the disk picker.
    void chooseDiskRequested();
    // The settings link.
    void settingsRequested();

private:
    void select(Workspace workspace);

    ExplorerModel& m_model;
    StorageButton* m_scanButton = nullptr;
    StorageButton* m_folderButton = nullptr;
    std::vector<SidebarRow*> m_rows;
    QWidget* m_scanBlock = nullptr;
    QLabel* m_rootName = nullptr;
    QLabel* m_sizeLine = nullptr;
    QAbstractButton* m_skippedButton = nullptr;
    QPointer<SkippedItemsSheet> m_skippedSheet;
};

}  // namespace zizarer
