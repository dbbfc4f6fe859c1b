// SPDX-License-Identifier: MIT
#include "larkspool/records/TextPipeline.h"

#include "larkspool/text/Redaction.h"
#include "larkspool/text/UnicodeText.h"

namespace larkspool {

// Prepares message texts and titles, with optional masking of credentials and, for messages, a
// length limit. The limit counts characters after trimming, and the truncation mark comes on top
// of it: "Hello world" with a limit of 5 gives "Hello… [truncated]".
std::string clipText(std::string_view text, std::optional<uint64_t> maxChars) {
    std::string_view trimmed = text::trim(text);
    if (maxChars && text::charCount(trimmed) > *maxChars) {
        std::string clipped(text::charPrefix(trimmed, static_cast<size_t>(*maxChars)));
        clipped += "\u2026 [truncated]";
        return clipped;
    }
    return std::string(trimmed);
}

std::optional<std::string> prepareText(std::string_view text, const ReadOptions& options) {
    // Masking has to come before clipping, since a cut could shorten a secret below the length
    // that marks it as one.
    std::string result = options.redact ? clipText(maskCredentials(text), options.maxMessageChars)
                                        : clipText(text, options.maxMessageChars);
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

std::string prepareTitle(std::string_view title, const ReadOptions& options) {
    return options.redact ? maskCredentials(title) : std::string(title);
}

}  // namespace larkspool
