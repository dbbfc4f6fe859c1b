// SPDX-License-Identifier: MIT
// The folder context the inspector shows for the selected folder: the
// folder's archetype assessment, made on the session's workers when the
// folder or its parent holds many children. A model of the insight module.
// Interface thread.
#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <optional>

#include "diskcore/insight/FolderArchetypes.h"
#include "model/BackgroundJobs.h"
#include "model/Loadable.h"

namespace zizarer {

class FeatureHost;

class FolderAssessmentModel : public QObject {
    Q_OBJECT

public:
    using Assessment = Loadable<std::optional<diskcore::FolderAssessment>>;

    // Below this many children of the folder and its parent together the
    // assessment is made at once (well under a millisecond); above it, on a
    // worker.
    static constexpr size_t kAssessedAtOnce = 20'000;

    // `host` must outlive the model.
    explicit FolderAssessmentModel(FeatureHost& host, QObject* parent = nullptr);

    // The assessment of node `id` of the loaded scan with the folder's
    // developer category, as FolderArchetypes::assess gives it (none for a
    // file, a link, an id outside the scan or without a scan). The last
    // folder asked is remembered: asking again for it starts nothing. A
    // large folder's is `loading` until its worker ends; changed() then.
    const Assessment& assessment(int64_t id);
    // The remembered assessment of `id` when it is there for the loaded scan
    // and the folder's current category; none otherwise.
    std::optional<std::optional<diskcore::FolderAssessment>> ready(int64_t id) const;

signals:
    void changed();

private:
    struct Key {
        const diskcore::ScanResult* address = nullptr;
        std::weak_ptr<const diskcore::ScanResult> scan;
        int64_t id = -1;
        std::optional<diskcore::DeveloperCategory> category;
    };
    bool remembers(int64_t id) const;

    FeatureHost& m_host;
    Key m_key;
    Assessment m_assessment;
    uint64_t m_generation = 0;
    JobHandle m_job;
};

}  // namespace zizarer
