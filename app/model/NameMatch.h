// SPDX-License-Identifier: MIT
// The explorer's search rule: a name matches when it contains the search text,
// compared without regard to letter case.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace zizarer {

// Built once per search, then asked for many names. An empty text matches
// every name. ASCII texts are compared byte-wise (ASCII letters folded); any
// other text through Qt's Unicode case folding of the composed (NFC) forms,
// so the way a name's bytes compose its letters does not matter. Immutable;
// any thread.
class NameMatch {
public:
    explicit NameMatch(std::string_view text);

    bool isEmpty() const { return m_text.empty(); }
    bool matches(std::string_view name) const;

private:
    std::string m_text;  // ASCII-lowered when m_ascii
    QString m_folded;
    bool m_ascii = true;
};

}  // namespace zizarer
