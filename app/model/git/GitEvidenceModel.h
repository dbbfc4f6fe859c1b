// SPDX-License-Identifier: MIT
// The local git evidence of the checkout the storage inspector shows: three
// counts, loaded on a worker for one folder at a time.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "diskcore/git/GitCheckoutProbe.h"

namespace zizarer {

class BackgroundJobs;

// Interface thread only. Loads run on `jobs` (the explorer model's, which
// waits for them when it goes); each load carries a generation and only the
// newest one publishes, so a slow answer for a folder shown earlier never
// replaces the current folder's counts. A load cannot be stopped: git ends
// within its own limits and a stale answer is dropped.
class GitEvidenceModel : public QObject {
    Q_OBJECT

public:
    // Blocks for as long as git runs; called on a worker.
    using Loader = std::function<diskcore::GitCheckoutEvidence(const std::string& folder)>;

    // `loader` empty: GitCheckoutProbe::collect with the product's runner.
    explicit GitEvidenceModel(BackgroundJobs& jobs, Loader loader = {}, QObject* parent = nullptr);

    // Shows `folder`: when it is not the folder shown already, forgets the
    // counts (loading) and starts a load. The same folder again changes
    // nothing.
    void show(const std::string& folder);
    // Forgets the folder and drops any load that still runs.
    void clear();

    const std::string& folder() const { return m_folder; }
    // None while loading.
    const std::optional<diskcore::GitCheckoutEvidence>& evidence() const { return m_evidence; }
    bool isLoading() const { return !m_folder.empty() && !m_evidence; }
    uint64_t generation() const { return m_generation; }

signals:
    void changed();

private:
    BackgroundJobs& m_jobs;
    Loader m_loader;
    std::string m_folder;
    std::optional<diskcore::GitCheckoutEvidence> m_evidence;
    uint64_t m_generation = 0;
};

}  // namespace zizarer
