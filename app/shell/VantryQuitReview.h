// SPDX-License-Identifier: MIT
// The question asked before quitting while work runs.
#pragma once

#include <optional>
#include <string>

#include "model/ExplorerPlatform.h"

namespace zizarer {

class VantryQuitReview {
public:
    static constexpr const char* kKeepRunning = "Keep Running";
    static constexpr const char* kQuitAnyway = "Quit Anyway";

    // The alert for `activeWork`: "Quit <appName>?", the sentence followed by
    // " Quitting now may interrupt it.", and "Keep Running" (the default and
    // the answer to Escape) before "Quit Anyway". Pure.
    static AlertRequest alert(const std::string& appName, const std::string& activeWork);
    // True without asking when nothing runs; otherwise asks through
    // `platform` and is true only for "Quit Anyway". Interface thread.
    static bool shouldQuit(ExplorerPlatform& platform, const std::string& appName,
                           const std::optional<std::string>& activeWork);
};

}  // namespace zizarer
