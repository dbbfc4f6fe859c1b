// SPDX-License-Identifier: MIT
// The span of a long cleanup run whose checks share what does not depend on
// the item: the in-use checks' /proc walks and the safety check's snapshot;
// and the span of one staging check, whose in-use check shares a recent walk
// with the stagings just before it.
#pragma once

#include <memory>

#include "diskcore/cleanup/CleanupSafetySnapshot.h"
#include "diskcore/cleanup/SharedProcessUse.h"

namespace diskcore {

// While one is alive, CleanupActiveUse::systemSources() hands every check one
// SharedProcessUse over the real process table and the real user, so the
// item-by-item checks of a run walk /proc about once per maximum age instead
// of once per item; and CleanupSafety::validate compares every item with one
// CleanupSafetySnapshot taken when the scope began, instead of looking up the
// owner, the protected places and the mount table for every item. Scopes nest
// (the newest one counts until it ends).
// Create and end a scope on one thread; the checks that use it may run on any.
class SharedEvidenceScope {
public:
    // The age after which a check takes a new snapshot.
    static constexpr double kMaximumAge = 1.0;  // seconds

    explicit SharedEvidenceScope(double maximumAge = kMaximumAge);
    ~SharedEvidenceScope();
    SharedEvidenceScope(const SharedEvidenceScope&) = delete;
    SharedEvidenceScope& operator=(const SharedEvidenceScope&) = delete;

    // The evidence of the newest live scope; null when none is alive.
    static std::shared_ptr<SharedProcessUse> current();

    // The safety snapshot of the newest live scope; null when none is alive.
    static std::shared_ptr<const CleanupSafetySnapshot> currentSafety();

private:
    std::shared_ptr<SharedProcessUse> m_evidence;
    std::shared_ptr<SharedProcessUse> m_previous;
    std::shared_ptr<const CleanupSafetySnapshot> m_safety;
    std::shared_ptr<const CleanupSafetySnapshot> m_previousSafety;
};

// The span of one staging check (an item added to the cleanup list on its
// own). While one is alive on a thread, CleanupActiveUse::systemSources() on
// that thread hands the in-use check its evidence, unless a run's
// SharedEvidenceScope is alive (that one counts). The standard evidence is
// one SharedProcessUse kept for the whole program over the real table and the
// real user, whose walk of every process is reused for at most kMaximumAge:
// items added one after another, as fast as the owner clicks or a script
// stages them, share one walk of /proc instead of taking one each. Before
// each check the machine's process set (SharedProcessUse::runningProcesses)
// is read again; a process that is not in the set read before that walk is
// walked on its own (once), and one that ended no longer counts. A process
// that was already running and opens an item within that age after the walk
// is not seen at staging; a new process always is. Staging
// approves nothing for removal: the cleanup run's own check at the
// confirmation takes its own walks, after it began.
class StagingEvidenceScope {
public:
    // Long enough to span the clicks of one item after another (and a whole
    // scripted series, which takes well under a millisecond per item apart
    // from the walk), short enough that an item opened since by a process
    // that was running is seen by the next staging a moment later.
    static constexpr double kMaximumAge = 2.0;  // seconds

    explicit StagingEvidenceScope(std::shared_ptr<SharedProcessUse> evidence = standard());
    ~StagingEvidenceScope();
    StagingEvidenceScope(const StagingEvidenceScope&) = delete;
    StagingEvidenceScope& operator=(const StagingEvidenceScope&) = delete;

    // The evidence of the newest scope alive on this thread; null when none.
    static std::shared_ptr<SharedProcessUse> current();

    // The safety snapshot of the newest scope alive on this thread (null
    // when none): one per scope, made when it began, so that the safety
    // passes of one staging check (before and after its in-use check) look
    // up the owner, the protected places and the mount table once, as a
    // run's checks do for the run; each scope makes its own.
    static std::shared_ptr<const CleanupSafetySnapshot> currentSafety();

    // The program's staging evidence (made at the first call).
    static std::shared_ptr<SharedProcessUse> standard();

private:
    std::shared_ptr<SharedProcessUse> m_evidence;
    std::shared_ptr<SharedProcessUse> m_previous;
    std::shared_ptr<const CleanupSafetySnapshot> m_safety;
    std::shared_ptr<const CleanupSafetySnapshot> m_previousSafety;
};

}  // namespace diskcore
