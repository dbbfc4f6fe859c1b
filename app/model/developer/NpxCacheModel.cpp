// SPDX-License-Identifier: MIT
#include "model/developer/NpxCacheModel.h"
#include "model/developer/DeveloperModule.h"

namespace zizarer {
namespace {

// A missing scan becomes an empty optional, so starts can be compared directly and two missing
// scans are equal.
std::optional<diskcore::Date> startOf(const diskcore::SharedScan& scan) {
    return scan ? std::optional<diskcore::Date>(scan->started) : std::nullopt;
}

}  // namespace

NpxCacheModel::NpxCacheModel(FeatureHost& host, std::string home) : m_host(host), m_home(std::move(home)) {}

NpxCacheModel::~NpxCacheModel() {
    // The load's publish and currency callbacks hold `this`, so the job is cancelled before the
    // members go away.
    m_task.cancel();
}

const std::vector<NpxCacheEntry>& NpxCacheModel::current() const {
    // Gives the returned reference something lasting to point at when there is nothing to show.
    static const std::vector<NpxCacheEntry> none;
    if (m_entries.loading || m_entries.value.scanStarted != startOf(m_host.scan())) {
        return none;
    }
    return m_entries.value.entries;
}

void NpxCacheModel::load() {
    m_task.cancel();
    // Raised before the scan is checked, so a load without a scan also makes an earlier result
    // stale.
    const uint64_t generation = ++m_generation;
    const diskcore::SharedScan scan = m_host.scan();
    Loadable<NpxCacheEntries> next;
    if (scan) {
        next.begin();
    }
    publishFeatureValue(m_host, *this, m_entries, std::move(next), &NpxCacheModel::entriesChanged);
    if (!scan) {
        return;
    }
    // Works on its own hold of the scan and a copy of the home, not on the model, so setHome()
    // during a load affects the next one.
    auto work = [scan, home = m_home](const diskcore::CancellationToken& token) {
        NpxCacheEntries read{diskcore::NpxCacheReview::entries(*scan, home), scan->started};
        for (auto& entry : read.entries) {
            // Stands outside the try, so a cancellation ends the whole read and is not taken for
            // unreadable metadata of one entry.
            token.throwIfCancelled();
            try {
                entry.packageSummary = diskcore::NpxCacheReview::packageSummary(scan->path(entry.id));
            } catch (const std::exception&) {
                entry.packageSummary.reset();  // shown as "Package metadata unavailable"
            }
        }
        return read;
    };
    auto publish = [this](JobOutcome<NpxCacheEntries>& outcome) {
        Loadable<NpxCacheEntries> next;
        if (outcome.value) {
            next.succeed(std::move(*outcome.value));
        } else {
            next.fail(lcDeveloper, outcome.errorMessage());
        }
        publishFeatureValue(m_host, *this, m_entries, std::move(next), &NpxCacheModel::entriesChanged);
    };
    // Current while no newer load started and the same scan is loaded.
    auto isCurrent = [this, generation, started = scan->started] {
        // The generation rules out a result overtaken by a newer load; the start time rules out
        // one whose scan was replaced without a new load.
        return generation == m_generation && startOf(m_host.scan()) == std::optional<diskcore::Date>(started);
    };
    m_task = m_host.jobs().run(std::move(work), std::move(publish), std::move(isCurrent));
}

void NpxCacheModel::stage(int64_t id) {
    // current() is empty once another scan is loaded, so an id left from the old scan is ignored
    // and cannot stage an unrelated node.
    const auto& entries = current();
    const bool listed = std::any_of(entries.begin(), entries.end(), [id](const NpxCacheEntry& e) { return e.id == id; });
    if (listed) {
        m_host.stageNode(id);
    }
}

}  // namespace zizarer
