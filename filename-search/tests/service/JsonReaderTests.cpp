// SPDX-License-Identifier: MIT
// Request lines that do not parse, and the texts they get.
#include <gtest/gtest.h>

#include "support/ServiceHarness.h"

namespace quarry {
namespace {

using test::runLoop;

// Runs one request line through a loop with no scan loaded and returns its one reply. The line
// must hold no line feed, since one is added here and a second would make two requests. When no
// reply comes back, the check fails but "" is still returned, so the caller can go on without
// indexing an empty list.
std::string replyTo(const std::string& line) {
    const auto lines = runLoop(line + "\n").lines();
    EXPECT_EQ(lines.size(), 1u) << line;
    return lines.empty() ? "" : lines[0];
}

// Strips the envelope of an error reply and returns the text inside it. The text stays as it is on
// the wire, with its JSON escapes in place. A reply of another form comes back wrapped in "<no
// error: ...>", so it can't match an expected text and the failure message shows what was sent.
std::string errorOf(const std::string& line) {
    const std::string reply = replyTo(line);
    const std::string prefix = R"({"error":")";
    const std::string suffix = R"(","ok":false})";
    // The prefix is 10 bytes and the suffix 13, so a reply under 23 bytes is turned away here.
    // Without that test the subtraction in the return below could wrap to a huge length.
    if (reply.rfind(prefix, 0) != 0 || reply.size() < prefix.size() + suffix.size()) {
        return "<no error: " + reply + ">";
    }
    return reply.substr(prefix.size(), reply.size() - prefix.size() - suffix.size());
}

