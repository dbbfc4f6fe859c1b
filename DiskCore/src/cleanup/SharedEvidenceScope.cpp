// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/SharedEvidenceScope.h"

#include <unistd.h>

#include <mutex>

namespace diskcore {
namespace {

// Keeps track of which process evidence and safety snapshot are current. SharedEvidenceScope
// installs a pair for the whole process under one mutex, while StagingEvidenceScope installs a
// pair for its own thread without a lock. Each scope saves the pair it replaces and puts it back
// when it ends. The current functions return shared pointers, so a caller can go on using an
// object after its scope has ended.
std::mutex& scopeMutex() {
    static std::mutex mutex;
    return mutex;
}

// Returns a reference to the shared slot itself, so callers must hold scopeMutex() while they read
// or replace it.
std::shared_ptr<SharedProcessUse>& newestEvidence() {
    static std::shared_ptr<SharedProcessUse> evidence;
    return evidence;
}

std::shared_ptr<const CleanupSafetySnapshot>& newestSafety() {
    static std::shared_ptr<const CleanupSafetySnapshot> safety;
    return safety;
}

// Each thread has its own slot. A scope opened on one thread is not seen on another, where the
// slot stays null until a scope is opened there.
std::shared_ptr<SharedProcessUse>& threadStaging() {
    thread_local std::shared_ptr<SharedProcessUse> evidence;
    return evidence;
}

std::shared_ptr<const CleanupSafetySnapshot>& threadStagingSafety() {
    thread_local std::shared_ptr<const CleanupSafetySnapshot> safety;
    return safety;
}

}  // namespace

SharedEvidenceScope::SharedEvidenceScope(double maximumAge)
    : m_evidence(std::make_shared<SharedProcessUse>(
          LinuxProcessTable::shared(), ::getuid(), SharedProcessUse::Options{maximumAge, nullptr})),
      m_safety(std::make_shared<const CleanupSafetySnapshot>()) {
    // Both slots change under one lock, so scopes made at the same time can't mix their pairs.
    std::lock_guard lock(scopeMutex());
    m_previous = newestEvidence();
    newestEvidence() = m_evidence;
    m_previousSafety = newestSafety();
    newestSafety() = m_safety;
}

SharedEvidenceScope::~SharedEvidenceScope() {
    std::lock_guard lock(scopeMutex());
    // The slot is restored only if it still holds this scope's object. A scope that ends while a
    // newer one is installed leaves the newer one in place.
    if (newestEvidence() == m_evidence) {
        newestEvidence() = m_previous;
    }
    if (newestSafety() == m_safety) {
        newestSafety() = m_previousSafety;
    }
}

std::shared_ptr<SharedProcessUse> SharedEvidenceScope::current() {
    std::lock_guard lock(scopeMutex());
    return newestEvidence();
}

std::shared_ptr<const CleanupSafetySnapshot> SharedEvidenceScope::currentSafety() {
    std::lock_guard lock(scopeMutex());
    return newestSafety();
}

StagingEvidenceScope::StagingEvidenceScope(std::shared_ptr<SharedProcessUse> evidence)
    : m_evidence(std::move(evidence)),
      m_previous(threadStaging()),
      m_safety(std::make_shared<const CleanupSafetySnapshot>()),
      m_previousSafety(threadStagingSafety()) {
    // The initialisers have already saved the old values, so the slots can be overwritten.
    threadStaging() = m_evidence;
    threadStagingSafety() = m_safety;
}

// Restores without a check, so scopes must end in reverse order and on the thread that opened
// them.
StagingEvidenceScope::~StagingEvidenceScope() {
    threadStaging() = m_previous;
    threadStagingSafety() = m_previousSafety;
}

std::shared_ptr<SharedProcessUse> StagingEvidenceScope::current() {
    return threadStaging();
}

std::shared_ptr<const CleanupSafetySnapshot> StagingEvidenceScope::currentSafety() {
    return threadStagingSafety();
}

// Built on the first call and shared by later ones, so its cached walk serves callers across
// threads.
std::shared_ptr<SharedProcessUse> StagingEvidenceScope::standard() {
    static const auto evidence = std::make_shared<SharedProcessUse>(
        LinuxProcessTable::shared(), ::getuid(),
        SharedProcessUse::Options{kMaximumAge, nullptr, [] { return SharedProcessUse::runningProcesses(); },
                                  true, [] { return SharedProcessUse::taskCounters(); }});
    return evidence;
}

}  // namespace diskcore
