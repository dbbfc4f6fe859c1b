// SPDX-License-Identifier: MIT
#include "model/schedule/ScanSchedulePolicy.h"

namespace zizarer {

// Chains the checks of one scheduler step as early returns, so a later check can dereference what
// an earlier one proved present, as the root comparison does with the folder path.
ScanSchedulePolicy::Decision ScanSchedulePolicy::decide(const Inputs& inputs, diskcore::Date now) {
    using Kind = Decision::Kind;
    if (!inputs.enabled) {
        return {Kind::nothing, {}};
    }
    if (!inputs.folderPath) {
        return {Kind::wait, kChooseFolder};
    }
    // A step exactly at the due time counts as due.
    if (!inputs.nextRun || now.secondsSinceReferenceDate < inputs.nextRun->secondsSinceReferenceDate) {
        return {Kind::nothing, {}};
    }
    if (inputs.blockReason) {
        return {Kind::wait, *inputs.blockReason};
    }
    if (inputs.currentRoot && *inputs.currentRoot != *inputs.folderPath) {
        return {Kind::wait, kFolderChanged};
    }
    return {Kind::start, {}};
}

}  // namespace zizarer