// Pins both the wording and the column of parse errors. Columns count from 1, so in
// `{"op":"search"} x` the stray x is column 17, while an empty line is reported at column 0. A
// change in where the parser stops shows up here even if its wording stays the same.
TEST(WireErrors, SyntaxTable) {
    struct Case {
        // Sent as it stands, with the line feed added by replyTo. The empty string is a real case:
        // a blank line still gets an error reply.
        std::string line;
        // The text in its escaped wire form, which is why quotes appear as `\\\"` in the table:
        // one backslash and one quote reach the comparison. "<no error>" marks a line that parses.
        std::string error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{}", "missing field `op` at line 1 column 2"},
        {R"({"op":"search"}{})", "trailing characters at line 1 column 16"},
        {R"({"op":"search"} x)", "trailing characters at line 1 column 17"},
        {R"({"op":"search"}   )", "<no error>"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"op")", "EOF while parsing an object at line 1 column 5"},
        {R"({"op" 1})", "expected `:` at line 1 column 7"},
        {R"({"op":)", "EOF while parsing a value at line 1 column 6"},
        {R"({"op":"a)", "EOF while parsing a string at line 1 column 8"},
        {R"({"op":"a" "q":"b"})", "expected `,` or `}` at line 1 column 11"},
        {R"({"op":"a",})", "trailing comma at line 1 column 11"},
        {R"({op:"a"})", "key must be a string at line 1 column 2"},
        {R"({"op":"a","x":[1 2]})", "expected `,` or `]` at line 1 column 18"},
        {R"({"op":"a","nodes":[1]})", "invalid type: integer `1`, expected struct Node at line 1 column 20"},
        {R"({"op":"a","nodes":[)", "EOF while parsing a list at line 1 column 19"},
        {R"({"op":"a","nodes":[],})", "trailing comma at line 1 column 22"},
        {R"({"op":"a","x":[1,]})", "trailing comma at line 1 column 18"},
        {R"({"op":"a","x":tru})", "expected ident at line 1 column 18"},
        {R"({"op":"a","x":nul)", "EOF while parsing a value at line 1 column 17"},
        {R"({"op":"a","x":+1})", "expected value at line 1 column 15"},
        {R"({"op":"a","x":01})", "invalid number at line 1 column 16"},
        {R"({"op":"a","x":-})", "invalid number at line 1 column 16"},
        {R"({"op":"a","x":1.})", "invalid number at line 1 column 17"},
        {R"({"op":"a","x":1e})", "invalid number at line 1 column 17"},
        {R"({"op":"a","x":1e999})", "number out of range at line 1 column 19"},
        {R"({"op":"\x"})", "invalid escape at line 1 column 9"},
        {R"({"op":"\u12G4"})", "invalid escape at line 1 column 13"},
        {R"({"op":"\u12)", "EOF while parsing a string at line 1 column 11"},
        {R"({"op":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"({"op":"\uD800x"})", "unexpected end of hex escape at line 1 column 14"},
        {R"({"op":"\uD800\u0041"})", "lone leading surrogate in hex escape at line 1 column 19"},
        {"{\"op\":\"a\tb\"}", "control character (\\\\u0000-\\\\u001F) found while parsing a string at line 1 column 9"},
        {R"({"op":5})", "invalid type: integer `5`, expected a string at line 1 column 7"},
        {R"({"op":"search","scope":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 25"},
        {R"({"op":"search","scope":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 33"},
        {R"({"op":"search","scope":1.5})", "invalid type: floating point `1.5`, expected u32 at line 1 column 26"},
        {R"({"op":"search","scope":"1"})", "invalid type: string \\\"1\\\", expected u32 at line 1 column 26"},
        {R"({"op":"load","nodes":{}})", "invalid type: map, expected a sequence at line 1 column 21"},
        {R"({"op":"load","nodes":null})", "invalid type: null, expected a sequence at line 1 column 25"},
        {R"("load")", "invalid type: string \\\"load\\\", expected struct Request at line 1 column 6"},
        {R"({"op":"a","op":"b"})", "duplicate field `op` at line 1 column 14"},
        {R"(["search","/",[],"q",0,1])", "trailing characters at line 1 column 24"},
        {R"(["search","/",[],"q",0,])", "trailing comma at line 1 column 24"},
        {"[]", "invalid length 0, expected struct Request with 5 elements at line 1 column 2"},
    };
    for (const Case& c : cases) {
        // Turns the "<no error>" marker into an empty string, which no row uses as its real error
        // text.
        std::string expected = c.error == "<no error>" ? "" : c.error;
        const std::string got = errorOf(c.line);
        if (expected.empty()) {
            // A line that parses gets past the reader and is then refused because no scan has been
            // loaded. This text therefore proves that parsing succeeded.
            EXPECT_EQ(got, "Load a scan first") << c.line;
        } else {
            EXPECT_EQ(got, expected) << c.line;
        }
    }
}

// Checks single node records, as objects and as arrays of six values. Where a row leaves out
// `parent` along with a required field, the error names the other field, so a missing parent is no
// parse error. A repeated key is refused where it occurs: `{"id":0,"id":0}` reports the duplicate,
// not the missing name. A null counts as a given value, so a second `parent` after it is a
// duplicate too.
TEST(WireErrors, NodeRecords) {
    struct Case {
        // One element of the "nodes" array, spliced into a load request below. It can be an
        // object, an array or a bare value such as 5.
        std::string nodes;
        std::string error;
    } cases[] = {
        {R"({"id":0,"kind":1,"size":0,"mtime":0})", "missing field `name`"},
        {R"({"name":"x","kind":1,"size":0,"mtime":0})", "missing field `id`"},
        {R"({"mtime":0,"size":0,"name":"x","id":0})", "missing field `kind`"},
        {R"({"id":0,"name":"x","kind":1,"mtime":0})", "missing field `size`"},
        {R"({"id":0,"name":"x","kind":1,"size":0})", "missing field `mtime`"},
        {R"({"id":0,"id":0})", "duplicate field `id`"},
        {R"({"id":0,"parent":null,"parent":1})", "duplicate field `parent`"},
        {R"({"id":0,"name":"x","kind":256,"size":0,"mtime":0})", "invalid value: integer `256`, expected u8"},
        {R"({"id":0,"name":"x","kind":1,"size":-1,"mtime":0})", "invalid value: integer `-1`, expected u64"},
        {R"([0,null,"x"])", "invalid length 3, expected struct Node with 6 elements"},
        {R"([0,null,"x",1,0,0,7])", "trailing characters"},
        {"5", "invalid type: integer `5`, expected struct Node"},
    };
    for (const Case& c : cases) {
        const std::string got = errorOf(R"({"op":"load","root":"/r","nodes":[)" + c.nodes + "]}");
        // Compares just the start of the message, because the column that follows depends on the
        // length of the request wrapped around the record. If the message is shorter than
        // expected, substr returns what there is and the comparison fails.
        EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.nodes;
        // The position left out of the comparison above must still be there, whatever its number.
        EXPECT_NE(got.find(" at line 1 column "), std::string::npos) << got;
    }
}

// Holds the nesting limit from both sides: 127 levels parse and 128 are refused. The brackets sit
// under "x", a key the request does not know, so skipped values count toward the limit as well.
TEST(WireErrors, NestingLimit) {
    // Builds a request with `levels` open containers at its deepest point. `levels` must be at
    // least 1, since 0 would turn into a huge string length in the cast.
    auto nested = [](int levels) {
        // The request object is level 1; "x" holds levels 2 and up.
        return R"({"op":"search","x":)" + std::string(static_cast<size_t>(levels - 1), '[') +
               std::string(static_cast<size_t>(levels - 1), ']') + "}";
    };
    EXPECT_EQ(errorOf(nested(127)), "Load a scan first");
    const std::string deep = errorOf(nested(128));
    // The text before the brackets is 19 bytes and nested(128) opens 127 of them, so the expected
    // column is 19 + 127 = 146. That is the last `[`, which shows that the limit applies when a
    // level opens and not when it closes.
    EXPECT_EQ(deep, "recursion limit exceeded at line 1 column " +
                        std::to_string(std::string(R"({"op":"search","x":)").size() + 127));
}

// Covers the forms a valid request may take: records as arrays or objects, keys in another order,
// unknown keys at both levels, escaped slashes, a surrogate pair and the largest 64-bit size.
TEST(WireForms, ArraysNullsEscapesAndUnknownKeys) {
    const std::string load = R"({"op":"load","extra":{"a":[1,2.5e3,-0,true,null,"\u00e9"]},"root":"\/Users\/me\/work","nodes":[)"
                             R"([0,null,"work",1,0,0],)"
                             R"({"id":1,"parent":0,"name":"r\u00e9port \ud83d\ude00.txt","kind":0,"size":18446744073709551615,"mtime":4294967295,"zz":{}},)"
                             R"({"parent":null,"id":2,"name":"x","kind":0,"size":0,"mtime":0}]})";
    // Node 2 has a null parent: the tree is invalid, so the load is refused
    // after parsing (the null was accepted).
    EXPECT_EQ(replyTo(load), R"({"error":"Invalid scan tree","ok":false})");
    // The same load without node 2, so the refusal above can be put down to that node and not to
    // one of the unusual forms both lines share.
    const std::string good = R"({"op":"load","extra":{"a":[1,2.5e3,-0,true,null,"\u00e9"]},"root":"\/Users\/me\/work","nodes":[)"
                             R"([0,null,"work",1,0,0],)"
                             R"({"id":1,"parent":0,"name":"r\u00e9port \ud83d\ude00.txt","kind":0,"size":18446744073709551615,"mtime":4294967295,"zz":{}}]})";
    const auto lines = runLoop(good + "\r\n" + R"(["search","",[],"réport"])" + "\n" +
                               R"(["search"])")  // the last line has no line feed
                           .lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], R"({"ok":true})");
    // The first 22 bytes reach into the "score" key. The comparison stops there so that neither
    // the score nor the time taken matters.
    EXPECT_EQ(lines[1].substr(0, 22), R"({"hits":[{"id":1,"scor)");
    EXPECT_EQ(lines[2].substr(0, 22), R"({"hits":[{"id":1,"scor)");
}

}  // namespace
}  // namespace quarry
