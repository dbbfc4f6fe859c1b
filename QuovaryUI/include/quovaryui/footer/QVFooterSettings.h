// SPDX-License-Identifier: MIT
// Where the footer's links and requests go: every address in one place.
#pragma once

#include <QString>
#include <utility>
#include <vector>

namespace quovary::footer {

// The feedback and subscription web service (an absolute https address
// without a path). A placeholder under ".invalid" until the maker's service
// exists: requests to it fail as unreachable, they never reach anyone.
inline QString api() {
    return QStringLiteral("https://api.quovary.invalid");
}

// The maker's privacy page, the forms' default privacy link.
inline QString privacyURL() {
    return QStringLiteral("https://quovary.invalid/privacy");
}

// The page listing all of the maker's products (studio strip).
inline QString allProjects() {
    return QStringLiteral("https://quovary.invalid/projects");
}

// The studio's own page (studio strip).
inline QString studioURL() {
    return QStringLiteral("https://quovary.invalid/");
}

// The maker's other products (studio strip): a name and a web address each.
// Placeholders under ".invalid" until the maker's pages exist.
inline std::vector<std::pair<QString, QString>> studioProducts() {
    return {
        {QStringLiteral("Zizarer"), QStringLiteral("https://zizarer.quovary.invalid/")},
        {QStringLiteral("Larkspool"), QStringLiteral("https://larkspool.quovary.invalid/")},
        {QStringLiteral("Welloby"), QStringLiteral("https://welloby.quovary.invalid/")},
        {QStringLiteral("Filename Search"),
         QStringLiteral("https://filename-search.quovary.invalid/")},
    };
}

}  // namespace quovary::footer

namespace quovary::footer {

// The outside assistants' public pages (the ask-AI links).
inline QString claudeURL() { return QStringLiteral("https://claude.ai/new"); }
inline QString chatgptURL() { return QStringLiteral("https://chatgpt.com/"); }
inline QString perplexityURL() { return QStringLiteral("https://www.perplexity.ai/search"); }
inline QString grokURL() { return QStringLiteral("https://grok.com/"); }

}  // namespace quovary::footer
