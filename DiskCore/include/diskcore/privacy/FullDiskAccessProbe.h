// SPDX-License-Identifier: MIT
// Whether the application can read the places that only Full Disk Access
// opens, found without ever causing a consent prompt.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "diskcore/privacy/PrivacyPlatform.h"

namespace diskcore {

enum class FullDiskAccessStatus {
    accessible,  // a protected place opened and none was refused
    limited,     // the system refused a protected place
    unknown,     // nothing opened and nothing was refused
};

class FullDiskAccessProbe {
public:
    // Probed in this order, relative to the home folder.
    static constexpr std::array<std::string_view, 3> protectedLocations{
        "Library/Mail", "Library/Messages", "Library/Safari"};

    // This platform's answer. On Linux, which has no privacy consent, it is
    // always `accessible` and nothing is opened. Never throws; any thread.
    static FullDiskAccessStatus status(const std::string& homeDirectory);

    // With a given platform: `accessible` at once when it has no privacy
    // consent; otherwise every protected place is probed (no early exit):
    // EACCES or EPERM marks a refusal, a successful open marks an opened
    // place, any other failure (missing, a symbolic link, not a folder)
    // marks nothing. Refused → `limited`, else opened → `accessible`, else
    // `unknown`. At most three descriptors, each closed at once. Never
    // throws; any thread.
    static FullDiskAccessStatus status(const std::string& homeDirectory,
                                       const PrivacyPlatform& platform);
};

}  // namespace diskcore
