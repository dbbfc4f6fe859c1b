// SPDX-License-Identifier: MIT
#include "agentbridge/text/AgentText.h"

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include <memory>

#include "diskcore/foundation/Utf8.h"

namespace agentbridge::AgentText {
namespace {

// Walks the grapheme boundaries of valid UTF-8 `text`; returns the byte
// offset after `limit` clusters and the clusters seen (up to `limit`).
std::pair<size_t, size_t> walk(const std::string& text, size_t limit) {
    // An empty text or a limit of 0 needs no ICU objects.
    if (text.empty() || limit == 0) {
        return {0, 0};
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    // ICU calls do nothing once status holds an error, so one check covers both steps.
    if (U_FAILURE(status) || !breaks) {
        if (utext) {
            utext_close(utext);
        }
        // Without ICU data, fall back to code points.
        size_t count = 0;
        size_t i = 0;
        while (i < text.size() && count < limit) {
            ++i;
            // Bytes of the form 10xxxxxx continue a code point: C3 A9 counts once.
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) {
                ++i;
            }
            ++count;
        }
        return {i, count};
    }
    // Over a UTF-8 UText the boundaries are byte offsets. For "e", U+0301, "x" with limit 1, next
    // gives 3, so the result is {3, 1}.
    breaks->setText(utext, status);
    size_t count = 0;
    int32_t end = breaks->first();
    for (;;) {
        int32_t next = breaks->next();
        if (next == icu::BreakIterator::DONE) {
            break;
        }
        end = next;
        if (++count == limit) {
            break;
        }
    }
    utext_close(utext);
    return {static_cast<size_t>(end), count};
}

}  // namespace

size_t characterCount(std::string_view text) {
    std::string valid = diskcore::utf8::sanitized(text);
    // The largest size_t serves as no limit.
    return walk(valid, static_cast<size_t>(-1)).second;
}

std::string firstCharacters(std::string_view text, size_t count) {
    std::string valid = diskcore::utf8::sanitized(text);
    // The cut falls on a cluster boundary of the sanitized copy, so no character is split; a count
    // beyond the end keeps the whole text.
    valid.resize(walk(valid, count).first);
    return valid;
}

}  // namespace agentbridge::AgentText
