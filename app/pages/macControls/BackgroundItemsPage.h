// SPDX-License-Identifier: MIT
// The Background Items page: one row per item another program starts, with
// its switch. When the screen shows a list longer than a step, its header
// comes with the first paint and its rows a step per turn after it, in
// room the page keeps for them from its first step on (so a step that adds
// rows below the view neither grows the page nor paints it again); a page whose
// items are still the same ones follows the model in place, touching only
// what changed (a new text asks the whole page for a new layout). While the
// model works or reads only its switches and Reload are disabled, never the
// page. Interface thread.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mactools/BackgroundItems.h"
#include "pages/common/SteppedPage.h"
#include "pages/macControls/MacControlsPages.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace zizarer::maccontrols {

class BackgroundItemsPage : public SteppedPage {
    Q_OBJECT
public:
    // Rows built per step when the page is built in steps.
    static constexpr std::size_t kRowsPerStep = 5;

    explicit BackgroundItemsPage(PageContext& context);
    ~BackgroundItemsPage() override;

    // Shows the model's values in the rows when its items are the same ones
    // (same ids in the same order, each row with the same parts); false when
    // the page has to be built again instead.
    bool follow();
    // Deletes the rows of the last `steps` steps built, for a page no
    // longer shown that is taken apart over several turns (deleting 500
    // rows at once holds the thread 50-120 ms). Returns whether rows are
    // left. Its steps still waiting are dropped first.
    bool shedRows(std::size_t steps);
    // Disables the switches and Reload (`locked`), or enables them again:
    // while the model works or reads, or while the screen is inert, nothing
    // here may start a change. A built page starts locked while the model
    // works or reads (`lockedBy`).
    void setLocked(bool locked);
    static bool lockedBy(const AppModel& model);

private:
    struct Row;
    void addRows(std::size_t begin, std::size_t end);
    void fitBeforeShowing(QWidget* block, std::size_t firstRow);
    void keepRoom(QWidget* block, std::size_t firstRow);
    void showItem(Row& row, const mactools::BackgroundItem& item);

    PageContext& m_context;
    bool m_mac = false;
    bool m_locked = false;
    QPushButton* m_reload = nullptr;
    QVBoxLayout* m_rows = nullptr;
    QWidget* m_room = nullptr;  // the height of the rows still to come, while steps are left
    bool m_roomSized = false;
    std::vector<mactools::BackgroundItem> m_items;  // what the rows show, built or not yet
    std::vector<std::unique_ptr<Row>> m_built;
    std::vector<std::pair<QWidget*, std::size_t>> m_blocks;  // each step's rows and its first row
};

}  // namespace zizarer::maccontrols
