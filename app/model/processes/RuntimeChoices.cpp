// SPDX-License-Identifier: MIT
#include "model/processes/RuntimeChoices.h"

namespace zizarer {

// Converts the view and sort choices to text and back. Reading searches the known cases through
// the writing function, so the two directions share one set of strings.
std::string_view RuntimePresentations::rawValue(RuntimePresentation presentation) {
    switch (presentation) {
    case RuntimePresentation::list: return "List";
    case RuntimePresentation::memoryMap: return "Memory Map";
    case RuntimePresentation::cpuHeatmap: return "CPU Heatmap";
    case RuntimePresentation::details: return "Details";
    }
    return "List";
}

// The match is exact, including case and spaces: "Memory Map" is found, "memory map" gives no
// value, and the caller must choose a default.
std::optional<RuntimePresentation> RuntimePresentations::fromRawValue(std::string_view text) {
    for (RuntimePresentation presentation : allCases) {
        if (rawValue(presentation) == text) {
            return presentation;
        }
    }
    return std::nullopt;
}

std::string_view RuntimeSorts::rawValue(RuntimeSort sort) {
    switch (sort) {
    case RuntimeSort::cpu: return "CPU";
    case RuntimeSort::memory: return "Memory";
    case RuntimeSort::name: return "Name";
    case RuntimeSort::pid: return "PID";
    }
    // Reached only by a value outside the listed cases.
    return "CPU";
}

std::optional<RuntimeSort> RuntimeSorts::fromRawValue(std::string_view text) {
    for (RuntimeSort sort : allCases) {
        if (rawValue(sort) == text) {
            return sort;
        }
    }
    return std::nullopt;
}

}  // namespace zizarer
