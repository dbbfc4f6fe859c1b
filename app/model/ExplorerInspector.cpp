// SPDX-License-Identifier: MIT
// The inspector's operation on Chrome's signing-copy store: every copy in the
// store goes through the cleanup check in turn; those that pass are staged,
// the others are kept and counted. Nothing is moved here.
#include "diskcore/cleanup/ChromeSigningClones.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"

namespace zizarer {

// One review of a store's copies.
struct ExplorerModel::SigningCopyRun {
    std::vector<int64_t> copies;
    size_t position = 0;
    int64_t staged = 0;
    int64_t kept = 0;
    std::optional<std::string> firstFailure;
    diskcore::SharedScan scan;
    QUuid version;  // the scan version the run started on
    diskcore::CancellationToken token;
};

namespace {

std::string cancelledLine(int64_t staged) {
    return "Signing-copy review cancelled · " + std::to_string(staged) + " staged · Nothing moved";
}

}  // namespace

void ExplorerModel::stageChromeSigningCopies(int64_t storeID) {
    if (!m_scan || !m_work.allows(WorkRequest::stageCleanup) || storeID < 0 ||
        storeID >= static_cast<int64_t>(m_scan->nodes.size()) ||
        diskcore::ChromeSigningClones::location(m_scan->path(storeID)) !=
            diskcore::ChromeSigningClones::Location::store) {
        return;
    }
    // The store lies in macOS's per-user temporary area, so a Linux scan
    // never holds one; a tree in its layout is still reviewed whole.
    auto run = std::make_shared<SigningCopyRun>();
    run->copies = diskcore::ChromeSigningClones::copyIDs(*m_scan, storeID);
    run->scan = m_scan;
    run->version = m_scanVersion;
    m_busyWork = m_work.begin(WorkKind::cleanupCheck, "Reviewing Chrome signing copies",
                              [token = run->token] { token.cancel(); });
    setProgress("Reviewing Chrome signing copies…");
    // The first copy is checked from the event loop, as every later one.
    m_task = m_jobs.run([](const diskcore::CancellationToken&) { return true; },
                        [this, run](const JobOutcome<bool>&) { signingCopyNext(run); }, {}, run->token);
}

void ExplorerModel::signingCopyNext(std::shared_ptr<SigningCopyRun> run) {
    while (run->position < run->copies.size()) {
        if (run->token.isCancelled()) {
            setProgress(cancelledLine(run->staged));
            m_busyWork.finish();
            return;
        }
        if (m_scanVersion != run->version) {
            m_busyWork.finish();  // another scan was loaded: the status line stays
            return;
        }
        const int64_t id = run->copies[run->position];
        if (hasAncestor(id, m_staged)) {
            ++run->position;  // staged itself or inside a staged folder
            continue;
        }
        auto preflight = m_services->preflight;
        auto excluded = m_excludedFolders;
        auto home = m_services->home;
        auto scan = run->scan;
        // A signing copy is never treated as regenerable, and a copy that
        // cannot be checked completely is kept rather than asked about.
        auto work = [=](const diskcore::CancellationToken& token) {
            preflight({id}, *scan, {}, excluded, {}, home, token);
            return true;
        };
        m_task = m_jobs.run(std::move(work),
                            [this, run](const JobOutcome<bool>& outcome) { takeSigningCopyCheck(run, outcome); }, {},
                            run->token);
        return;
    }
    setProgress(std::to_string(run->staged) + " signing copies staged · " + std::to_string(run->kept) +
                " kept · Nothing moved");
    if (run->staged > 0) {
        openStorage(StorageSection::cleanup);
    }
    if (run->firstFailure) {
        setMessage("Kept " + std::to_string(run->kept) + " signing copies. " + *run->firstFailure);
    } else if (run->copies.empty()) {
        setMessage(std::string("No signing copies were found in this scan. Rescan the folder to refresh it."));
    }
    m_busyWork.finish();
}

void ExplorerModel::takeSigningCopyCheck(const std::shared_ptr<SigningCopyRun>& run, const JobOutcome<bool>& outcome) {
    if (outcome.cancelled || run->token.isCancelled()) {
        setProgress(cancelledLine(run->staged));
        m_busyWork.finish();
        return;
    }
    const int64_t id = run->copies[run->position++];
    if (outcome.error) {
        ++run->kept;
        if (!run->firstFailure) {
            run->firstFailure = describe(outcome.error);
        }
        signingCopyNext(run);
        return;
    }
    if (m_scanVersion != run->version) {
        m_busyWork.finish();
        return;
    }
    // The copy replaces anything staged inside it (a framework folder staged
    // by hand, say).
    const auto& scan = *run->scan;
    const std::string prefix = scan.path(id) + "/";
    std::vector<int64_t> inside;
    for (int64_t other : m_staged) {
        if (other >= 0 && other < static_cast<int64_t>(scan.nodes.size()) && scan.path(other).starts_with(prefix)) {
            inside.push_back(other);
        }
    }
    for (int64_t other : inside) {
        unstage(other);
    }
    addStaged(id);
    ++run->staged;
    signingCopyNext(run);
}

}  // namespace zizarer
