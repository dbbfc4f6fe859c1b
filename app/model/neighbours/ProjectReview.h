// SPDX-License-Identifier: MIT
// Stand-ins for the review records the explorer model holds without reading
// them: the project review's rows and state, and the App Data review result.
// The projects and applications subsystems replace this file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zizarer {

// One project with its purgeable artefacts (fields belong to the projects
// engine; the model only holds the list).
struct ProjectPurgeRecord {
    int64_t id = 0;
    std::string path;
    friend bool operator==(const ProjectPurgeRecord&, const ProjectPurgeRecord&) = default;
};

// State of the project review page.
struct ProjectPurgeViewStatus {
    enum class Kind { error, idle, ready, loading };
    Kind kind = Kind::idle;
    std::string text;  // the error message or the idle hint

    static ProjectPurgeViewStatus idle(std::string hint) { return {Kind::idle, std::move(hint)}; }
    bool isLoading() const { return kind == Kind::loading; }
    friend bool operator==(const ProjectPurgeViewStatus&, const ProjectPurgeViewStatus&) = default;
};

// Result of the App Data review of leftovers (held, not read, by the model).
struct AppLeftoverReviewResult {
    std::vector<std::string> leftovers;
    friend bool operator==(const AppLeftoverReviewResult&, const AppLeftoverReviewResult&) = default;
};

}  // namespace zizarer
