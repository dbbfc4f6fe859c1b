// SPDX-License-Identifier: MIT
#include "diskcore/scan/NameOrder.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <numeric>
#include <type_traits>

#include "diskcore/foundation/Utf8.h"

namespace diskcore::nameorder {

namespace {

// Code points below U+0300 are all NFC ("quick check: yes") and never the
// second half of a composition, so text made of them is its own NFC form. In
// UTF-8 their bytes are all below 0xCC (the lead byte of U+0300).
bool isBelowCombiningMarks(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0xCC; });
}

}  // namespace

std::string key(std::string_view name) {
    if (utf8::isAscii(name) || (isBelowCombiningMarks(name) && utf8::isValid(name))) {
        return std::string(name);
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return utf8::sanitized(name);
    }
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    if (nfc->isNormalized(text, status) && U_SUCCESS(status) && utf8::isValid(name)) {
        return std::string(name);
    }
    status = U_ZERO_ERROR;
    icu::UnicodeString normal = nfc->normalize(text, status);
    if (U_FAILURE(status)) {
        return utf8::sanitized(name);
    }
    std::string out;
    normal.toUTF8String(out);
    return out;
}

bool less(std::string_view a, std::string_view b) {
    if (utf8::isAscii(a) && utf8::isAscii(b)) {
        return a < b;
    }
    return key(a) < key(b);
}

void sortEntries(std::vector<EntryMetadata>& entries) {
    // Sort positions, then place each entry once: entries are large. The
    // scratch lists stay with the thread, so a reader sorting one folder
    // after another allocates nothing, and `entries` keeps its storage.
    static_assert(std::is_trivially_copyable_v<EntryMetadata>);
    thread_local std::vector<uint32_t> order;
    thread_local std::vector<EntryMetadata> moved;
    order.resize(entries.size());
    std::iota(order.begin(), order.end(), 0u);
    bool ascii = std::all_of(entries.begin(), entries.end(), [](const auto& e) { return utf8::isAscii(e.name); });
    if (ascii) {
        std::stable_sort(order.begin(), order.end(),
                         [&](uint32_t a, uint32_t b) { return entries[a].name < entries[b].name; });
    } else {
        std::vector<std::string> keys;
        keys.reserve(entries.size());
        for (const auto& e : entries) {
            keys.push_back(key(e.name));
        }
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    }
    bool sorted = true;
    for (size_t i = 0; i < order.size() && sorted; ++i) {
        sorted = order[i] == i;
    }
    if (!sorted) {
        moved.assign(entries.begin(), entries.end());
        for (size_t i = 0; i < order.size(); ++i) {
            entries[i] = moved[order[i]];
        }
    }
    // A huge folder's scratch is not kept for the rest of the walk.
    constexpr size_t kKeptScratch = 4096;
    if (order.capacity() > kKeptScratch) {
        std::vector<uint32_t>().swap(order);
        std::vector<EntryMetadata>().swap(moved);
    }
}

void sortTexts(std::vector<std::string>& texts) {
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(texts.size());
    for (auto& t : texts) {
        keyed.emplace_back(key(t), std::move(t));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    texts.clear();
    for (auto& [k, t] : keyed) {
        texts.push_back(std::move(t));
    }
}

}  // namespace diskcore::nameorder
