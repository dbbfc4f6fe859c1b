// SPDX-License-Identifier: MIT
// The scanner's fixed reasons for a place it did not read.
#pragma once

#include <string_view>

namespace diskcore::skipreason {

inline constexpr std::string_view kExcluded = "excluded by folder settings";
inline constexpr std::string_view kPrivacyPrompt = "skipped to avoid a macOS permission prompt";
inline constexpr std::string_view kSensitive = "excluded by sensitive path policy";
inline constexpr std::string_view kMountBoundary = "mount boundary (protected volume)";
inline constexpr std::string_view kUnreadable = "unreadable directory";

}  // namespace diskcore::skipreason
