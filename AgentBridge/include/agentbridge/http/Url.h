// SPDX-License-Identifier: MIT
// A strict RFC 3986 URI reference parser for the loopback HTTP front end.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agentbridge {

// One query item: the name and value with percent-escapes still in place;
// `value` is absent when the item has no "=".
struct RawQueryItem {
    std::string name;
    std::optional<std::string> value;
};

// The components of a URI as written: every component keeps its
// percent-escapes, so `text()` gives back the parsed text exactly. The parser
// never normalises (no case folding of scheme or host, no dot-segment removal,
// no reading of "127.1" as an address), so a rule that compares components
// compares what the client sent.
//
// Grammar (RFC 3986): [scheme ":"] ["//" [userinfo "@"] host [":" port]] path
// ["?" query] ["#" fragment]. The host is a bracketed IPv6 address or IPvFuture
// literal, or a registered name / IPv4 text of unreserved, sub-delims and
// percent-escapes. Every character outside the grammar (space, control, '"',
// '<', '>', '\', '^', '`', '{', '|', '}', non-ASCII) and every "%" not followed
// by two hexadecimal digits makes the text invalid.
class Url {
public:
    // The components of `text`, or none when it is not a valid URI reference.
    static std::optional<Url> parse(std::string_view text);

    const std::optional<std::string>& scheme() const { return m_scheme; }
    bool hasAuthority() const { return m_hasAuthority; }
    // userinfo before "@", split at its first ":".
    const std::optional<std::string>& user() const { return m_user; }
    const std::optional<std::string>& password() const { return m_password; }
    // The host as written, brackets of an IP literal included ("[::1]").
    const std::string& host() const { return m_host; }
    // The port digits as written; absent when there is no ":" after the host,
    // empty for "host:".
    const std::optional<std::string>& portText() const { return m_port; }
    // The port's value when digits were given; values beyond 65535 saturate at
    // 65536, so a range check needs no further parsing.
    std::optional<uint32_t> port() const;
    const std::string& path() const { return m_path; }
    const std::optional<std::string>& query() const { return m_query; }
    const std::optional<std::string>& fragment() const { return m_fragment; }

    // The path with percent-escapes decoded; none when the decoded bytes are
    // not UTF-8.
    std::optional<std::string> decodedPath() const;

    // The query split at "&" and each piece at its first "=". No query and an
    // empty query both give no items; an empty piece (doubled "&") is an item
    // with an empty name and no value.
    std::vector<RawQueryItem> rawQueryItems() const;

    // The URI text: exactly the parsed text.
    std::string text() const;

    // Appends `name`=`value` to the query, both percent-encoded so that they
    // read back unchanged, also where "+" is read as a space.
    void appendQueryItem(std::string_view name, std::string_view value);

private:
    std::optional<std::string> m_scheme;
    bool m_hasAuthority = false;
    std::optional<std::string> m_user;
    std::optional<std::string> m_password;
    std::string m_host;
    std::optional<std::string> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

namespace url {

// `text` with every %XX replaced by its byte, and with "+" read as a space
// when `plusIsSpace`. None when a "%" is not followed by two hexadecimal
// digits, or when the result is not UTF-8.
std::optional<std::string> percentDecoded(std::string_view text, bool plusIsSpace);

// `text` with every byte other than ALPHA, DIGIT, "-", ".", "_", "~" written
// as %XX (upper-case hexadecimal).
std::string percentEncoded(std::string_view text);

}  // namespace url

}  // namespace agentbridge
