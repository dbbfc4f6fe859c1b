// SPDX-License-Identifier: MIT
#include "model/projects/ProjectPurgePageState.h"

#include <QString>

#include <algorithm>
#include <charconv>

#include "diskcore/projects/ProjectPurgeReview.h"
#include "model/LocaleFormat.h"

namespace zizarer {

namespace {

// A double in its shortest form that reads back to the same value, with a
// fraction or exponent always present ("0.0", "1712345678.5").
std::string shortestDouble(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace

void ProjectPurgeSelectionState::set(int64_t id, bool selected,
                                     const std::vector<diskcore::ProjectPurgeRecord>& records) {
    if (selected && !diskcore::ProjectPurgeReview::stageableSelection({id}, records).empty()) {
        artifactIDs.insert(id);
    } else {
        artifactIDs.erase(id);
    }
}

std::vector<int64_t> ProjectPurgeSelectionState::stageable(
    const std::vector<diskcore::ProjectPurgeRecord>& records) const {
    return diskcore::ProjectPurgeReview::stageableSelection(artifactIDs, records);
}

ProjectPurgeRecoveryPlanState::ProjectPurgeRecoveryPlanState(int64_t artifactID, std::optional<std::string> existingPlan)
    : m_artifactID(artifactID), m_existingPlan(std::move(existingPlan)), m_text(m_existingPlan.value_or("")) {}

ProjectPurgeRecoveryPlanState ProjectPurgeRecoveryPlanState::forArtifact(const diskcore::ProjectPurgeArtifact& artifact) {
    return ProjectPurgeRecoveryPlanState(artifact.finding.id, artifact.userReviewedRecoveryPlan);
}

void ProjectPurgeRecoveryPlanState::setText(std::string text) {
    m_text = std::move(text);
    m_ownerReviewed = false;
}

std::string ProjectPurgeRecoveryPlanState::trimmedText() const {
    return QString::fromStdString(m_text).trimmed().toStdString();
}

bool ProjectPurgeRecoveryPlanState::canSave() const {
    return m_ownerReviewed && !trimmedText().empty();
}

std::string projectReviewIdentity(const diskcore::ScanResult* scan,
                                  const std::vector<diskcore::ProjectPurgeRecord>& records) {
    std::string key;
    key.reserve(64 + records.size() * 48);
    key += scan ? scan->rootPath : std::string();
    key += '|';
    key += shortestDouble(scan ? scan->started.unixSeconds() : 0.0);
    key += '|';
    bool firstRecord = true;
    for (const auto& record : records) {
        if (!firstRecord) {
            key += '|';
        }
        firstRecord = false;
        key += std::to_string(record.project.id);
        key += ':';
        key += shortestDouble(record.newestModified ? record.newestModified->unixSeconds() : 0.0);
        key += ':';
        bool firstArtifact = true;
        for (const auto& artifact : record.artifacts) {
            if (!firstArtifact) {
                key += ';';
            }
            firstArtifact = false;
            key += std::to_string(artifact.finding.id);
            key += ':';
            key += std::to_string(artifact.finding.allocatedBytes);
            key += ':';
            key += artifact.rebuildabilityEvidence.value_or("");
            key += ':';
            key += artifact.userReviewedRecoveryPlan.value_or("");
            key += ':';
            for (auto protection : artifact.protections) {
                key += diskcore::message(protection);
            }
        }
    }
    return key;
}

std::vector<size_t> ledgerOrder(const std::vector<diskcore::ProjectPurgeRecord>& records, ProjectPurgeSort sort) {
    return diskcore::ProjectPurgeReview::sortedOrder(records, sort);
}

const std::vector<size_t>& ProjectLedgerCache::order(const std::vector<diskcore::ProjectPurgeRecord>& records,
                                                     ProjectPurgeSort sort, const std::string& identity) {
    if (!m_identity || *m_identity != identity || m_sort != sort || m_order.size() != records.size()) {
        m_order = ledgerOrder(records, sort);
        m_identity = identity;
        m_sort = sort;
        ++m_computations;
    }
    return m_order;
}

int ProjectPurgeLayout::ledgerHeight(size_t rows) {
    return static_cast<int>(std::min<size_t>(rows * kLedgerRowHeight, kLedgerMaximumHeight));
}

int64_t largestProjectBytes(const std::vector<diskcore::ProjectPurgeRecord>& records) {
    int64_t largest = 0;
    for (const auto& record : records) {
        largest = std::max(largest, record.project.allocatedBytes);
    }
    return largest;
}

double footprintFraction(const diskcore::ProjectPurgeRecord& record, int64_t largest) {
    if (largest <= 0) {
        return 0;
    }
    const double fraction = static_cast<double>(record.project.allocatedBytes) / static_cast<double>(largest);
    return std::clamp(fraction, 0.0, 1.0);
}

std::string ProjectPurgeTexts::stageTitle(size_t count) {
    return "Stage " + std::to_string(count) + (count == 1 ? " artifact" : " artifacts");
}

std::string ProjectPurgeTexts::candidateLine(const diskcore::ProjectPurgeRecord& record) {
    const size_t count = record.artifacts.size();
    return std::to_string(count) + (count == 1 ? " candidate" : " candidates") + " \u00B7 " +
           std::to_string(std::count_if(record.artifacts.begin(), record.artifacts.end(),
                                        [](const auto& artifact) { return artifact.canStage(); })) +
           " eligible for preflight";
}

std::string ProjectPurgeTexts::modifiedLabel(const diskcore::ProjectPurgeRecord& record) {
    if (!record.newestModified) {
        return "Modified date unknown";
    }
    return "Newest modified " + LocaleFormat::abbreviatedDateTime(*record.newestModified);
}

std::string ProjectPurgeTexts::nodeName(const diskcore::ScanResult* scan, int64_t id, const std::string& fallback) {
    if (!scan || id < 0 || id >= static_cast<int64_t>(scan->nodes.size())) {
        return fallback;
    }
    return std::string(scan->nodes[static_cast<size_t>(id)].name);
}

std::string ProjectPurgeTexts::signatureLine(const diskcore::ProjectPurgeRecord& record) {
    std::string line = "Project signatures: ";
    for (size_t i = 0; i < record.signatures.size(); ++i) {
        line += (i ? ", " : "") + record.signatures[i];
    }
    return line;
}

}  // namespace zizarer
