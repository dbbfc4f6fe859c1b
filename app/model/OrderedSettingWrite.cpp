// SPDX-License-Identifier: MIT
#include "model/OrderedSettingWrite.h"

#include <map>
#include <memory>
#include <mutex>

namespace zizarer {

namespace {

struct WriteOrder {
    std::mutex mutex;
    std::map<std::string, uint64_t> issued;   // interface thread only
    std::map<std::string, uint64_t> written;  // under `mutex`
};

WriteOrder& order() {
    static WriteOrder shared;
    return shared;
}

}  // namespace

void writeSettingInOrder(BackgroundJobs& jobs, diskcore::DefaultsStore& store, const std::string& key,
                         nlohmann::json value) {
    // Numbered on the calling thread, before the job is queued, so numbers follow the order of
    // calls. They start at 1, above the 0 of a key not yet written.
    const uint64_t sequence = ++order().issued[key];
    // The store is captured by reference and must outlive the job.
    jobs.detach([&store, key, value = std::move(value), sequence](const diskcore::CancellationToken&) {
        auto& shared = order();
        // Held through the store call, so no other write can slip in between check and set. If
        // write 2 runs first, write 1 later finds 1 <= 2 and returns.
        std::lock_guard<std::mutex> lock(shared.mutex);
        uint64_t& written = shared.written[key];
        if (sequence <= written) {
            return;
        }
        written = sequence;
        try {
            store.set(key, value);
        } catch (const diskcore::EngineError&) {
        }
    });
}

}  // namespace zizarer
