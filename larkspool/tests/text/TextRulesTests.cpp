// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>

#include "larkspool/records/TextPipeline.h"
#include "larkspool/text/Redaction.h"
#include "larkspool/text/UnicodeText.h"

using namespace larkspool;

namespace {
std::string filler(size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    return text;
}
}  // namespace

TEST(Masking, EveryPrefixRuleMasksAtItsMinimumLengthAndNotBelow) {
    size_t count = 0;
    const SecretPrefix* rules = secretPrefixes(count);
    ASSERT_EQ(count, 24u);
    for (size_t i = 0; i < count; ++i) {
        const SecretPrefix& rule = rules[i];
        std::string exact = std::string(rule.prefix) + filler(rule.minimumLength - rule.prefix.size());
        std::string shorter = exact.substr(0, exact.size() - 1);
        EXPECT_EQ(maskCredentials("key " + exact + " end"), "key [redacted-secret] end")
            << rule.prefix;
        EXPECT_EQ(maskCredentials("key " + shorter + " end"), "key " + shorter + " end")
            << rule.prefix << " is too short at " << shorter.size();
    }
}

TEST(Masking, WordBoundariesAndSurroundings) {
    std::string github = "ghp_" + filler(36);  // 40 characters
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain text, nothing to hide: a-b_c.d", "plain text, nothing to hide: a-b_c.d"},
        {"token " + github, "token [redacted-secret]"},
        {"token ghp_" + filler(20), "token ghp_" + filler(20)},           // too short
        {"akia" + filler(16) + " stays", "akia" + filler(16) + " stays"},  // case-sensitive
        {"API_KEY=" + github, "API_KEY=[redacted-secret]"},
        {"\"" + github + "\"", "\"[redacted-secret]\""},
        {"Use " + github + ".", "Use [redacted-secret]"},   // the period joins the word
        {"x" + github, "x" + github},                       // inside a longer word
        {"-" + github, "-" + github},
        {"é" + github + "é", "é[redacted-secret]é"},        // non-ASCII ends a word
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maskCredentials(c.in), c.out) << c.in;
    }
}

TEST(Masking, PemBlocks) {
    std::string key =
        "-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA\nabc\n-----END RSA PRIVATE KEY-----\n";
    std::string certificate = "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
    struct Case {
        std::string in, out;
    } cases[] = {
        {"before\n" + key + "after", "before\n[redacted-private-key]\nafter"},
        {certificate, certificate},
        {certificate + key + "tail", certificate + "[redacted-private-key]\ntail"},
        {"x -----BEGIN PRIVATE KEY-----\nabc\nno end", "x [redacted-private-key]"},
        {"-----BEGIN PRIVATE KEY----- never ends", "-----BEGIN PRIVATE KEY----- never ends"},
        {"crlf\r\n-----BEGIN EC PRIVATE KEY-----\r\nAB\r\n-----END EC PRIVATE KEY-----\r\nz",
         "crlf\r\n[redacted-private-key]\r\nz"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(maskCredentials(c.in), c.out) << c.in;
    }
}

TEST(Masking, MaskingComesBeforeClipping) {
    ReadOptions options;
    options.maxMessageChars = 20;
    auto text = prepareText("ghp_" + filler(36) + " and more text", options);
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, "[redacted-secret] an\u2026 [truncated]");
    options.redact = false;
    options.maxMessageChars.reset();
    EXPECT_EQ(*prepareText("  ghp_" + filler(36) + "  ", options), "ghp_" + filler(36));
}

TEST(Clipping, TrimsAndCountsCharactersNotBytes) {
    EXPECT_EQ(clipText("  abc \n", std::nullopt), "abc");
    EXPECT_EQ(clipText("x", 0), "\u2026 [truncated]");
    EXPECT_EQ(clipText("   abcdefghijk   ", 5), "abcde\u2026 [truncated]");
    EXPECT_EQ(clipText("abcd\u00e9", 5), "abcd\u00e9");
    EXPECT_EQ(clipText("ab   cdef", 3), "ab \u2026 [truncated]");  // the kept prefix is not trimmed
    EXPECT_EQ(clipText("\u3000\u00a0text\u2029", std::nullopt), "text");
    ReadOptions options;
    EXPECT_FALSE(prepareText(" \t\n ", options));
}

TEST(TagContent, FindsTheFirstPairInOrder) {
    EXPECT_EQ(tagContent("<x>  ab </x>", "x"), std::optional<std::string>("ab"));
    EXPECT_EQ(tagContent("<x></x>", "x"), std::optional<std::string>(""));
    EXPECT_FALSE(tagContent("</x> then <x> open", "x"));
    EXPECT_FALSE(tagContent("no tags", "x"));
}

TEST(UnicodeText, WordsAndAlphanumerics) {
    std::string_view rest;
    EXPECT_EQ(text::firstWord("\u2003 git\u00a0status", rest), "git");
    EXPECT_EQ(rest, "\u00a0status");
    EXPECT_TRUE(text::isAlphanumeric(U'\u00e9'));
    EXPECT_TRUE(text::isAlphanumeric(U'\u00bd'));  // a number of category No
    EXPECT_FALSE(text::isAlphanumeric(U'+'));
    EXPECT_EQ(text::charPrefix("a\u00e9\u4e2db", 3), "a\u00e9\u4e2d");
}
