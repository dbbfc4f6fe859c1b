// SPDX-License-Identifier: MIT
// The Background Items page: one row per item another program starts, with
// its switch. When the screen shows a long list, its first rows come with
// the first paint and the rest a step per turn after it; a page whose
// items are still the same ones follows the model in place. Interface
// thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "mactools/BackgroundItems.h"
#include "pages/common/SteppedPage.h"
#include "pages/macControls/MacControlsPages.h"

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace zizarer::maccontrols {

class BackgroundItemsPage : public SteppedPage {
    Q_OBJECT
public:
    // Rows built per step when the page is built in steps.
    static constexpr std::size_t kRowsPerStep = 20;

    explicit BackgroundItemsPage(PageContext& context);
    ~BackgroundItemsPage() override;

    // Shows the model's values in the rows when its items are the same ones
    // (same ids in the same order, each row with the same parts); false when
    // the page has to be built again instead.
    bool follow();

private:
    struct Row;
    void addRows(std::size_t begin, std::size_t end);
    void showItem(Row& row, const mactools::BackgroundItem& item);

    PageContext& m_context;
    bool m_mac = false;
    QVBoxLayout* m_rows = nullptr;
    std::vector<mactools::BackgroundItem> m_items;  // what the rows show, built or not yet
    std::vector<std::unique_ptr<Row>> m_built;
};

}  // namespace zizarer::maccontrols
