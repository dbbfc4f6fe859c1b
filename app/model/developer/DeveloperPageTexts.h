// SPDX-License-Identifier: MIT
// The texts and cuts of the Vorodozev Orivuver page and its report card,
// computed from the model's values so that the pages only lay them out.
// The page never sorts: every list is the engine's order cut at a count.
// Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/projects/ProjectDependencyDiscovery.h"
#include "diskcore/scan/ScanResult.h"
#include "model/DeveloperEngine.h"

namespace zizarer::DeveloperPageTexts {

inline constexpr size_t kCleanupCandidates = 5;
inline constexpr size_t kDetailRows = 30;
inline constexpr size_t kDependencyRows = 8;
inline constexpr size_t kReportRows = 30;

// `path` with a leading home folder written "~" (the home itself reads "~");
// any other occurrence of the home's text stays as it is.
std::string homeShortened(std::string_view path, std::string_view home);

// "3 node_modules folders found in visible Home folders · 1,204 directories
// checked[ · N skipped] · searching…|search finished|search limit reached".
std::string dependencySummary(const diskcore::ProjectDependencyDiscovery& found, bool searching);

// "Easy Cleanup — 3 regenerable items · 1.2 GB…", or "Easy Cleanup…" for 0.
std::string easyCleanupLabel(size_t count, int64_t bytes);

// "1 file", "0 files", "1,234 files".
std::string fileCount(int64_t count);

// A category card's change: none without a previous scan, "No change", "+"
// and the size for growth, the size alone (with its minus) for shrinking.
std::optional<std::string> categoryChange(std::optional<int64_t> change);

// "Showing the 30 largest of 1,234 matches." when more than 30 roots, else
// none.
std::optional<std::string> detailCut(size_t roots);

// The first five findings of the six cleanup-candidate categories, in the
// report's order (largest first).
std::vector<const DeveloperFinding*> cleanupCandidates(const DeveloperReport* report);
// The name of a candidate's file or folder as scanned; empty when the
// finding names no node of `scan`.
std::string candidateName(const diskcore::ScanResult& scan, const DeveloperFinding& finding);
bool isCleanupCandidate(DeveloperCategory category);

// The category bar's rectangles over `width` points: one per group with
// bytes, 3 points apart, width bytes × (width − gaps) ÷ max(total, 1).
struct BarSegment {
    DeveloperCategory category;
    double width;
};
std::vector<BarSegment> categoryBar(const std::vector<DeveloperGroup>& groups, int64_t total, double width);

// The "Changes since …" line: "Rescan to measure growth" without a previous
// scan, otherwise "Changes since " and its time of day (short style).
std::string growthSince(const std::optional<diskcore::Date>& previous);

// The overview's help text over the scan's and the analysis' durations.
std::string timingHelp(double scanSeconds, double insightsSeconds);

// The report card's project box: 90 points per project, at most 300.
int projectBoxHeight(size_t projects);

// The first two categories of `project` with bytes, in declaration order.
std::vector<DeveloperCategory> chipCategories(const DeveloperProject& project);

// A project card's growth text and whether it grew or shrank: "Rescan to
// compare", "No change", "+1.2 GB", "−1.2 GB".
struct GrowthLabel {
    std::string text;
    int sign = 0;  // 1 grew, -1 shrank, 0 otherwise
};
GrowthLabel growthLabel(std::optional<int64_t> growth);

// The report's findings whose tool contains `filter` case-insensitively (the
// filter as typed, spaces included), in the report's order, at most 30; the
// walk stops at the 30th match.
std::vector<const DeveloperFinding*> matchingFindings(const DeveloperReport& report, std::string_view filter);

// The project the report card shows: the selected one while the report
// holds it, else the first; none without projects.
const DeveloperProject* selectedProject(const DeveloperReport& report, std::optional<int64_t> selectedID);

// "Show all 11 entries" / "Show fewer entries"; none for 10 or fewer.
std::optional<std::string> npxToggle(size_t entries, bool showingAll);

}  // namespace zizarer::DeveloperPageTexts
