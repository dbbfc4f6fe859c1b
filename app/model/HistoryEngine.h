// SPDX-License-Identifier: MIT
// The engine's scan history store and the Trash, under the names the model
// uses.
#pragma once

#include "diskcore/history/SavedScanSnapshot.h"
#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "diskcore/history/Uuid.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "diskcore/trash/TrashMover.h"

namespace zizarer {

using diskcore::FreedesktopTrash;
using diskcore::SavedScanSnapshot;
using diskcore::ScanTreeArchive;
using diskcore::SnapshotHistoryListing;
using diskcore::SnapshotHistoryStore;
using diskcore::TrashMover;
using diskcore::Uuid;

}  // namespace zizarer
