// SPDX-License-Identifier: MIT
#include "larkspool/text/Redaction.h"

#include "larkspool/text/UnicodeText.h"

namespace larkspool {

namespace {

// Replaces private-key blocks and credential-shaped words in text with fixed masks, and finds
// simple tags. maskCredentials runs two passes, PEM blocks first and then single words. The word
// pass compares against this table, where the number is the least length of the word with its
// prefix included. The tag functions stand apart from the masking and search for literal text
// without parsing markup.
constexpr SecretPrefix kSecretPrefixes[] = {
    {"sk-", 24},                                                          // AI-model API keys
    {"sk_live_", 24}, {"sk_test_", 24}, {"rk_live_", 24}, {"pk_live_", 24},  // Stripe
    {"ghp_", 36}, {"gho_", 36}, {"ghu_", 36}, {"ghs_", 36}, {"ghr_", 36},    // GitHub
    {"github_pat_", 40},                                                  // GitHub fine-grained
    {"glpat-", 20},                                                       // GitLab
    {"AKIA", 20}, {"ASIA", 20},                                           // AWS access key ids
    {"xoxb-", 24}, {"xoxp-", 24}, {"xapp-", 24}, {"xoxs-", 24},           // Slack
    {"AIza", 35},                                                         // Google API key
    {"npm_", 36},                                                         // npm
    {"dop_v1_", 40},                                                      // DigitalOcean
    {"shpat_", 32},                                                       // Shopify
    {"hf_", 30},                                                          // Hugging Face
    {"SG.", 40},                                                          // SendGrid
};

constexpr std::string_view kPrivateKeyMask = "[redacted-private-key]";
constexpr std::string_view kSecretMask = "[redacted-secret]";

// These characters hold a token together. Others, such as = or a quote, end the word, so a token
// after "key=" starts its own word and its prefix can match.
bool isWordChar(char c) noexcept {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '.' || c == '_';
}

// Both tests must hold, so a short word such as sk-test is kept: it has 7 characters and the sk-
// rule asks for 24.
bool isSecretWord(std::string_view word) noexcept {
    for (const SecretPrefix& rule : kSecretPrefixes) {
        if (word.size() >= rule.minimumLength && word.starts_with(rule.prefix)) {
            return true;
        }
    }
    return false;
}

// Pass 1: private-key PEM blocks.
std::string maskPrivateKeys(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t position = 0;
    while (true) {
        size_t marker = text.find("-----BEGIN", position);
        if (marker == std::string_view::npos) {
            break;
        }
        size_t headerEnd = text.find("-----\n", marker);
        if (headerEnd == std::string_view::npos) {
            headerEnd = text.find("-----\r\n", marker);
        }
        if (headerEnd == std::string_view::npos) {
            break;
        }
        std::string_view header = text.substr(marker, headerEnd - marker);
        if (header.find("PRIVATE KEY") == std::string_view::npos) {
            // Copying up to the end of the marker and searching on from there lets a key block
            // after a certificate still be found.
            size_t after = marker + std::string_view("-----BEGIN").size();
            out.append(text.substr(position, after - position));
            position = after;
            continue;
        }
        out.append(text.substr(position, marker - position));
        out.append(kPrivateKeyMask);
        // The search starts behind the header's own PRIVATE KEY, so it finds the closing line and
        // not the opening one.
        size_t tail = text.find("PRIVATE KEY-----", headerEnd);
        // With no closing line the rest of the text is dropped, as it may be key material to the
        // end.
        if (tail == std::string_view::npos) {
            return out;
        }
        position = tail + std::string_view("PRIVATE KEY-----").size();
    }
    out.append(text.substr(position));
    return out;
}

// Pass 2: credential-shaped words.
std::string maskSecretWords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (!isWordChar(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        size_t end = i;
        while (end < text.size() && isWordChar(text[end])) {
            ++end;
        }
        std::string_view word = text.substr(i, end - i);
        out.append(isSecretWord(word) ? kSecretMask : word);
        i = end;
    }
    return out;
}

}  // namespace

const SecretPrefix* secretPrefixes(size_t& count) noexcept {
    count = std::size(kSecretPrefixes);
    return kSecretPrefixes;
}

std::string maskCredentials(std::string_view text) {
    // The private-key mask matches no prefix in the table, so the second pass leaves it as it is.
    return maskSecretWords(maskPrivateKeys(text));
}

// Returns the trimmed text between the first opening tag and the first closing tag after it. The
// opening tag must match exactly, so one with attributes is not found, and a missing closing tag
// gives nothing instead of the remaining text.
std::optional<std::string> tagContent(std::string_view text, std::string_view name) {
    std::string open("<");
    open.append(name).push_back('>');
    std::string close("</");
    close.append(name).push_back('>');
    size_t start = text.find(open);
    if (start == std::string_view::npos) {
        return std::nullopt;
    }
    start += open.size();
    size_t end = text.find(close, start);
    if (end == std::string_view::npos) {
        return std::nullopt;
    }
    return std::string(text::trim(text.substr(start, end - start)));
}

bool opensWithTag(std::string_view text, std::initializer_list<std::string_view> names) noexcept {
    if (text.empty() || text.front() != '<') {
        return false;
    }
    for (std::string_view name : names) {
        // This is a prefix test without the closing bracket: the name foo also accepts a tag
        // called foobar, or a foo tag with attributes.
        if (text.substr(1).starts_with(name)) {
            return true;
        }
    }
    return false;
}

}  // namespace larkspool
