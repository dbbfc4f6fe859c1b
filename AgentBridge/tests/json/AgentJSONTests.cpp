// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "agentbridge/json/AgentBridgeRequest.h"
#include "agentbridge/json/AgentJSON.h"
#include "diskcore/foundation/Error.h"

using agentbridge::AgentBridgeRequest;
using agentbridge::AgentJSON;
using Kind = AgentJSON::Kind;

namespace {

// Turns the decoder's throw into a false result, so tests can state refusal as a plain
// expectation. Only an EngineError is caught: another exception type escapes and fails the test,
// and an error from a different domain fails it through the check here even where the caller
// expects false.
bool decodes(std::string_view text) {
    try {
        AgentJSON::decode(text);
        return true;
    } catch (const diskcore::EngineError& error) {
        EXPECT_EQ(error.domain(), "JSONDecoder");
        return false;
    }
}

}  // namespace

TEST(AgentJSON, DecodesEachKindInItsOwnCase) {
    struct Case {
        const char* text;
        Kind kind;
    };
    // The quoted word must stay a String although its content spells a boolean, and the spaces
    // around null show that whitespace outside the value is skipped.
    for (const Case& c :
         {Case{"true", Kind::Bool}, Case{"0", Kind::Number}, Case{"\"true\"", Kind::String},
          Case{" null ", Kind::Null}, Case{"{}", Kind::Object}, Case{"[]", Kind::Array},
          Case{"-0.5e-3", Kind::Number}}) {
        EXPECT_EQ(AgentJSON::decode(c.text).kind(), c.kind) << c.text;
    }
}

// A mismatch is reported by an empty optional or a null pointer, so a caller has to test the
// result before dereferencing it.
TEST(AgentJSON, AccessorsNeverConvertBetweenKinds) {
    AgentJSON one = AgentJSON::decode("1");
    EXPECT_FALSE(one.boolean());
    EXPECT_EQ(one.string(), nullptr);
    EXPECT_EQ(AgentJSON::decode("\"3\"").int64(), std::nullopt);
    EXPECT_EQ(AgentJSON(true).int64(), std::nullopt);
    EXPECT_EQ(AgentJSON(true).number(), std::nullopt);
    EXPECT_EQ(AgentJSON("x").object(), nullptr);
}

TEST(AgentJSON, IntegerAccessorTakesOnlyIntegralDoublesInRange) {
    struct Case {
        const char* text;
        std::optional<int64_t> expected;
    };
    // The limits are powers of two that a double holds exactly. -9223372036854775808 is -2^63 and
    // fits; 9223372036854775808 is 2^63, one above INT64_MAX, and does not. INT64_MAX itself
    // rounds up to 2^63 as a double, so the upper comparison has to exclude that value.
    for (const Case& c :
         {Case{"2.5", std::nullopt}, Case{"3", 3}, Case{"3.0", 3}, Case{"-0.0", 0},
          Case{"9.3e18", std::nullopt}, Case{"-9223372036854775808", INT64_MIN},
          Case{"9223372036854775808", std::nullopt}, Case{"-1e300", std::nullopt}}) {
        EXPECT_EQ(AgentJSON::decode(c.text).int64(), c.expected) << c.text;
    }
}

TEST(AgentJSON, SubscriptGivesNullForAnythingButAnExistingMember) {
    AgentJSON object = AgentJSON::decode(R"({"a":1})");
    EXPECT_EQ(object["a"], AgentJSON(1));
    EXPECT_TRUE(object["b"].isNull());
    EXPECT_TRUE(AgentJSON("x")["a"].isNull());
    EXPECT_TRUE(AgentJSON(AgentJSON::Object{})["a"].isNull());
    // A default-constructed value is null and a subscript on null is null again, so callers can
    // chain lookups without testing each step.
    EXPECT_TRUE(AgentJSON()["a"]["b"].isNull());
}

