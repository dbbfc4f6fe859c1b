// SPDX-License-Identifier: MIT
// The Applications page: the installed applications with their size and
// category, searched, grouped and sorted, and the reviewed removal of an
// AppImage through its sheet.
#pragma once

#include <QWidget>

#include <set>

#include "model/applications/InstalledApplicationsEngine.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTreeWidget;

namespace zizarer {

class ExplorerModel;
class InstalledApplicationsModel;
class StorageButton;
class ApplicationRemovalSheet;

// Reads the models and calls their operations; touches no file. Interface
// thread.
class ApplicationsView : public QWidget {
    Q_OBJECT

public:
    explicit ApplicationsView(ExplorerModel& model, QWidget* parent = nullptr);
    ~ApplicationsView() override;

    QLineEdit* searchField() const { return m_search; }
    QTreeWidget* list() const { return m_list; }
    StorageButton* removeButton() const { return m_remove; }
    ApplicationRemovalSheet* sheet() const { return m_sheet; }
    // Follows the model at once (tests, screenshots).
    void rebuild();
    // The help text of the sort header of `column` (tests).
    QString sortHelp(int column) const;
    // The summary's parts (tests).
    QWidget* summary() const { return m_summaryBox; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildList();
    void updateSortHeaders();
    void arrangeSummary();
    void updateActions();
    void followSheet();
    const InstalledApplication* selected() const;

    ExplorerModel& m_model;
    InstalledApplicationsModel& m_apps;
    QWidget* m_summaryBox = nullptr;
    QBoxLayout* m_summaryLayout = nullptr;
    QWidget* m_summaryDivider = nullptr;
    QLabel* m_installed = nullptr;
    QWidget* m_measuredItem = nullptr;
    QLabel* m_measured = nullptr;
    QWidget* m_unmeasuredItem = nullptr;
    QLabel* m_unmeasured = nullptr;
    QLabel* m_pending = nullptr;
    QLabel* m_unavailable = nullptr;
    QLabel* m_notice = nullptr;
    QLabel* m_error = nullptr;
    QWidget* m_preparing = nullptr;
    QLabel* m_status = nullptr;
    QLineEdit* m_search = nullptr;
    QCheckBox* m_group = nullptr;
    StorageButton* m_refresh = nullptr;
    StorageButton* m_cancel = nullptr;
    StorageButton* m_analyze = nullptr;
    StorageButton* m_reveal = nullptr;
    StorageButton* m_remove = nullptr;
    QLabel* m_empty = nullptr;
    StorageButton* m_clearSearch = nullptr;
    QTreeWidget* m_list = nullptr;
    ApplicationRemovalSheet* m_sheet = nullptr;
    std::set<QString> m_collapsed;
};

}  // namespace zizarer
