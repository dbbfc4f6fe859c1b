// SPDX-License-Identifier: MIT
// What the Projects page keeps and derives besides the model's records: the
// owner's selection, the draft of a recovery plan, the identity that resets
// both, the ledger's order and measures, and the page's texts. Pure values
// and functions; any thread unless a member says otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/projects/ProjectPurgeRecord.h"
#include "diskcore/scan/ScanResult.h"

namespace zizarer {

using diskcore::ProjectPurgeSort;

// The focused project and the artefacts chosen for staging (one set over
// every project).
struct ProjectPurgeSelectionState {
    std::optional<int64_t> focusedProjectID;
    std::set<int64_t> artifactIDs;

    // Chooses `id` when `selected` and it is a stageable artefact of
    // `records`; otherwise forgets it. Never touches the focus.
    void set(int64_t id, bool selected, const std::vector<diskcore::ProjectPurgeRecord>& records);
    // The chosen ids still stageable in `records`, ascending.
    std::vector<int64_t> stageable(const std::vector<diskcore::ProjectPurgeRecord>& records) const;
    bool isEmpty() const { return !focusedProjectID && artifactIDs.empty(); }
    friend bool operator==(const ProjectPurgeSelectionState&, const ProjectPurgeSelectionState&) = default;
};

// The draft of one artefact's recovery plan. Editing the text withdraws the
// owner's acknowledgement, so a plan is only saved as acknowledged after its
// last edit.
class ProjectPurgeRecoveryPlanState {
public:
    ProjectPurgeRecoveryPlanState(int64_t artifactID, std::optional<std::string> existingPlan);
    // The draft an artefact card opens: its saved plan as the text.
    static ProjectPurgeRecoveryPlanState forArtifact(const diskcore::ProjectPurgeArtifact& artifact);

    int64_t artifactID() const { return m_artifactID; }
    const std::string& text() const { return m_text; }
    bool ownerReviewed() const { return m_ownerReviewed; }
    void setText(std::string text);
    void setOwnerReviewed(bool reviewed) { m_ownerReviewed = reviewed; }

    // The text without leading and trailing white space and line breaks
    // (Unicode's), inner ones kept.
    std::string trimmedText() const;
    // Acknowledged and not blank.
    bool canSave() const;
    bool canClear() const { return m_existingPlan.has_value(); }

private:
    int64_t m_artifactID;
    std::optional<std::string> m_existingPlan;
    std::string m_text;
    bool m_ownerReviewed = false;
};

// A key that changes whenever anything the inspector shows or the selection
// depends on changes: the scan's root and start, then per record its id,
// newest modification and each artefact's id, size, evidence, plan and
// protections. Its readable form, for tests and diagnostics; the page
// compares ProjectReviewKey, which covers the same fields. `scan` may be null.
std::string projectReviewIdentity(const diskcore::ScanResult* scan,
                                  const std::vector<diskcore::ProjectPurgeRecord>& records);

// A 128-bit digest of the records' part of that identity (every field
// framed by its length, so that no two different records give the same
// stream). Made with the records, off the interface thread; compared only.
struct ProjectRecordsDigest {
    uint64_t high = 0;
    uint64_t low = 0;
    friend bool operator==(const ProjectRecordsDigest&, const ProjectRecordsDigest&) = default;
};
ProjectRecordsDigest projectRecordsDigest(const std::vector<diskcore::ProjectPurgeRecord>& records);

// The identity the page compares: the scan's root and start beside the
// records' digest. Equal keys mean the same review.
struct ProjectReviewKey {
    std::string scanRoot;
    double scanStarted = 0;
    ProjectRecordsDigest records;
    friend bool operator==(const ProjectReviewKey&, const ProjectReviewKey&) = default;
};
ProjectReviewKey projectReviewKey(const diskcore::ScanResult* scan, const ProjectRecordsDigest& records);

// The ledger's row order for `sort`: indexes into `records`.
std::vector<size_t> ledgerOrder(const std::vector<diskcore::ProjectPurgeRecord>& records, ProjectPurgeSort sort);

namespace ProjectPurgeLayout {
inline constexpr double kWideWidth = 740;
inline constexpr int kLedgerRowHeight = 118;
inline constexpr int kLedgerMaximumHeight = 420;
inline constexpr int kLedgerWidth = 300;
inline constexpr int kInspectorMinimumWidth = 340;
inline constexpr int kInspectorMaximumHeight = 500;
// Ledger beside the inspector from 740 points on; stacked below (and before
// the first measurement, width 0).
inline bool isWide(double width) { return width >= kWideWidth; }
// min(rows × 118, 420) points.
int ledgerHeight(size_t rows);
}  // namespace ProjectPurgeLayout

// The largest project size of `records`; 0 when there are none.
int64_t largestProjectBytes(const std::vector<diskcore::ProjectPurgeRecord>& records);
// The bar of a project: its size over the largest, within [0, 1]; 0 when the
// largest is not above 0.
double footprintFraction(const diskcore::ProjectPurgeRecord& record, int64_t largest);

namespace ProjectPurgeTexts {
// "Stage 1 artifact", "Stage 0 artifacts".
std::string stageTitle(size_t count);
// "2 candidates · 1 eligible for preflight".
std::string candidateLine(const diskcore::ProjectPurgeRecord& record);
// "Newest modified " and the abbreviated date with the short time in the
// user's locale, or "Modified date unknown".
std::string modifiedLabel(const diskcore::ProjectPurgeRecord& record);
// The name of scan node `id`, or `fallback` without a scan or outside it.
std::string nodeName(const diskcore::ScanResult* scan, int64_t id, const std::string& fallback);
// "Project signatures: " and the signatures joined with ", ".
std::string signatureLine(const diskcore::ProjectPurgeRecord& record);
}  // namespace ProjectPurgeTexts

}  // namespace zizarer
