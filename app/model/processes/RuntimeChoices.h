// SPDX-License-Identifier: MIT
// The Processes page's view choices: how its content is shown and how the
// process list is ordered.
#pragma once

#include <optional>
#include <string_view>

namespace zizarer {

enum class RuntimePresentation { list, memoryMap, cpuHeatmap, details };
enum class RuntimeSort { cpu, memory, name, pid };

namespace RuntimePresentations {
inline constexpr RuntimePresentation allCases[] = {RuntimePresentation::list, RuntimePresentation::memoryMap,
                                                   RuntimePresentation::cpuHeatmap, RuntimePresentation::details};
// "List", "Memory Map", "CPU Heatmap", "Details": identifier and label.
std::string_view rawValue(RuntimePresentation presentation);
// The case of a raw value; nothing for any other text.
std::optional<RuntimePresentation> fromRawValue(std::string_view text);
}  // namespace RuntimePresentations

namespace RuntimeSorts {
inline constexpr RuntimeSort allCases[] = {RuntimeSort::cpu, RuntimeSort::memory, RuntimeSort::name,
                                           RuntimeSort::pid};
// "CPU", "Memory", "Name", "PID".
std::string_view rawValue(RuntimeSort sort);
std::optional<RuntimeSort> fromRawValue(std::string_view text);
}  // namespace RuntimeSorts

}  // namespace zizarer
