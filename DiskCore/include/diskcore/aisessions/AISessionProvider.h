// SPDX-License-Identifier: MIT
// The AI coding assistants whose transcripts the application lists.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace diskcore {

enum class AISessionProvider { claude, codex };

inline constexpr std::array<AISessionProvider, 2> allAISessionProviders{AISessionProvider::claude,
                                                                        AISessionProvider::codex};

// "Claude" or "Codex": the name shown and the tool name given to the reader.
constexpr std::string_view rawValue(AISessionProvider provider) {
    return provider == AISessionProvider::claude ? "Claude" : "Codex";
}

// Exactly "Claude" or "Codex" (case-sensitive); anything else gives none.
inline std::optional<AISessionProvider> aiSessionProviderFromRaw(std::string_view raw) {
    for (AISessionProvider provider : allAISessionProviders) {
        if (rawValue(provider) == raw) {
            return provider;
        }
    }
    return std::nullopt;
}

}  // namespace diskcore
