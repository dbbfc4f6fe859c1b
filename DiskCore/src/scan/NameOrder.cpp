// SPDX-License-Identifier: MIT
#include "diskcore/scan/NameOrder.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

namespace {

// An entry's place in the sort: the first eight bytes of its name read as a
// big-endian number (zero-filled, so a shorter name sorts first), and its
// index, which breaks ties the way a stable sort would.
struct SortKey {
    uint64_t prefix;
    uint32_t index;
};

uint64_t namePrefix(std::string_view name) {
    unsigned char bytes[8] = {};
    std::memcpy(bytes, name.data(), std::min<size_t>(name.size(), 8));
    uint64_t prefix = 0;
    for (unsigned char b : bytes) {
        prefix = prefix << 8 | b;
    }
    return prefix;
}

// Byte order of ASCII names, then index. The prefix decides most pairs.
struct AsciiOrder {
    const std::vector<EntryMetadata>& entries;
    bool operator()(const SortKey& a, const SortKey& b) const {
        if (a.prefix != b.prefix) {
            return a.prefix < b.prefix;
        }
        std::string_view x = entries[a.index].name;
        std::string_view y = entries[b.index].name;
        // Equal prefixes: names shorter than eight bytes are equal here.
        if (x.size() > 8 || y.size() > 8) {
            int order = x.substr(std::min<size_t>(x.size(), 8)).compare(y.substr(std::min<size_t>(y.size(), 8)));
            if (order != 0) {
                return order < 0;
            }
        }
        return a.index < b.index;
    }
};

// Sorts `keys` by `less`, a strict total order: insertion sort for the
// small folders most trees are made of.
template <typename Less>
void sortKeys(std::vector<SortKey>& keys, const Less& less) {
    constexpr size_t kInsertionSortUpTo = 24;
    if (keys.size() > kInsertionSortUpTo) {
        std::sort(keys.begin(), keys.end(), less);
        return;
    }
    for (size_t i = 1; i < keys.size(); ++i) {
        SortKey key = keys[i];
        size_t j = i;
        for (; j > 0 && less(key, keys[j - 1]); --j) {
            keys[j] = keys[j - 1];
        }
        keys[j] = key;
    }
}

}  // namespace

void sortEntries(std::vector<EntryMetadata>& entries) {
    // Sort keys, then place each entry once: entries are large. The keys
    // stay with the thread, so a reader sorting one folder after another
    // allocates nothing, and `entries` keeps its storage.
    static_assert(std::is_trivially_copyable_v<EntryMetadata>);
    if (entries.size() < 2) {
        return;
    }
    thread_local std::vector<SortKey> keys;
    keys.resize(entries.size());
    bool ascii = true;
    for (size_t i = 0; i < entries.size(); ++i) {
        keys[i] = SortKey{namePrefix(entries[i].name), static_cast<uint32_t>(i)};
        ascii = ascii && utf8::isAscii(entries[i].name);
    }
    if (ascii) {
        sortKeys(keys, AsciiOrder{entries});
    } else {
        std::vector<std::string> names;
        names.reserve(entries.size());
        for (const auto& e : entries) {
            names.push_back(key(e.name));
        }
        sortKeys(keys, [&](const SortKey& a, const SortKey& b) {
            int order = names[a.index].compare(names[b.index]);
            return order != 0 ? order < 0 : a.index < b.index;
        });
    }
    // Place i takes the entry keys[i] names, cycle by cycle: each entry is
    // copied once, plus one held aside per cycle, and no second list of
    // entries is needed. A place is marked done by pointing at itself.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (keys[i].index == i) {
            continue;
        }
        const EntryMetadata held = entries[i];
        size_t at = i;
        while (true) {
            const size_t from = keys[at].index;
            keys[at].index = static_cast<uint32_t>(at);
            if (from == i) {
                entries[at] = held;
                break;
            }
            entries[at] = entries[from];
            at = from;
        }
    }
    // A huge folder's scratch is not kept for the rest of the walk.
    constexpr size_t kKeptScratch = 4096;
    if (keys.capacity() > kKeptScratch) {
        std::vector<SortKey>().swap(keys);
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
