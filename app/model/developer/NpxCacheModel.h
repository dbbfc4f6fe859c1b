// SPDX-License-Identifier: MIT
// The npx cache entries of the loaded scan, each with a one-line summary of
// its packages, read on the model's workers.
#pragma once

#include <QObject>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/developer/NpxCacheReview.h"
#include "model/BackgroundJobs.h"
#include "model/FeatureHost.h"
#include "model/Loadable.h"

namespace zizarer {

using diskcore::NpxCacheEntry;

struct NpxCacheEntries {
    std::vector<NpxCacheEntry> entries;  // oldest first
    // The start of the scan the entries were read from (its identity).
    std::optional<diskcore::Date> scanStarted;

    bool operator==(const NpxCacheEntries&) const = default;
};

// Made by the developer module for each session, reaching it through
// FeatureHost. Interface thread only.
class NpxCacheModel : public QObject {
    Q_OBJECT

public:
    // `host` must outlive the model; `home` is the folder whose
    // ".npm/_npx" the entries come from.
    NpxCacheModel(FeatureHost& host, std::string home);
    ~NpxCacheModel() override;

    const Loadable<NpxCacheEntries>& entries() const { return m_entries; }
    // The entries when they were read from the scan loaded now (two missing
    // scans count as the same), otherwise none: an older scan's node ids
    // name other items.
    const std::vector<NpxCacheEntry>& current() const;

    // Empties the entries at once and reads them again for the loaded scan
    // (nothing without one). A load still running is cancelled and its
    // result dropped; a result that arrives after the scan changed is
    // dropped too.
    void load();

    // Reads the npx cache of `home` from now on (the screenshot run's
    // fixture home).
    void setHome(std::string home) { m_home = std::move(home); }

    // Stages entry `id` of the loaded scan through the owner's checks, only
    // while the entries belong to that scan.
    void stage(int64_t id);

signals:
    void entriesChanged();

private:
    FeatureHost& m_host;
    std::string m_home;
    Loadable<NpxCacheEntries> m_entries;
    JobHandle m_task;
    uint64_t m_generation = 0;
};

}  // namespace zizarer
