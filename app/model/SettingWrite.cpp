// SPDX-License-Identifier: MIT
#include "model/SettingWrite.h"

#include <map>
#include <memory>
#include <mutex>

#include "model/AppLog.h"

namespace zizarer {

namespace {

// Saves settings without letting a failed write escape, and keeps delayed changes of one key in
// the order they were requested. Each change takes a number from issued when it is created and
// compares it with written when it runs, so a late older change is dropped.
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

bool writeSetting(diskcore::DefaultsStore& store, std::string_view key, nlohmann::json value) {
    try {
        store.set(key, std::move(value));
        return true;
    } catch (const std::exception&) {
        logFailure(lcSettings, "Could not save the setting \"" + std::string(key) + "\" to " + store.path());
        return false;
    }
}

bool removeSetting(diskcore::DefaultsStore& store, std::string_view key) {
    try {
        store.remove(key);
        return true;
    } catch (const std::exception&) {
        logFailure(lcSettings, "Could not remove the setting \"" + std::string(key) + "\" from " + store.path());
        return false;
    }
}

std::function<void()> orderedSettingChange(diskcore::DefaultsStore& store, const std::string& key,
                                           std::optional<nlohmann::json> value) {
    // Counting starts at 1 while written starts at 0, so a key's first change passes. If change 2
    // runs before change 1, written is 2 and change 1 returns without touching the store.
    const uint64_t sequence = ++order().issued[key];
    return [&store, key, value = std::move(value), sequence] {
        auto& shared = order();
        // Held through the write itself; otherwise an older change could pass the check and still
        // land after a newer one.
        std::lock_guard<std::mutex> lock(shared.mutex);
        uint64_t& written = shared.written[key];
        if (sequence <= written) {
            return;
        }
        written = sequence;
        if (value) {
            writeSetting(store, key, *value);
        } else {
            removeSetting(store, key);
        }
    };
}

void writeSettingInOrder(BackgroundJobs& jobs, diskcore::DefaultsStore& store, const std::string& key,
                         nlohmann::json value) {
    // The number is taken while the capture is built, on the calling thread, so the order does not
    // depend on which worker starts first.
    jobs.detach([change = orderedSettingChange(store, key, std::move(value))](const diskcore::CancellationToken&) {
        change();
    });
}

}  // namespace zizarer
