// SPDX-License-Identifier: MIT
// The Applications page: the installed applications with their size and
// category, searched, grouped and sorted, and the reviewed removal of an
// AppImage through its sheet.
#pragma once

#include <QWidget>

#include <optional>
#include <set>
#include <unordered_map>

#include "model/applications/ApplicationGroups.h"
#include "model/applications/InstalledApplicationsEngine.h"
#include "pages/applications/ApplicationRowDelegate.h"

class QBoxLayout;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTreeWidgetItem;
class QTreeWidget;

namespace zizarer {

class FeatureHost;
class InstalledApplicationsModel;
class StorageButton;
class ApplicationRemovalSheet;

// Reads the models and calls their operations; touches no file. Interface
// thread.
class ApplicationsView : public QWidget {
    Q_OBJECT

public:
    explicit ApplicationsView(FeatureHost& model, QWidget* parent = nullptr);
    ~ApplicationsView() override;

    QLineEdit* searchField() const { return m_search; }
    QCheckBox* groupSwitch() const { return m_group; }
    QTreeWidget* list() const { return m_list; }
    // The line shown in place of an empty list.
    QLabel* emptyNote() const { return m_empty; }
    ApplicationRowDelegate* rows() const { return m_rows; }
    // The row of the application at `path`, when shown (tests).
    QTreeWidgetItem* rowOf(const QString& path) const;
    // The row's context menu, not yet shown; null on a category row.
    QMenu* rowMenu(QTreeWidgetItem* item);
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
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildList();
    void fillRow(QTreeWidgetItem* item, const InstalledApplication& app) const;
    bool updateRowsInPlace(const std::vector<ApplicationGroup>& groups, bool searching);
    void updateSortHeaders();
    void arrangeSummary();
    void followSheet();
    const InstalledApplication* selected() const;
    const InstalledApplication* application(const QString& path) const;
    void run(const InstalledApplication& app, ApplicationRowAction action);
    void openRowMenu(QTreeWidgetItem* item, const QPoint& at);

    FeatureHost& m_model;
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
    QLabel* m_empty = nullptr;
    StorageButton* m_clearSearch = nullptr;
    QTreeWidget* m_list = nullptr;
    ApplicationRowDelegate* m_rows = nullptr;
    ApplicationRemovalSheet* m_sheet = nullptr;
    std::set<QString> m_collapsed;
    // The rows the list shows, by application, and how they were arranged.
    std::unordered_map<std::string, QTreeWidgetItem*> m_rowsByID;
    std::optional<bool> m_shownGrouped;
    bool m_shownSearching = false;
};

}  // namespace zizarer
