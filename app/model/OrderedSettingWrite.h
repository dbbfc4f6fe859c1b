// SPDX-License-Identifier: MIT
// Writing a setting without holding the interface thread: the settings file
// is synced to disk on every write, which can take hundreds of milliseconds
// on a busy disk.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "diskcore/foundation/DefaultsStore.h"
#include "model/BackgroundJobs.h"

namespace zizarer {

// Writes `value` under `key` of `store` on one of `jobs`' workers. Writes of
// one key land in the order of the calls: a write that reaches the disk
// after a later one is dropped. A failed write is dropped (the in-memory
// value stands and the next change writes again). Call on the interface
// thread; `store` must outlive `jobs`' jobs.
void writeSettingInOrder(BackgroundJobs& jobs, diskcore::DefaultsStore& store, const std::string& key,
                         nlohmann::json value);

}  // namespace zizarer
