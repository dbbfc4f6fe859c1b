// SPDX-License-Identifier: MIT
// The ledger of the Projects page: one card per project, in the owner's
// order, built lazily as rows scroll into view.
#pragma once

#include <QListView>

#include <cstdint>
#include <optional>
#include <vector>

#include "diskcore/projects/ProjectPurgeRecord.h"

namespace zizarer {

// Interface thread. The records belong to the caller and must stay alive
// and unchanged until the next setRecords(); rows read them when painted.
// Screen readers see a list of the rows, each with its footprint bar
// (ProjectLedgerAccessible).
class ProjectLedgerView : public QListView {
    Q_OBJECT

public:
    explicit ProjectLedgerView(QWidget* parent = nullptr);

    // Shows `records` in `order` (positions into records) with `focused`
    // marked. The height follows the row count (118 points a row, at most
    // 420).
    void setRecords(const std::vector<diskcore::ProjectPurgeRecord>* records, const std::vector<size_t>* order,
                    std::optional<int64_t> focused);
    // The same records and order, published again in other storage: the
    // rows read them from now on and keep their scroll, current row and
    // focus mark.
    void followRecords(const std::vector<diskcore::ProjectPurgeRecord>* records, const std::vector<size_t>* order);
    // Marks the focused project without rebuilding the rows.
    void setFocused(std::optional<int64_t> focused);
    // The project id of row `row`, or none.
    std::optional<int64_t> projectAt(int row) const;
    // The row showing project `id`, or -1.
    int rowOf(int64_t id) const;
    int rowCount() const;
    // The footprint bar of row `row`: how full it is (0 to 1) and where it
    // is drawn, in the viewport's coordinates (empty outside the rows).
    double footprintFractionAt(int row) const;
    QRect footprintRect(int row) const;

signals:
    // The owner pressed (or chose with the keyboard) a project's row.
    void projectPressed(int64_t id);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    class Rows;
    class Card;
    Rows* m_rows = nullptr;
};

}  // namespace zizarer