TEST(AgentJSON, NumbersKeepDoublePrecisionAndRejectInfinity) {
    // 2^53 + 1 has no double of its own and lies midway between two; it rounds to the even
    // neighbour, 2^53.
    EXPECT_EQ(*AgentJSON::decode("9007199254740993").number(), 9007199254740992.0);
    EXPECT_FALSE(decodes("1e400"));
    EXPECT_FALSE(decodes("-1e400"));
    // Too small a number becomes zero, whereas too large a one is an error.
    EXPECT_EQ(*AgentJSON::decode("1e-400").number(), 0.0);
    EXPECT_EQ(AgentJSON::decode("1").text(), "1");
    EXPECT_EQ(AgentJSON::decode("1.0").text(), "1");
    EXPECT_EQ(AgentJSON::decode("0.1").text(), "0.1");
    EXPECT_EQ(AgentJSON::decode("1"), AgentJSON::decode("1.0"));
    // 2^64 - 1 is not representable as a double either and becomes 2^64, so equality here holds
    // after rounding.
    EXPECT_EQ(AgentJSON::integer(uint64_t{18446744073709551615u}),
              AgentJSON(18446744073709551616.0));
    EXPECT_EQ(AgentJSON::integer(int8_t{-5}), AgentJSON(-5.0));
}

// A JSON-RPC id goes back exactly as it came, whatever a double makes of
// it; every other number is written in its shortest form.
TEST(AgentJSON, ANumberAsWrittenIsWrittenBackUnchanged) {
    // Written from the double, 9007199254740993 would end in 2 and "1.0" would shrink to "1".
    // Keeping the digits as read is what lets these texts survive.
    for (const char* text : {"123456789012345678901234567890", "9007199254740993", "-0", "1.0", "1E+2",
                             "0.10", "1e-400", "-12.5e-3", "7"}) {
        const AgentJSON read = AgentJSON::decode(text);
        EXPECT_EQ(read.asWritten().encoded(), text);
        EXPECT_EQ(AgentJSON::decode(read.asWritten().encoded()).asWritten().encoded(), text) << "and again";
        EXPECT_EQ(read.asWritten(), read) << "the same value";
        // asWritten() returns a marked value and leaves the one it was called on unmarked, so read
        // still prints in shortest form.
        EXPECT_EQ(read.text(), AgentJSON(*read.number()).text()) << "unmarked: the shortest form";
    }
    EXPECT_EQ(AgentJSON(2.5).asWritten().encoded(), "2.5") << "a number made here has no written form";
    EXPECT_EQ(AgentJSON("x").asWritten(), AgentJSON("x"));
    // The mark must survive being stored inside a container, or this id would come out as 1.5.
    AgentJSON::Object inside{{"id", AgentJSON::decode("1.50").asWritten()}};
    EXPECT_EQ(AgentJSON(inside).encoded(), R"({"id":1.50})");
}

TEST(AgentJSON, RejectsMalformedText) {
    // The cases cover empty and cut-off input, the number grammar (no leading zero or plus, digits
    // needed on both sides of the point and after the exponent), trailing commas, unquoted keys,
    // bad escapes, a second value after the first, and a raw newline inside a string.
    for (const char* text :
         {"",          " ",     "nul",      "tru",     "01",         "1.",    ".5",    "-",
          "1e",        "+1",    "[1,]",     "{\"a\"}", "{\"a\":1,}", "{a:1}", "\"abc", "\"\\x\"",
          "\"\\u12\"", "[1] 2", "\"a\nb\"", "NaN",     "Infinity",   "'a'"}) {
        EXPECT_FALSE(decodes(text)) << text;
    }
}

TEST(AgentJSON, NestingIsBoundedAt256Containers) {
    // 256 open containers are the deepest text accepted; one more on either side is refused
    // although the brackets balance.
    std::string ok = std::string(256, '[') + std::string(256, ']');
    EXPECT_TRUE(decodes(ok));
    std::string deep = std::string(257, '[') + std::string(257, ']');
    EXPECT_FALSE(decodes(deep));
    // Objects count towards the same bound as arrays. The text is well formed, so depth is the
    // only reason left to refuse it.
    std::string objects;
    for (int i = 0; i < 257; ++i) {
        objects += "{\"a\":";
    }
    objects += "1" + std::string(257, '}');
    EXPECT_FALSE(decodes(objects));
    // The fault this bound mends: a megabyte of "[" must fail, not crash.
    EXPECT_FALSE(decodes(std::string(1 << 20, '[')));
}

