// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>

#include "larkspool/json/JsonLine.h"
#include "larkspool/json/JsonText.h"

using namespace larkspool;

TEST(JsonText, DoublesAlwaysShowAFractionOrAnExponent) {
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {1709622489.0, "1709622489.0"}, {1700000000.0, "1700000000.0"},
        {1709622489.5, "1709622489.5"}, {0.0, "0.0"},
        {-0.0, "-0.0"},                 {0.001234, "0.001234"},
        {1e-5, "0.00001"},              {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {1e15, "1000000000000000.0"},   {1e16, "1e16"},
        {1.234e33, "1.234e33"},         {-2.5, "-2.5"},
        {NAN, "null"},                  {INFINITY, "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(jsontext::formatDouble(c.value), c.text);
    }
}

TEST(JsonText, StringsKeepSlashesAndNonAscii) {
    std::string out;
    jsontext::appendString(out, "a/b \"q\" \\ \u00e9 \b\t\n\f\r \x01 \x7f");
    EXPECT_EQ(out, "\"a/b \\\"q\\\" \\\\ \u00e9 \\b\\t\\n\\f\\r \\u0001 \x7f\"");
}

TEST(JsonText, CanonicalFormSortsKeysAndNormalisesNumbers) {
    JsonLineParser parser;
    JsonElement value;
    ASSERT_TRUE(parser.parse(R"({"b":[1,2.0,1e2,"\u00e9\/"],"a":{"z":null,"y":true},"b":-3})",
                             value));
    std::string out;
    jsontext::appendCanonical(out, value);
    EXPECT_EQ(out, R"({"a":{"y":true,"z":null},"b":-3})");
    ASSERT_TRUE(parser.parse(R"([1,2.0,1e2,"\u00e9\/",18446744073709551615])", value));
    out.clear();
    jsontext::appendCanonical(out, value);
    EXPECT_EQ(out, "[1,2.0,100.0,\"\u00e9/\",18446744073709551615]");
    ASSERT_TRUE(parser.parse(R"({"q":"a\"b\\c\n\u0001\u00e9","n":[true,null,-1.5],"q":0})", value));
    out.clear();
    jsontext::appendCanonical(out, value);
    EXPECT_EQ(out, R"({"n":[true,null,-1.5],"q":0})");
    EXPECT_EQ(jsontext::canonicalLength(value), out.size());
    ASSERT_TRUE(parser.parse(R"(["a\"b\\c\n\u0001\u00e9\t",{"k":"\u001f"}])", value));
    out.clear();
    jsontext::appendCanonical(out, value);
    EXPECT_EQ(jsontext::canonicalLength(value), out.size());
}

TEST(JsonLine, OneValuePerLine) {
    JsonLineParser parser;
    JsonElement value;
    EXPECT_TRUE(parser.parse("  {\"a\":1} \t", value));
    EXPECT_FALSE(parser.parse("{\"a\":1} x", value));
    EXPECT_FALSE(parser.parse("{\"a\":", value));
    EXPECT_FALSE(parser.parse("", value));
    ASSERT_TRUE(parser.parse("{\"big\":123456789012345678901234567890,\"k\":\"v\"}", value));
    EXPECT_EQ(json::string(value, "k"), std::optional<std::string_view>("v"));
    EXPECT_EQ(json::unsignedOrZero(value, "big"), 0u);
    ASSERT_TRUE(parser.parse(R"({"n":-4,"f":2.5,"u":7,"t":true,"s":"x"})", value));
    EXPECT_EQ(json::unsignedOrZero(value, "n"), 0u);
    EXPECT_EQ(json::unsignedOrZero(value, "f"), 0u);
    EXPECT_EQ(json::unsignedOrZero(value, "u"), 7u);
    EXPECT_EQ(json::number(value, "u"), std::optional<double>(7.0));
    EXPECT_FALSE(json::number(value, "s"));
    EXPECT_TRUE(json::isTrue(value, "t"));
    EXPECT_FALSE(json::isTrue(value, "s"));
    EXPECT_FALSE(json::string(value, "missing"));
}

TEST(JsonLine, NestingBeyondTheDepthLimitDoesNotParse) {
    // An object holding arrays nested `arrays` deep: arrays + 1 levels in all.
    auto nested = [](size_t arrays, std::string_view number) {
        return "{\"n\":" + std::string(number) + ",\"x\":" + std::string(arrays, '[') +
               std::string(arrays, ']') + "}";
    };
    JsonLineParser parser;
    JsonElement value;
    // Both roads: the plain parse, and the re-read of a number beyond 64 bits.
    for (std::string_view number : {"1", "1234567890123456789012345678901"}) {
        EXPECT_TRUE(parser.parse(nested(kMaxJsonDepth - 1, number), value)) << number;
        EXPECT_FALSE(parser.parse(nested(kMaxJsonDepth, number), value)) << number;
        EXPECT_FALSE(parser.parse(nested(100000, number), value)) << number;
        // Brackets inside strings do not nest.
        EXPECT_TRUE(parser.parse("{\"n\":" + std::string(number) + ",\"s\":\"\\\"" +
                                     std::string(100000, '[') + "\"}",
                                 value))
            << number;
        ASSERT_TRUE(parser.parse(R"({"k":"v"})", value));
        EXPECT_EQ(json::string(value, "k"), std::optional<std::string_view>("v"));
    }
}

TEST(PrettyWriter, LayoutOfNestedContainers) {
    std::string out;
    jsontext::PrettyWriter writer(out);
    writer.beginObject().field("a", uint64_t{1}).key("list").beginArray();
    writer.beginObject().field("x", "y").endObject().endArray();
    writer.key("empty").beginArray().endArray().key("none").null().endObject();
    EXPECT_EQ(out,
              "{\n  \"a\": 1,\n  \"list\": [\n    {\n      \"x\": \"y\"\n    }\n  ],\n"
              "  \"empty\": [],\n  \"none\": null\n}");
}
