// SPDX-License-Identifier: MIT
// The span of a long cleanup run whose checks share what does not depend on
// the item: the in-use checks' /proc walks and the safety check's snapshot.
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

}  // namespace diskcore
