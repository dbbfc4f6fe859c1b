// SPDX-License-Identifier: MIT
// The comparison panel of a saved scan: the earlier scan, quick ranges, a
// path filter and the changed paths.
#pragma once

#include <QStringList>
#include <QWidget>
#include <vector>

#include "model/snapshots/ScanComparisonModel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace zizarer {

class ListPagination;
class StorageButton;

// Shows its own ScanComparisonModel (owned); reads the explorer's saved
// scans for the choices. Interface thread.
class ScanComparisonView : public QWidget {
    Q_OBJECT

public:
    ScanComparisonView(FeatureHost& explorer, const SavedScanSnapshot& snapshot, QWidget* parent = nullptr);

    ScanComparisonModel& comparison() { return *m_comparison; }
    // The parts, for tests and tools.
    QComboBox* picker() const { return m_picker; }
    QLineEdit* filter() const { return m_filter; }
    QLabel* message() const { return m_message; }
    QLabel* totals() const { return m_totals; }
    QLabel* netTotals() const { return m_net; }
    QLabel* hint() const { return m_hint; }
    // The rows on the current page, those the panel shows (none while a
    // run has no result): "kind|path|size".
    QStringList rowTexts() const;

    // "+" and the size for a gain, the formatter's text otherwise.
    static QString signedSize(int64_t bytes);

private:
    // One row of the change list: its kind, path and size change.
    struct RowView {
        QWidget* row = nullptr;
        QLabel* kind = nullptr;
        QLabel* path = nullptr;
        QLabel* size = nullptr;
    };

    void refresh();
    void refreshChoices();
    // While a comparison runs, one event-loop turn after its loading state
    // shows: makes a page's rows and the number formats, the work of the
    // first result's publication that does not depend on the result.
    void prepare();
    void addRow();

    FeatureHost& m_explorer;
    ScanComparisonModel* m_comparison = nullptr;
    QLabel* m_hint = nullptr;
    QWidget* m_controls = nullptr;
    QComboBox* m_picker = nullptr;
    std::vector<StorageButton*> m_ranges;
    QLineEdit* m_filter = nullptr;
    QWidget* m_loadingRow = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_resultBox = nullptr;
    QLabel* m_totals = nullptr;
    QLabel* m_net = nullptr;
    QLabel* m_partial = nullptr;
    QLabel* m_truncated = nullptr;
    QWidget* m_rows = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    std::vector<RowView> m_rowViews;  // the rows past a page's end are hidden
    QStringList m_choiceIDs;          // the picker's items' data, as last built
    ListPagination* m_pager = nullptr;
    bool m_updatingPicker = false;
    bool m_preparing = false;  // prepare() is queued
};

}  // namespace zizarer
