// SPDX-License-Identifier: MIT
#include "agentbridge/http/Url.h"

#include <arpa/inet.h>

#include "diskcore/foundation/Utf8.h"

namespace agentbridge {
namespace {

// Splits URL text into its parts, reads those parts back and extends the query. Url::parse walks
// one shrinking view from left to right and checks the characters of each part before storing it,
// still percent-encoded. Because nothing is decoded or normalised, text() can join the parts back
// into the text that was accepted. Decoding happens later and on request, through
// url::percentDecoded, while appendQueryItem encodes what it adds with url::percentEncoded. The
// checks, the encoder and the decoder share the small character tests, so a change to one test can
// reach several of them.
bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
bool isUnreserved(char c) {
    return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool isSubDelim(char c) {
    switch (c) {
        case '!':
        case '$':
        case '&':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '+':
        case ',':
        case ';':
        case '=':
            return true;
        default:
            return false;
    }
}

// Needs a character that isHex accepts, as nothing is checked here. Setting bit 0x20 folds upper
// case to lower, so 'C' becomes 'c' and gives 2 + 10 = 12.
int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    return (c | 0x20) - 'a' + 10;
}

// True when every character of `text` is unreserved, a sub-delim, one of
// `extra`, or part of a well-formed percent-escape.
bool consistsOf(std::string_view text, std::string_view extra) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return false;
            }
            i += 2;
            continue;
        }
        if (!isUnreserved(c) && !isSubDelim(c) && extra.find(c) == std::string_view::npos) {
            return false;
        }
    }
    return true;
}

bool validIpLiteral(std::string_view inner) {
    if (inner.empty()) {
        return false;
    }
    if (inner[0] == 'v' || inner[0] == 'V') {
        // A form such as "v1.x" needs at least one hex digit before the dot, hence dot < 2 refuses
        // "v.x", and at least one character after it.
        size_t dot = inner.find('.');
        if (dot == std::string_view::npos || dot < 2 || dot + 1 == inner.size()) {
            return false;
        }
        for (size_t i = 1; i < dot; ++i) {
            if (!isHex(inner[i])) {
                return false;
            }
        }
        for (char c : inner.substr(dot + 1)) {
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':') {
                return false;
            }
        }
        return true;
    }
    // 45 is the length of six four-digit groups with their colons, 30, plus a dotted IPv4 tail of
    // 15.
    if (inner.size() > 45) {
        return false;
    }
    for (char c : inner) {
        if (!isHex(c) && c != ':' && c != '.') {
            return false;
        }
    }
    // inet_pton needs a terminated string, which a view does not promise. The character loop has
    // already turned away a NUL that would cut the copy short.
    std::string copy(inner);
    unsigned char address[16];
    return inet_pton(AF_INET6, copy.c_str(), address) == 1;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    Url url;
    std::string_view rest = text;

    // Scheme: letters first, then letters, digits, "+", "-", "." up to ":".
    size_t stop = rest.find_first_of(":/?#");
    // A colon ends a scheme only when it comes before any slash, question mark or hash: "a/b:c" is
    // all path, while "localhost:8080" gets the scheme "localhost" and the path "8080".
    if (stop != std::string_view::npos && rest[stop] == ':') {
        std::string_view scheme = rest.substr(0, stop);
        if (scheme.empty() || !isAlpha(scheme[0])) {
            return std::nullopt;
        }
        for (char c : scheme) {
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
                return std::nullopt;
            }
        }
        url.m_scheme = std::string(scheme);
        rest.remove_prefix(stop + 1);
    }

    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        url.m_hasAuthority = true;
        size_t end = rest.find_first_of("/?#");
        std::string_view authority = rest.substr(0, end);
        rest.remove_prefix(authority.size());

        // Splitting at the first "@" means a second one lands in the host or port, whose checks
        // refuse it.
        size_t at = authority.find('@');
        if (at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            if (!consistsOf(userinfo, ":")) {
                return std::nullopt;
            }
            // The first colon splits, so later colons stay in the password, and "user:@" stores an
            // empty password rather than none.
            size_t colon = userinfo.find(':');
            url.m_user = std::string(userinfo.substr(0, colon));
            if (colon != std::string_view::npos) {
                url.m_password = std::string(userinfo.substr(colon + 1));
            }
            authority.remove_prefix(at + 1);
        }

        std::string_view host;
        std::string_view afterHost;
        if (!authority.empty() && authority[0] == '[') {
            size_t close = authority.find(']');
            if (close == std::string_view::npos ||
                !validIpLiteral(authority.substr(1, close - 1))) {
                return std::nullopt;
            }
            host = authority.substr(0, close + 1);
            afterHost = authority.substr(close + 1);
        } else {
            size_t colon = authority.find(':');
            host = authority.substr(0, colon);
            afterHost =
                colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
            if (!consistsOf(host, "")) {
                return std::nullopt;
            }
        }
        if (!afterHost.empty()) {
            if (afterHost[0] != ':') {
                return std::nullopt;
            }
            std::string_view port = afterHost.substr(1);
            for (char c : port) {
                if (!isDigit(c)) {
                    return std::nullopt;
                }
            }
            url.m_port = std::string(port);
        }
        url.m_host = std::string(host);
    }

    size_t pathEnd = rest.find_first_of("?#");
    std::string_view path = rest.substr(0, pathEnd);
    rest.remove_prefix(path.size());
    if (!consistsOf(path, ":@/")) {
        return std::nullopt;
    }
    if (url.m_hasAuthority && !path.empty() && path[0] != '/') {
        return std::nullopt;
    }
    if (!url.m_hasAuthority && path.substr(0, 2) == "//") {
        return std::nullopt;
    }
    url.m_path = std::string(path);

    if (!rest.empty() && rest[0] == '?') {
        size_t end = rest.find('#');
        // For "?a=1#x" end is 4, so three characters are taken from index 1, and dropping 1 + 3
        // leaves "#x" for the fragment step.
        std::string_view query = rest.substr(1, end == std::string_view::npos ? end : end - 1);
        if (!consistsOf(query, ":@/?")) {
            return std::nullopt;
        }
        url.m_query = std::string(query);
        rest.remove_prefix(1 + query.size());
    }
    if (!rest.empty()) {
        // Only a fragment can be left.
        std::string_view fragment = rest.substr(1);
        if (!consistsOf(fragment, ":@/?")) {
            return std::nullopt;
        }
        url.m_fragment = std::string(fragment);
    }
    return url;
}

