// SPDX-License-Identifier: MIT
// The caution pill of a developer category: how safely its items come back
// after removal, and the caution shown as its help text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/DeveloperEngine.h"

namespace zizarer {

struct CleanupFlagText {
    enum class Tone { success, warning };

    std::string_view pill;     // never empty
    Tone tone = Tone::warning;
    std::string_view caution;  // the category's own sentence

    // The caution followed by the sentence every flag ends with.
    std::string help() const;

    // The flag of `category`; an item without a category gets the generic
    // "Regeneration unconfirmed" flag. Pure; any thread.
    static CleanupFlagText of(std::optional<DeveloperCategory> category);
};

}  // namespace zizarer