TEST(AgentJSON, StringsRepairInvalidUtf8AndEscapeOnOneLine) {
    // The literal is split because a hex escape in C++ takes every hex digit that follows: "\xffb"
    // would be read as one escape, swallowing the b.
    AgentJSON bad = AgentJSON::decode(
        "\"a\xff"
        "b\"");
    EXPECT_EQ(*bad.string(),
              "a\xEF\xBF\xBD"
              "b");
    // The two escapes are a surrogate pair and join into one code point, U+1F600, four bytes in
    // UTF-8.
    EXPECT_EQ(*AgentJSON::decode(R"("\ud83d\ude00")").string(), "\xF0\x9F\x98\x80");
    // A high surrogate without its partner becomes U+FFFD, and the character after it is kept.
    EXPECT_EQ(*AgentJSON::decode(R"("\ud83dx")").string(), "\xEF\xBF\xBDx");
    EXPECT_EQ(*AgentJSON::decode(R"("\ude00")").string(), "\xEF\xBF\xBD");
    // The second escape is no low surrogate, so it is not consumed with the first: the result is
    // U+FFFD followed by its own character, A.
    EXPECT_EQ(*AgentJSON::decode(R"("\ud83d\u0041")").string(),
              "\xEF\xBF\xBD"
              "A");
    EXPECT_EQ(*AgentJSON::decode(R"("\/\"\\\b\f\n\r\t")").string(), "/\"\\\b\f\n\r\t");

    AgentJSON lines("one\ntwo\r\x01");
    EXPECT_EQ(lines.text(), R"("one\ntwo\r\u0001")");
    // This string never passed through the decoder, yet its invalid byte is still written as
    // U+FFFD.
    EXPECT_EQ(AgentJSON(std::string("a\xc0")).text(), "\"a\xEF\xBF\xBD\"");
    EXPECT_EQ(AgentJSON("a/b").text(), R"("a/b")");
}

TEST(AgentJSON, EncodingIsCompactAndFailsOnNonFiniteNumbers) {
    // The members are given as b, a and come out as a, b: output follows key order, not the order
    // of insertion.
    AgentJSON value(AgentJSON::Object{{"b", AgentJSON(AgentJSON::Array{1, true, nullptr, "x"})},
                                      {"a", AgentJSON(AgentJSON::Object{})}});
    EXPECT_EQ(value.text(), R"({"a":{},"b":[1,true,null,"x"]})");
    AgentJSON infinite(AgentJSON::Array{AgentJSON(INFINITY)});
    EXPECT_THROW(infinite.encoded(), diskcore::EngineError);
    // text() does not throw where encoded() does. It gives null for the whole value, not "[null]"
    // with only the bad element replaced.
    EXPECT_EQ(infinite.text(), "null");
    EXPECT_EQ(AgentJSON(NAN).text(), "null");
}

// A value whose text is kept reads and writes as the value it was made
// from, alone and inside other values; what cannot be kept comes back as it
// was.
TEST(AgentJSON, AValueWithItsTextKeptReadsAndWritesAsBefore) {
    const char* texts[] = {
        R"({"a":[1,{"b":null}],"c":"d\n","e":1e300})",
        R"([])",
        R"({})",
        R"([1.5,"\u00e9",[[true]],{"z":{"y":-0}}])",
        R"("plain")",
        R"(12345678901234567890)",
        R"(null)",
    };
    for (const char* text : texts) {
        AgentJSON value = AgentJSON::decode(text);
        AgentJSON kept = AgentJSON::withTextKept(value);
        EXPECT_EQ(kept, value) << text;
        EXPECT_EQ(kept.kind(), value.kind()) << text;
        EXPECT_EQ(kept.encoded(), value.encoded()) << text;
        // The kept value is placed as a member and twice in an array, so its stored text must fit
        // between commas and brackets exactly as a freshly written tree would.
        AgentJSON outer(AgentJSON::Object{{"id", 7}, {"value", kept}, {"list", AgentJSON::Array{kept, kept}}});
        AgentJSON plain(AgentJSON::Object{{"id", 7}, {"value", value}, {"list", AgentJSON::Array{value, value}}});
        EXPECT_EQ(outer.encoded(), plain.encoded()) << text;
        EXPECT_EQ(AgentJSON::decode(outer.encoded()), plain) << text;
        // Only the object cases get here. The loop walks the original's members and looks each up
        // in the kept value, which must therefore answer subscripts as well as hold text.
        if (kept.object()) {
            for (const auto& [key, member] : *value.object()) {
                EXPECT_EQ(kept[key], member) << text << " " << key;
            }
        }
    }
    AgentJSON infinite(AgentJSON::Array{AgentJSON(INFINITY)});
    // There is no text to keep for an infinite number. Keeping must not throw at this point; the
    // error appears only when encoded() is called.
    AgentJSON kept = AgentJSON::withTextKept(infinite);
    EXPECT_THROW(kept.encoded(), diskcore::EngineError);
    EXPECT_EQ(kept.text(), "null");
    EXPECT_EQ(AgentJSON(AgentJSON::Object{{"x", kept}}).text(), "null");
}

