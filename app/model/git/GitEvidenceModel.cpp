// SPDX-License-Identifier: MIT
#include "model/git/GitEvidenceModel.h"

#include <QPointer>

#include "model/BackgroundJobs.h"

namespace zizarer {

// Keeps the git counts of one folder and fetches them through a background job. Showing another
// folder clears the counts, raises the generation and signals the change before the job starts;
// the result then signals a second time. An outcome counts only while its generation is still the
// newest.
GitEvidenceModel::GitEvidenceModel(BackgroundJobs& jobs, Loader loader, QObject* parent)
    : QObject(parent), m_jobs(jobs), m_loader(std::move(loader)) {
    if (!m_loader) {
        m_loader = [](const std::string& folder) { return diskcore::GitCheckoutProbe::collect(folder); };
    }
}

void GitEvidenceModel::show(const std::string& folder) {
    if (folder == m_folder) {
        return;
    }
    m_folder = folder;
    m_evidence.reset();
    const uint64_t generation = ++m_generation;
    emit changed();
    // The generation has already moved on, so clear() also makes a running load stale.
    if (folder.empty()) {
        return;
    }
    QPointer<GitEvidenceModel> self(this);
    auto isCurrent = [self, generation] { return self && self->m_generation == generation; };
    m_jobs.run([loader = m_loader, folder](const diskcore::CancellationToken&) { return loader(folder); },
               [self](JobOutcome<diskcore::GitCheckoutEvidence>& outcome) {
                   // A failed loader is a checkout git did not answer for.
                   self->m_evidence = outcome.value.value_or(diskcore::GitCheckoutEvidence{});
                   emit self->changed();
               },
               std::move(isCurrent));
}

void GitEvidenceModel::clear() {
    show(std::string());
}

}  // namespace zizarer
