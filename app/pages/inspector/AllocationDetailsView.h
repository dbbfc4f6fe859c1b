// SPDX-License-Identifier: MIT
// How much of an item's allocation is its own, and whether its files share
// storage.
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "diskcore/analysis/StorageAllocationIndex.h"
#include "diskcore/scan/DiskNode.h"

namespace zizarer {

// The texts of the view for one summary (none without an allocation index).
struct AllocationDetailsTexts {
    std::string value;                       // the exclusive size, or "Unknown"
    std::optional<std::string> sharedLabel;  // "<n> file entries share storage"
    std::optional<std::string> sharedNote;   // follows the label
    std::optional<std::string> rescanNote;   // no index or no exclusive size
    std::string closing;
    // Pure; any thread.
    static AllocationDetailsTexts make(const std::optional<diskcore::StorageAllocationSummary>& summary);
};

// "Exclusive allocation" with its value, the shared-files note or the rescan
// note, and the closing sentence; caption font, secondary colour (the shared
// label in mint). Built from the scan's allocation index (none while it is
// derived) once; the owner rebuilds it when the index changes. Interface
// thread.
class AllocationDetailsView : public QWidget {
    Q_OBJECT

public:
    AllocationDetailsView(const diskcore::StorageAllocationIndex* index, const diskcore::DiskNode& node,
                          QWidget* parent = nullptr);
    const AllocationDetailsTexts& texts() const { return m_texts; }

private:
    AllocationDetailsTexts m_texts;
};

}  // namespace zizarer
