// SPDX-License-Identifier: MIT
// The mounted volumes, listed off the interface thread for a widget.
#pragma once

#include <functional>
#include <vector>

#include "diskcore/volumes/MountedVolumeInfo.h"

class QObject;

namespace zizarer {

using VolumeLister = std::function<std::vector<diskcore::MountedVolumeInfo>()>;

// Runs `list` (the system inventory when empty) on one of sharedWorkers(),
// so a slow or dead mount never holds the interface thread (here when the
// system gives no thread for a worker), and
// hands its result to `deliver` on the interface thread by a queued call.
// Nothing is delivered when `receiver` has been destroyed by then; a `list`
// that throws delivers an empty list. Call on the interface thread.
void listVolumesOffThread(QObject* receiver, VolumeLister list,
                          std::function<void(std::vector<diskcore::MountedVolumeInfo>)> deliver);

}  // namespace zizarer