TEST(AgentJSON, EqualityComparesKindsAndPayloads) {
    // Member order does not count, and 1 equals 1.0 because numbers compare by value.
    EXPECT_EQ(AgentJSON::decode(R"({"a":[1,{"b":null}],"c":"d"})"),
              AgentJSON::decode(R"({"c":"d","a":[1.0,{"b":null}]})"));
    EXPECT_NE(AgentJSON(1), AgentJSON(true));
    EXPECT_NE(AgentJSON("1"), AgentJSON(1));
    EXPECT_NE(AgentJSON(), AgentJSON(false));
    EXPECT_NE(AgentJSON::decode("[1,2]"), AgentJSON::decode("[2,1]"));
    // The right side has everything the left has and more, so a comparison that only looked up the
    // left side's members would wrongly pass.
    EXPECT_NE(AgentJSON::decode(R"({"a":1})"), AgentJSON::decode(R"({"a":1,"b":1})"));
    // For a repeated key the last member wins.
    EXPECT_EQ(AgentJSON::decode(R"({"a":1,"a":2})")["a"], AgentJSON(2));
}

TEST(AgentBridgeRequest, DecodesTheEnvelopeRules) {
    auto decodesRequest = [](std::string_view text) {
        try {
            AgentBridgeRequest::decode(text);
            return true;
        } catch (const diskcore::EngineError&) {
            return false;
        }
    };
    // The payload member must be present, but a null one is accepted further down: absence and
    // null are different here.
    EXPECT_FALSE(decodesRequest(R"({"operation":"session"})"));
    EXPECT_FALSE(decodesRequest(R"({"payload":{}})"));
    EXPECT_FALSE(decodesRequest(R"({"operation":1,"payload":{}})"));
    EXPECT_FALSE(decodesRequest(R"({"operation":"rpc","token":5,"payload":{}})"));
    EXPECT_FALSE(decodesRequest(R"(["operation"])"));

    AgentBridgeRequest nullPayload =
        AgentBridgeRequest::decode(R"({"operation":"session","payload":null})");
    EXPECT_EQ(nullPayload.operation, "session");
    EXPECT_FALSE(nullPayload.token);
    EXPECT_TRUE(nullPayload.payload.isNull());

    // A null token reads as no token, while a number in its place was refused above. The unknown
    // member x is ignored.
    AgentBridgeRequest nullToken =
        AgentBridgeRequest::decode(R"({"operation":"rpc","token":null,"payload":{},"x":1})");
    EXPECT_FALSE(nullToken.token);
    EXPECT_EQ(nullToken.payload, AgentJSON(AgentJSON::Object{}));
}

TEST(AgentBridgeRequest, WritesTheTokenOnlyWhenPresent) {
    AgentBridgeRequest bare("pair", std::nullopt, AgentJSON(AgentJSON::Object{{"client", "x"}}));
    EXPECT_EQ(bare.encoded(), R"({"operation":"pair","payload":{"client":"x"}})");
    AgentBridgeRequest withToken("rpc", "t0k", AgentJSON());
    // The payload here is null and must still be written out, since decode() refuses an envelope
    // without that member.
    EXPECT_EQ(AgentBridgeRequest::decode(withToken.encoded()), withToken);
    EXPECT_EQ(AgentJSON::decode(withToken.encoded())["token"], AgentJSON("t0k"));
}
