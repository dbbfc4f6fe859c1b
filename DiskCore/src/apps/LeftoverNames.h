// SPDX-License-Identifier: MIT
// How the App Data review compares names: normalized names and the
// installed names of a reference, looked up by name and by first word.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "diskcore/apps/AppLeftoverReview.h"

namespace diskcore::apps {

// Case and diacritics folded (ICU), only letters, marks and digits kept:
// "Café Notes" and "cafe-notes" are both "cafenotes". Pure.
std::string normalized(std::string_view text);

// The first word of a lower-cased plain name ("gnome" of "gnome-shell", "go"
// of "go-build"); "" for a reverse-DNS identifier, whose vendor the shared
// rule judges, or a word shorter than two characters. Pure.
std::string_view firstWord(std::string_view lower);

// The installed names of one inventory, looked up by name, by normalized
// name and by first word (of installed names and of application IDs).
// Built once per analysis; keeps pointers into `inventory`, which must
// outlive it. Read-only after construction: any thread.
class InstalledIndex {
public:
    using Entry = std::pair<const std::string, std::string>;

    explicit InstalledIndex(const AppLeftoverInventory& inventory);

    // The installed name that `key` (lower-cased) or `normalizedStem` is;
    // nullptr for none.
    const Entry* find(const std::string& key, const std::string& normalizedStem) const;

    // `key`'s first word is also the first word of installed software.
    bool sharesFirstWord(std::string_view key) const;

private:
    void addWord(std::string_view lower);

    const AppLeftoverInventory& m_inventory;
    std::unordered_map<std::string, const Entry*> m_byNormalized;
    std::unordered_set<std::string> m_words;
};

}  // namespace diskcore::apps
