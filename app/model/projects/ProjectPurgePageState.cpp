// SPDX-License-Identifier: MIT
#include "model/projects/ProjectPurgePageState.h"

#include <QString>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <string_view>

#include "diskcore/projects/ProjectPurgeReview.h"
#include "model/LocaleFormat.h"

namespace zizarer {

namespace {

// A double in its shortest form that reads back to the same value, with a
// fraction or exponent always present ("0.0", "1712345678.5").
std::string shortestDouble(double value) {
    // The longest shortest form of a double has 24 characters, so 64 leave ample room.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, error == std::errc() ? end : buffer);
    // The `n` leaves "nan" and "inf" alone and the `e` a form such as "1e+30"; a plain "0" becomes
    // "0.0".
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace

void ProjectPurgeSelectionState::set(int64_t id, bool selected,
                                     const std::vector<diskcore::ProjectPurgeRecord>& records) {
    // Asks about this one id, so the rest of the selection has no say in it. Choosing an id that
    // has stopped being stageable also drops an earlier choice of it.
    if (selected && !diskcore::ProjectPurgeReview::stageableSelection({id}, records).empty()) {
        artifactIDs.insert(id);
    } else {
        artifactIDs.erase(id);
    }
}

std::vector<int64_t> ProjectPurgeSelectionState::stageable(
    const std::vector<diskcore::ProjectPurgeRecord>& records) const {
    // Filters anew on each call and leaves artifactIDs as it is, so an id that is not stageable
    // now can count again with later records.
    return diskcore::ProjectPurgeReview::stageableSelection(artifactIDs, records);
}

ProjectPurgeRecoveryPlanState::ProjectPurgeRecoveryPlanState(int64_t artifactID, std::optional<std::string> existingPlan)
    : m_artifactID(artifactID), m_existingPlan(std::move(existingPlan)), m_text(m_existingPlan.value_or("")) {}

ProjectPurgeRecoveryPlanState ProjectPurgeRecoveryPlanState::forArtifact(const diskcore::ProjectPurgeArtifact& artifact) {
    return ProjectPurgeRecoveryPlanState(artifact.finding.id, artifact.userReviewedRecoveryPlan);
}

void ProjectPurgeRecoveryPlanState::setText(std::string text) {
    m_text = std::move(text);
    // Withdrawn on every call, even when the new text equals the old.
    m_ownerReviewed = false;
}

std::string ProjectPurgeRecoveryPlanState::trimmedText() const {
    return QString::fromStdString(m_text).trimmed().toStdString();
}

bool ProjectPurgeRecoveryPlanState::canSave() const {
    // The acknowledgement starts out false for a saved plan too, so a reopened draft must be
    // acknowledged again before it can be saved.
    return m_ownerReviewed && !trimmedText().empty();
}

namespace {

// The records' fields the review identity covers, in order, handed to a
// sink: separators (the readable form's punctuation), texts and numbers.
template <typename Sink>
void writeRecordFields(Sink& sink, const std::vector<diskcore::ProjectPurgeRecord>& records) {
    // Project 7 without a date, holding artefact 9 of 4096 bytes without evidence, plan or
    // protections, reads "7:0.0:9:4096:::". Both sinks are fed by this one walk, so a field added
    // here enters the readable form and the digest alike.
    bool firstRecord = true;
    for (const auto& record : records) {
        if (!firstRecord) {
            sink.separator('|');
        }
        firstRecord = false;
        sink.number(record.project.id);
        sink.separator(':');
        sink.real(record.newestModified ? record.newestModified->unixSeconds() : 0.0);
        sink.separator(':');
        bool firstArtifact = true;
        for (const auto& artifact : record.artifacts) {
            if (!firstArtifact) {
                sink.separator(';');
            }
            firstArtifact = false;
            sink.number(artifact.finding.id);
            sink.separator(':');
            sink.number(artifact.finding.allocatedBytes);
            sink.separator(':');
            sink.text(artifact.rebuildabilityEvidence.value_or(""));
            sink.separator(':');
            sink.text(artifact.userReviewedRecoveryPlan.value_or(""));
            sink.separator(':');
            for (auto protection : artifact.protections) {
                sink.text(diskcore::message(protection));
            }
        }
    }
}

// The readable form: the fields as text, punctuated.
struct TextSink {
    std::string key;
    void separator(char c) { key += c; }
    void text(std::string_view value) { key += value; }
    void number(int64_t value) { key += std::to_string(value); }
    void real(double value) { key += shortestDouble(value); }
};

// Two 64-bit lanes over 8-byte words; texts carry their length first, so
// the stream of words tells every field from its neighbours.
class DigestSink {
public:
    // The tag in the top 16 bits sets separators apart from small numbers and lengths: ':' enters
    // as 0x5e9a00000000003a. The cast to unsigned char keeps a negative char from spreading its
    // sign over the tag.
    void separator(char c) { word(0x5e9a000000000000ULL | static_cast<unsigned char>(c)); }
    void text(std::string_view value) {
        // With the length in front, "ab" then "c" gives other words than "a" then "bc".
        word(value.size());
        size_t at = 0;
        for (; at + 8 <= value.size(); at += 8) {
            uint64_t chunk = 0;
            // Copied rather than read through a pointer cast, as the text need not be aligned to 8
            // bytes.
            std::memcpy(&chunk, value.data() + at, 8);
            word(chunk);
        }
        if (at < value.size()) {
            // The unused bytes stay zero: a text of 13 bytes gives its length, one full word and
            // one word of 5 bytes and 3 zeros. The length tells this padding from real zero bytes.
            uint64_t chunk = 0;
            std::memcpy(&chunk, value.data() + at, value.size() - at);
            word(chunk);
        }
    }
    void number(int64_t value) { word(static_cast<uint64_t>(value)); }
    void real(double value) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        word(bits);
    }
    ProjectRecordsDigest finish() const {
        // The word count goes into both lanes before the final mix, so the length of the stream
        // takes part in the result.
        return {mix(m_high ^ m_words), mix(m_low + m_words * 0x9e3779b97f4a7c15ULL)};
    }

private:
    void word(uint64_t value) {
        m_high = std::rotl((m_high ^ value) * 0x87c37b91114253d5ULL, 31) + 0x52dce729;
        // Uses m_high as just updated, so the order of these two lines is part of the digest.
        m_low = std::rotl((m_low + value) * 0x4cf5ad432745937fULL, 33) ^ m_high;
        ++m_words;
    }
    // The 64-bit finaliser of MurmurHash3: every input bit reaches every
    // output bit.
    static uint64_t mix(uint64_t value) {
        // Each step can be undone (a shift folded in by xor, a multiplication by an odd number),
        // so two different lane values never end up equal here.
        value ^= value >> 33;
        value *= 0xff51afd7ed558ccdULL;
        value ^= value >> 33;
        value *= 0xc4ceb9fe1a85ec53ULL;
        return value ^ (value >> 33);
    }
    uint64_t m_high = 0x6a09e667f3bcc908ULL;
    uint64_t m_low = 0xbb67ae8584caa73bULL;
    uint64_t m_words = 0;
};

}  // namespace

std::string projectReviewIdentity(const diskcore::ScanResult* scan,
                                  const std::vector<diskcore::ProjectPurgeRecord>& records) {
    TextSink sink;
    sink.key.reserve(64 + records.size() * 48);
    // Without a scan and records the whole key is "|0.0|".
    sink.key += scan ? scan->rootPath : std::string();
    sink.key += '|';
    sink.key += shortestDouble(scan ? scan->started.unixSeconds() : 0.0);
    sink.key += '|';
    writeRecordFields(sink, records);
    // A member of a local is not moved on return by itself; without the move the whole key would
    // be copied.
    return std::move(sink.key);
}

ProjectRecordsDigest projectRecordsDigest(const std::vector<diskcore::ProjectPurgeRecord>& records) {
    // An empty list yields the mixed starting lanes, which differ from the zeros of a default
    // ProjectRecordsDigest.
    DigestSink sink;
    writeRecordFields(sink, records);
    return sink.finish();
}

ProjectReviewKey projectReviewKey(const diskcore::ScanResult* scan, const ProjectRecordsDigest& records) {
    // Takes the digest ready made, so building and comparing a key does not depend on the number
    // of records.
    return {scan ? scan->rootPath : std::string(), scan ? scan->started.unixSeconds() : 0.0, records};
}

std::vector<size_t> ledgerOrder(const std::vector<diskcore::ProjectPurgeRecord>& records, ProjectPurgeSort sort) {
    return diskcore::ProjectPurgeReview::sortedOrder(records, sort);
}

int ProjectPurgeLayout::ledgerHeight(size_t rows) {
    // Three rows give 354, four would give 472 and are held at 420. The cap is applied before the
    // cast, so a large count cannot overflow the int.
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
    // A record of 50 against a largest of 200 gives 0.25. The clamp covers a `largest` taken from
    // other records, and a negative size.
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
    // The id is an index into `nodes`; the sign is tested first because a negative id would become
    // a huge index in the cast below.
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
