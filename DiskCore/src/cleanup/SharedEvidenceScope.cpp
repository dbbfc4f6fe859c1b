// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/SharedEvidenceScope.h"

#include <unistd.h>

#include <mutex>

namespace diskcore {
namespace {

std::mutex& scopeMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<SharedProcessUse>& newestEvidence() {
    static std::shared_ptr<SharedProcessUse> evidence;
    return evidence;
}

}  // namespace

SharedEvidenceScope::SharedEvidenceScope(double maximumAge)
    : m_evidence(std::make_shared<SharedProcessUse>(
          LinuxProcessTable::shared(), ::getuid(),
          SharedProcessUse::Options{maximumAge, nullptr})) {
    std::lock_guard lock(scopeMutex());
    m_previous = newestEvidence();
    newestEvidence() = m_evidence;
}

SharedEvidenceScope::~SharedEvidenceScope() {
    std::lock_guard lock(scopeMutex());
    if (newestEvidence() == m_evidence) {
        newestEvidence() = m_previous;
    }
}

std::shared_ptr<SharedProcessUse> SharedEvidenceScope::current() {
    std::lock_guard lock(scopeMutex());
    return newestEvidence();
}

}  // namespace diskcore
