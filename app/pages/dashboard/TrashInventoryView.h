// SPDX-License-Identifier: MIT
// The Trash panel of the Quick Cleanup page: the size of the user's Trash
// on every local volume, and, expanded, what it holds, each item revealed
// in the file manager on request. Nothing here removes or restores.
#pragma once

#include <QSize>
#include <QWidget>
#include <optional>

#include "model/dashboard/TrashInventoryModel.h"
#include "pages/common/CoalescedRebuild.h"

class QLabel;
class QToolButton;
class QTableView;
class QVBoxLayout;

namespace zizarer {

class FeatureHost;
class StorageButton;
class TrashItemList;

// Owns its inventory. It measures when it is shown, when the application
// becomes active, when the excluded folders change and when a cleanup that
// moved items to the Trash ends; it cancels when hidden. A failure expands
// it. Interface thread.
class TrashInventoryView : public QWidget {
    Q_OBJECT
public:
    explicit TrashInventoryView(FeatureHost& model,
                                TrashInventoryModel::Measure measure = TrashInventoryModel::standardMeasure(),
                                QWidget* parent = nullptr);

    TrashInventoryModel& inventory() { return m_inventory; }
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    // Follows the inventory at once (tests and screenshots).
    void rebuildNow() { m_rebuild.now(); }

    QToolButton* toggle() const { return m_toggle; }
    QLabel* sizeLabel() const { return m_size; }
    StorageButton* refreshButton() const { return m_refreshButton; }
    StorageButton* cancelButton() const { return m_cancel; }
    StorageButton* revealButton() const { return m_reveal; }
    QTableView* list() const { return m_list; }
    // The texts of the body's state part, top to bottom (tests).
    QStringList stateTexts() const;

protected:
    // Measures the list's size cell again after a change of its font or
    // style.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void measure();
    void build();
    // Gives the rows the height of a line of text and the size column the
    // width of the widest size text, in the list's font and style (measured
    // once for them).
    void fitSizes();
    void revealSelected();

    FeatureHost& m_model;
    TrashInventoryModel m_inventory;
    bool m_expanded = false;
    QToolButton* m_toggle = nullptr;
    QLabel* m_size = nullptr;
    QWidget* m_body = nullptr;
    QWidget* m_loadingRow = nullptr;
    QVBoxLayout* m_state = nullptr;
    StorageButton* m_refreshButton = nullptr;
    StorageButton* m_cancel = nullptr;
    StorageButton* m_reveal = nullptr;
    // Shown once nothing could open the Trash or show an item in it.
    QWidget* m_unreachable = nullptr;
    QTableView* m_list = nullptr;
    TrashItemList* m_items = nullptr;
    std::optional<QSize> m_sizeCell;  // the largest size cell, once measured
    CoalescedRebuild m_rebuild;
};

}  // namespace zizarer
