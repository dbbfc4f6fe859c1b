// SPDX-License-Identifier: MIT
// The configuration profile that locks Apple Intelligence features and the
// tweaks' restrictions and forced preferences, and its read-back.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "mactools/MacPlatform.h"

namespace mactools {

namespace Profile {

// The marker domain the profile forces, and the root of its identifiers.
inline constexpr std::string_view kDomain = "com.brackenmoor.zizarer.apple-intelligence";
inline constexpr std::string_view kFileName = "Zizarer-Apple-Intelligence.mobileconfig";

struct Contents {
    // The features kept on; nothing when Apple Intelligence is left alone.
    std::optional<std::set<std::string>> ai;
    std::set<std::string> tweaks;
    friend bool operator==(const Contents&, const Contents&) = default;
};

struct Installed {
    bool on = false;
    bool ai = false;
    std::set<std::string> kept;
    std::set<std::string> tweaks;
    friend bool operator==(const Installed&, const Installed&) = default;
};

// The profile as an XML property list. Pure; any thread.
std::string data(const Contents& contents);
// The installed profile's marker, read back; never fails.
Installed installed(MacPlatform& platform);
// Whether the installed profile does exactly what `contents` describes.
bool matches(MacPlatform& platform, const Contents& contents);
// The stable UUID of a payload identifier (SHA-1 of its bytes, version 5
// bits), upper-case.
std::string uuid(std::string_view name);
// Where the profile is written: the platform's downloads folder + the name.
std::string file(MacPlatform& platform);

}  // namespace Profile

}  // namespace mactools
