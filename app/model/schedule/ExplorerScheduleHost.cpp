// SPDX-License-Identifier: MIT
#include "model/schedule/ExplorerScheduleHost.h"

#include "diskcore/scan/FolderExclusions.h"
#include "model/FeatureHost.h"

namespace zizarer {

namespace {

// Adapts the explorer model to what the scheduler needs, copying its scan and candidate into the
// host's own types. The weak pointer is checked before the explorer is used, so a destroyed one is
// never touched, and exists() tells it apart from one that is merely not busy. The idle factory
// lives in one function-local static shared by setIdleFactory() and makeIdleReading(), built on
// first use.
ExplorerScheduleHost::IdleFactory& idleFactory() {
    static ExplorerScheduleHost::IdleFactory factory;
    return factory;
}

// The answer of a system without an idle reading.
class UnknownIdle final : public IdleReading {
public:
    std::optional<double> secondsSinceInput() override { return std::nullopt; }
    bool isAvailable() const override { return false; }
};

}  // namespace

ExplorerScheduleHost::ExplorerScheduleHost(FeatureHost* explorer) : m_explorer(explorer) {}

bool ExplorerScheduleHost::exists() const { return !m_explorer.isNull(); }

std::optional<ScanScheduleHost::Scan> ExplorerScheduleHost::scan() const {
    if (!m_explorer || !m_explorer->scan()) {
        return std::nullopt;
    }
    const auto& scan = *m_explorer->scan();
    return Scan{scan.rootPath, scan.started, static_cast<int64_t>(scan.nodes.size()), scan.skipped};
}

bool ExplorerScheduleHost::busy() const { return m_explorer && m_explorer->busy(); }
bool ExplorerScheduleHost::isScanning() const { return m_explorer && m_explorer->isScanning(); }

std::optional<std::string> ExplorerScheduleHost::message() const {
    return m_explorer ? m_explorer->message() : std::nullopt;
}

std::optional<std::string> ExplorerScheduleHost::blockReason() {
    // A missing explorer still yields a reason, since no value would mean that nothing blocks a
    // scan.
    return m_explorer ? m_explorer->scanScheduleBlockReason() : std::optional<std::string>("");
}

std::optional<ScanScheduleHost::Candidate> ExplorerScheduleHost::candidate() const {
    if (!m_explorer) {
        return std::nullopt;
    }
    auto candidate = m_explorer->scanScheduleCandidate();
    if (!candidate) {
        return std::nullopt;
    }
    return Candidate{candidate->path, candidate->allowProtectedFolder};
}

bool ExplorerScheduleHost::beginScheduledScan(const std::string& path, bool allowProtectedFolder) {
    if (!m_explorer || m_explorer->scanScheduleBlockReason()) {
        return false;
    }
    // Exclusions are read at the start of each scan, so a folder excluded after its approval is
    // held back.
    diskcore::FolderExclusions exclusions(m_explorer->excludedFolders(), true);
    if (exclusions.contains(path)) {
        return false;
    }
    m_explorer->start(path, std::nullopt, allowProtectedFolder, false, true);
    // The answer comes from the explorer's state after start(), not from having called it.
    return m_explorer->isScanning();
}

void ExplorerScheduleHost::setIdleFactory(IdleFactory factory) { idleFactory() = std::move(factory); }

std::shared_ptr<IdleReading> ExplorerScheduleHost::makeIdleReading() {
    // An unset std::function throws when called, so it is tested first.
    if (idleFactory()) {
        return idleFactory()();
    }
    return std::make_shared<UnknownIdle>();
}

}  // namespace zizarer
