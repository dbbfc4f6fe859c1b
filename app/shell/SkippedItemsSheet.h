// SPDX-License-Identifier: MIT
// The details behind the sidebar's "skipped · Details": why the scan's total
// is partial, and every place the scan recorded as not read, with its reason.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>

#include "diskcore/scan/ScanResult.h"

class QAbstractItemView;
class QPlainTextEdit;

namespace zizarer {

class ExplorerModel;
class StorageButton;

// The recorded places of one scan as rows of two columns, path and reason,
// in the order the scan recorded them. Display: the path with U+FFFD for
// every invalid UTF-8 sequence, and the reason; tool tip: the whole path;
// RawPathRole: the path's bytes as recorded (a QByteArray). Texts are made
// when a row is drawn, so a long list costs nothing up front. Holds the scan.
// Interface thread.
class SkippedPlacesModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Role { RawPathRole = Qt::UserRole + 1 };
    enum Column { PathColumn, ReasonColumn };

    explicit SkippedPlacesModel(diskcore::SharedScan scan, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The recorded bytes of row `row`'s path; empty outside the rows.
    std::string rawPath(int row) const;

private:
    diskcore::SharedScan m_scan;
};

// A window-modal sheet, deleted when closed: the scan's coverage explanation
// (with the storage accounting when there is one) as selectable text, then
// the list of recorded places. A place's raw path goes to the clipboard
// through the platform from "Copy Path" (the footer button, the row's
// context menu, or the copy key on the list), so a name that is not UTF-8
// is copied as it is on disk. "Copy Details" copies the text and the list
// as shown. Reads the model's scan when built; interface thread.
class SkippedItemsSheet : public QDialog {
    Q_OBJECT

public:
    explicit SkippedItemsSheet(ExplorerModel& model, QWidget* parent = nullptr);

    // The explanation as shown above the list.
    QString explanation() const;
    QAbstractItemView* list() const { return m_list; }
    SkippedPlacesModel* places() const { return m_places; }
    // Copies the raw path of the list's current row (nothing without one).
    void copyCurrentPath();

private:
    void showRowMenu(const QPoint& position);

    ExplorerModel& m_model;
    QPlainTextEdit* m_text = nullptr;
    SkippedPlacesModel* m_places = nullptr;
    QAbstractItemView* m_list = nullptr;
    StorageButton* m_copyPath = nullptr;
};

}  // namespace zizarer
