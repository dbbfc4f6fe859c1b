// SPDX-License-Identifier: MIT
// Writing the owner's settings: every write goes through here, so that a
// settings file that cannot be written is logged ("zizarer.settings") instead
// of ending the program or passing unseen. The value a control shows stays in
// effect for the session, and the next change writes again.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "diskcore/foundation/DefaultsStore.h"
#include "model/BackgroundJobs.h"

namespace zizarer {

// Stores `value` under `key` of `store` on this thread; false, with the
// reason logged, when the file could not be written. Never throws. Any thread.
bool writeSetting(diskcore::DefaultsStore& store, std::string_view key, nlohmann::json value);
// Removes `key` the same way.
bool removeSetting(diskcore::DefaultsStore& store, std::string_view key);

// Writes `value` under `key` of `store` on one of `jobs`' workers. Writes of
// one key land in the order of the calls: a write that reaches the disk
// after a later one is dropped. A failed write is logged (the in-memory
// value stands and the next change writes again). Call on the interface
// thread; `store` must outlive `jobs`' jobs.
void writeSettingInOrder(BackgroundJobs& jobs, diskcore::DefaultsStore& store, const std::string& key,
                         nlohmann::json value);

// A change of `key` of `store` (a write of `value`, or the key's removal
// when there is none) in the order of the calls that took it, made by
// calling the returned function on any thread: a change made after a later
// one is dropped, as with writeSettingInOrder (whose writes share this
// order). Take it on the interface thread; `store` must outlive the call.
std::function<void()> orderedSettingChange(diskcore::DefaultsStore& store, const std::string& key,
                                           std::optional<nlohmann::json> value);

}  // namespace zizarer
