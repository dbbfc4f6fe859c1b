// SPDX-License-Identifier: MIT
#include "apps/LeftoverNames.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "support/PathText.h"

namespace diskcore::apps {

// Reduces names to comparable forms and looks them up among installed software. The index is
// filled once from the inventory, with normalized names pointing to their entries and a set of
// first words. Lookups go from strict to loose: find tries the exact key, then the normalized
// stem, and sharesFirstWord compares only the leading word.
std::string normalized(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString folded =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    folded.foldCase();
    if (U_SUCCESS(status)) {
        // Decomposition splits "é" into "e" and a combining mark, which the loop below can then
        // drop. If ICU supplies no normalizer, the text stays merely case folded.
        folded = nfd->normalize(folded, status);
    }
    icu::UnicodeString kept;
    for (int32_t i = 0; i < folded.length();) {
        const UChar32 c = folded.char32At(i);
        // A character outside the basic plane takes two UTF-16 units, so the step depends on the
        // character.
        i += U16_LENGTH(c);
        if (u_charType(c) == U_NON_SPACING_MARK) {
            continue;  // a diacritic
        }
        if (u_isalnum(c) || u_charType(c) == U_COMBINING_SPACING_MARK || u_charType(c) == U_ENCLOSING_MARK) {
            kept.append(c);
        }
    }
    std::string out;
    kept.toUTF8String(out);
    return out;
}

std::string_view firstWord(std::string_view lower) {
    if (AppLeftoverReview::isIdentifier(lower)) {
        return {};
    }
    const std::string_view word = lower.substr(0, lower.find_first_of("-_. "));
    return word.size() >= 2 ? word : std::string_view();
}

InstalledIndex::InstalledIndex(const AppLeftoverInventory& inventory) : m_inventory(inventory) {
    for (const Entry& entry : inventory.installedNames) {
        const std::string key = normalized(entry.first);
        if (!key.empty()) {
            // When two installed names normalize alike, the first one met keeps the key.
            m_byNormalized.try_emplace(key, &entry);
        }
        addWord(entry.first);
    }
    for (const auto& app : inventory.applications) {
        if (app.bundleID) {
            addWord(asciiLowercased(*app.bundleID));
        }
    }
}

const InstalledIndex::Entry* InstalledIndex::find(const std::string& key, const std::string& normalizedStem) const {
    if (auto exact = m_inventory.installedNames.find(key); exact != m_inventory.installedNames.end()) {
        return &*exact;
    }
    // A name made only of punctuation normalizes to nothing and must match nothing; the
    // constructor stores no empty key either.
    auto found = normalizedStem.empty() ? m_byNormalized.end() : m_byNormalized.find(normalizedStem);
    return found == m_byNormalized.end() ? nullptr : found->second;
}

bool InstalledIndex::sharesFirstWord(std::string_view key) const {
    const std::string_view word = firstWord(key);
    return !word.empty() && m_words.count(std::string(word)) > 0;
}

void InstalledIndex::addWord(std::string_view lower) {
    if (const std::string_view word = firstWord(lower); !word.empty()) {
        m_words.emplace(word);
    }
}

}  // namespace diskcore::apps