// Returns nothing for both a missing and an empty port. The stored text may have any number of
// digits, so the loop stops at the first value above 65535 and returns 65536 as an out-of-range
// mark, before value can overflow: "70000" gives 65536, "0080" gives 80.
std::optional<uint32_t> Url::port() const {
    if (!m_port || m_port->empty()) {
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : *m_port) {
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) {
            return 65536;
        }
    }
    return value;
}

// An escaped slash, %2F, comes out as a plain "/", so segments have to be split on the stored path
// if that difference matters. A plus sign stays a plus.
std::optional<std::string> Url::decodedPath() const {
    return url::percentDecoded(m_path, false);
}

// Items stay percent-encoded and in order, duplicates included. "a=1&&b" gives three: a with "1",
// one with an empty name, and b with no value set.
std::vector<RawQueryItem> Url::rawQueryItems() const {
    std::vector<RawQueryItem> items;
    if (!m_query || m_query->empty()) {
        return items;
    }
    std::string_view query = *m_query;
    size_t start = 0;
    while (true) {
        size_t amp = query.find('&', start);
        std::string_view piece =
            query.substr(start, amp == std::string_view::npos ? amp : amp - start);
        size_t eq = piece.find('=');
        RawQueryItem item;
        item.name = std::string(piece.substr(0, eq));
        if (eq != std::string_view::npos) {
            item.value = std::string(piece.substr(eq + 1));
        }
        items.push_back(std::move(item));
        if (amp == std::string_view::npos) {
            break;
        }
        start = amp + 1;
    }
    return items;
}

std::string Url::text() const {
    std::string out;
    if (m_scheme) {
        out += *m_scheme;
        out += ':';
    }
    if (m_hasAuthority) {
        out += "//";
        if (m_user) {
            out += *m_user;
            if (m_password) {
                out += ':';
                out += *m_password;
            }
            out += '@';
        }
        out += m_host;
        if (m_port) {
            out += ':';
            out += *m_port;
        }
    }
    out += m_path;
    if (m_query) {
        out += '?';
        out += *m_query;
    }
    if (m_fragment) {
        out += '#';
        out += *m_fragment;
    }
    return out;
}

// Takes plain text and escapes "&", "=", "%" and "+" in it, so an item cannot split or merge with
// its neighbours. An absent or empty query is replaced, which avoids a leading "&".
void Url::appendQueryItem(std::string_view name, std::string_view value) {
    std::string item = url::percentEncoded(name) + "=" + url::percentEncoded(value);
    if (!m_query || m_query->empty()) {
        m_query = std::move(item);
    } else {
        *m_query += '&';
        *m_query += item;
    }
}

namespace url {

std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) {
                return std::nullopt;
            }
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    // Checked once at the end because one character may be spread over several escapes: %C3%A9 is
    // two bytes of a single character.
    if (!diskcore::utf8::isValid(out)) {
        return std::nullopt;
    }
    return out;
}

std::string percentEncoded(std::string_view text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isUnreserved(c)) {
            out += c;
        } else {
            // char may be signed; without the cast a byte such as 0xE9 could shift to a negative
            // index. As unsigned it gives 14 and 9, written %E9.
            auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 15];
        }
    }
    return out;
}

}  // namespace url
}  // namespace agentbridge
