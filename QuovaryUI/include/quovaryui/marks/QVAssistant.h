// SPDX-License-Identifier: MIT
// The outside AI assistants the kit's ask-AI links offer.
#pragma once

#include <array>

namespace quovary {

enum class QVAssistant { claude, chatgpt, perplexity, grok };

inline constexpr std::array<QVAssistant, 4> kAllAssistants = {
    QVAssistant::claude, QVAssistant::chatgpt, QVAssistant::perplexity, QVAssistant::grok};

}  // namespace quovary
