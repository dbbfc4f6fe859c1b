// SPDX-License-Identifier: MIT
#include "model/NameMatch.h"

#include <algorithm>

namespace zizarer {
namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

QString fromBytes(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The form two texts are compared in: composed, case-folded and composed
// again (folding may decompose), so a name stored decomposed matches a
// search typed precomposed and the other way round.
QString comparable(std::string_view text) {
    return fromBytes(text)
        .normalized(QString::NormalizationForm_C)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_C);
}

}  // namespace

NameMatch::NameMatch(std::string_view text) : m_text(text), m_ascii(isAscii(text)) {
    if (m_ascii) {
        std::transform(m_text.begin(), m_text.end(), m_text.begin(), lowerAscii);
    } else {
        m_folded = comparable(text);
    }
}

bool NameMatch::matches(std::string_view name) const {
    if (m_text.empty()) {
        return true;
    }
    if (m_ascii && isAscii(name)) {
        auto it = std::search(name.begin(), name.end(), m_text.begin(), m_text.end(),
                              [](char a, char b) { return lowerAscii(a) == b; });
        return it != name.end();
    }
    QString folded = m_ascii ? QString::fromLatin1(m_text.data(), static_cast<qsizetype>(m_text.size())) : m_folded;
    return comparable(name).contains(folded);
}

}  // namespace zizarer
