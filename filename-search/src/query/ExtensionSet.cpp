// SPDX-License-Identifier: MIT
#include "query/ExtensionSet.h"

#include <cstdint>

#include "filename-search/index/Bytes.h"

namespace quarry {

// Holds a query's extensions in a hash set of borrowed views, so testing a name costs one look-up
// on the bytes after its last dot and copies no string. Hash and equality both ignore ASCII case,
// because the set needs equal keys to hash alike.
size_t ExtensionSet::FoldedHash::operator()(std::string_view text) const {
    // FNV-1a over the bytes with ASCII capitals lowered.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (char c : text) {
        auto byte = static_cast<uint8_t>(c);
        if (byte >= 'A' && byte <= 'Z') {
            byte = static_cast<uint8_t>(byte + 32);
        }
        hash = (hash ^ byte) * 0x100000001b3ull;
    }
    return static_cast<size_t>(hash);
}

bool ExtensionSet::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    return equalsIgnoringAsciiCase(a, b);
}

ExtensionSet::ExtensionSet(const std::vector<std::string>& exts) {
    m_exts.reserve(exts.size());
    for (const std::string& ext : exts) {
        m_exts.insert(ext);
    }
}

bool ExtensionSet::matches(std::string_view name) const {
    // The last dot decides: "a.tar.gz" looks up "gz", and ".bashrc" looks up "bashrc".
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        return false;
    }
    return m_exts.contains(name.substr(dot + 1));
}

}  // namespace quarry
