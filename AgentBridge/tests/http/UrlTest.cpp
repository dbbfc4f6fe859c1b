// SPDX-License-Identifier: MIT
#include "agentbridge/http/Url.h"

#include <gtest/gtest.h>

#include "agentbridge/http/Parameters.h"

using namespace agentbridge;

TEST(Url, ComponentsAreKeptAsWritten) {
    auto url = Url::parse("http://us%41er:pw@[::1]:09000/a%2Fb/c?x=1&y=%2B#frag");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme(), "http");
    EXPECT_EQ(url->user(), "us%41er");
    EXPECT_EQ(url->password(), "pw");
    EXPECT_EQ(url->host(), "[::1]");
    EXPECT_EQ(url->portText(), "09000");
    EXPECT_EQ(url->port(), 9000u);
    EXPECT_EQ(url->path(), "/a%2Fb/c");
    EXPECT_EQ(url->decodedPath(), "/a/b/c");
    EXPECT_EQ(url->query(), "x=1&y=%2B");
    EXPECT_EQ(url->fragment(), "frag");
    EXPECT_EQ(url->text(), "http://us%41er:pw@[::1]:09000/a%2Fb/c?x=1&y=%2B#frag");
}

TEST(Url, HostsAreNeverNormalised) {
    // "127.1" stays a name: a redirect rule comparing hosts sees what was sent.
    EXPECT_EQ(Url::parse("http://127.1:80/")->host(), "127.1");
    EXPECT_EQ(Url::parse("HTTP://LocalHost:80/")->host(), "LocalHost");
    EXPECT_EQ(Url::parse("HTTP://LocalHost:80/")->scheme(), "HTTP");
    EXPECT_EQ(Url::parse("http://[v1.fe:80]/")->host(), "[v1.fe:80]");
}

TEST(Url, PortForms) {
    EXPECT_FALSE(Url::parse("http://h/")->portText());
    EXPECT_EQ(Url::parse("http://h:/")->portText(), "");
    EXPECT_FALSE(Url::parse("http://h:/")->port());
    EXPECT_EQ(Url::parse("http://h:0/")->port(), 0u);
    EXPECT_EQ(Url::parse("http://h:65535/")->port(), 65535u);
    EXPECT_EQ(Url::parse("http://h:65536/")->port(), 65536u);
    EXPECT_EQ(Url::parse("http://h:99999999999999999999/")->port(), 65536u);
}

TEST(Url, InvalidTexts) {
    const char* cases[] = {
        "http://h/a b",                // space
        "http://h/a\tb",               // control
        "http://h/%zz",                // bad escape
        "http://h/%4",                 // short escape
        "http://h/a%",                 // escape cut off
        "http://h/?q=%G1",             // bad escape in the query
        "http://h/#%",                 // bad escape in the fragment
        "http://h/a{b}",               // outside the grammar
        "http://h/\xC3\xA9",           // non-ASCII
        "http://[::1/",                // unclosed literal
        "http://[::g]/",               // not an address
        "http://[fe80::1%25eth0]:1/",  // zone identifiers are not accepted
        "http://h:8a/",                // port with a letter
        "http://[::1]x/",              // junk after the literal
        "http://a:b:c/",               // two colons
        "http://a@b@c/",               // two @
        "http://h#a#b",                // "#" inside the fragment
        "1http://h/",                  // scheme starting with a digit
        "ht tp://h/",                  // space in the scheme
        "http://h^/",                  // bad host character
        "http://hostpath",             // fine: no path, checked below
    };
    for (size_t i = 0; i + 1 < std::size(cases); ++i) {
        EXPECT_FALSE(Url::parse(cases[i])) << cases[i];
    }
    EXPECT_TRUE(Url::parse("http://hostpath"));
    EXPECT_TRUE(Url::parse("/relative/path?x"));
    EXPECT_TRUE(Url::parse("//"));  // an empty authority is allowed
}

TEST(Url, AppendedQueryItemsReadBack) {
    auto url = Url::parse("http://localhost:8080/cb?x=1&flag");
    ASSERT_TRUE(url);
    url->appendQueryItem("code", "a+b c&d=e/%");
    url->appendQueryItem("state", "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(url->text(),
              "http://localhost:8080/cb?x=1&flag&code=a%2Bb%20c%26d%3De%2F%25&state=%C3%A9t%C3%A9");
    auto back = Url::parse(url->text());
    ASSERT_TRUE(back);
    auto items = back->rawQueryItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(url::percentDecoded(*items[2].value, true), "a+b c&d=e/%");
    EXPECT_EQ(url::percentDecoded(*items[3].value, true), "\xC3\xA9t\xC3\xA9");

    auto bare = Url::parse("http://localhost:8080/cb");
    bare->appendQueryItem("error", "access_denied");
    EXPECT_EQ(bare->text(), "http://localhost:8080/cb?error=access_denied");
}

TEST(Parameters, QueryRules) {
    auto query = [](const std::string& q) {
        return parameters::query(*Url::parse("http://127.0.0.1:1/authorize" + q));
    };
    EXPECT_EQ(query(""), ParameterMap{});
    EXPECT_EQ(query("?"), ParameterMap{});
    EXPECT_EQ(query("?scope=read%20scan"), (ParameterMap{{"scope", "read scan"}}));
    // "+" is a space, as form-encoded clients send it; "%2B" stays a plus.
    EXPECT_EQ(query("?scope=read+scan"), (ParameterMap{{"scope", "read scan"}}));
    EXPECT_EQ(query("?v=a%2Bb"), (ParameterMap{{"v", "a+b"}}));
    EXPECT_EQ(query("?a=&b=x=y"), (ParameterMap{{"a", ""}, {"b", "x=y"}}));
    EXPECT_FALSE(query("?client_id=a&client_id=b"));
    EXPECT_FALSE(query("?client_id=a&bare"));
    EXPECT_FALSE(query("?a=1&&b=2"));
    EXPECT_FALSE(query("?a=1&"));
    EXPECT_FALSE(query("?a=%FF"));  // not UTF-8 once decoded
}

TEST(Parameters, FormRules) {
    EXPECT_EQ(parameters::form("a=1&b=x+y&c=%2B&d="),
              (ParameterMap{{"a", "1"}, {"b", "x y"}, {"c", "+"}, {"d", ""}}));
    EXPECT_EQ(parameters::form("a=b=c"), (ParameterMap{{"a", "b=c"}}));
    const char* malformed[] = {"",        "a",   "a=1&", "&a=1",  "a=1&&b=2", "=x",
                               "a=1&a=2", "a=%", "a=%2", "a=%zz", "a=%C3"};
    for (const char* body : malformed) {
        EXPECT_FALSE(parameters::form(body)) << body;
    }
}
