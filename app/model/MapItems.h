// SPDX-License-Identifier: MIT
// The storage map's items of a folder as values a worker can compute: the
// weight of the chosen measure holding what it reads, and the children
// heaviest first.
#pragma once

#include <functional>
#include <vector>

#include "diskcore/scan/ScanResult.h"

namespace zizarer {

class ExplorerModel;

using MapWeight = std::function<int64_t(const diskcore::DiskNode&)>;

// ExplorerModel::mapWeight() as a value that holds the measure, the byte
// choice and the map index, so a worker may call it while the model moves
// on. Interface thread (it reads the model once).
MapWeight mapWeightOf(const ExplorerModel& model);

// The children of `focus` in `scan`, heaviest first under `weight`, ties in
// child order (ExplorerModel::mapItems() for the model's own state); empty
// for an id outside the scan. Any thread that may read the scan.
std::vector<diskcore::DiskNode> mapItemsOf(const diskcore::ScanResult& scan, int64_t focus, const MapWeight& weight);

}  // namespace zizarer
