// SPDX-License-Identifier: MIT
// The direct node lines of the saved tree against the general JSON writer and
// reader: the same bytes out, the same fields in, and every other form left
// to the general reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/scan/ScanJson.h"
#include "history/TreeLines.h"
#include "scan/ScanJsonReader.h"

using namespace diskcore;
namespace rd = scanjson::reader;

namespace {

// The fields as text, doubles by their bits (so -0 and 0 differ).
std::string describe(const rd::NodeFields& f) {
    // The date goes in as its raw 64 bits because std::to_string keeps only six decimals and would
    // hide a difference in the last places.
    uint64_t bits = 0;
    std::memcpy(&bits, &f.modified.secondsSinceReferenceDate, sizeof bits);
    std::string children;
    for (int64_t child : f.children) {
        children += std::to_string(child) + " ";
    }
    // An optional flag has three states, so a missing one ("-") does not compare equal to an
    // explicit false ("F").
    auto flag = [](std::optional<bool> b) { return b ? (*b ? "T" : "F") : "-"; };
    return std::to_string(f.id) + "|" + (f.parent ? std::to_string(*f.parent) : "-") + "|" +
           (f.isDirectory ? "D" : "f") + (f.isSymlink ? "L" : "r") + flag(f.unreadable) +
           flag(f.incomplete) + "|" + f.name + "|" + std::to_string(f.logical) + "|" +
           std::to_string(f.allocated) + "|" + std::to_string(bits) + "|" +
           std::to_string(f.device) + "|" + std::to_string(f.inode) + "|" + children;
}

// What the general reader makes of a line: the node's fields, or "error".
std::string general(std::string_view line) {
    // simdjson reads a little past the end of its input, so the line is copied into a buffer with
    // the padding it needs. Buffer and parser are declared outside the try block and so stay alive
    // until the fields have been turned into text.
    simdjson::padded_string padded(line);
    rd::od::parser parser;
    rd::NodeFields fields;
    bool found = false;
    try {
        rd::withObject(parser, padded, [&](rd::od::object& object) {
            for (auto result : object) {
                rd::od::field field = rd::check(std::move(result));
                // Other keys are passed over. A line that parses but holds no node ends as "no
                // node", which stays distinct from "error".
                if (rd::key(field) == "node") {
                    rd::od::value v = field.value();
                    rd::readNode(rd::readObject(v, "node"), fields);
                    found = true;
                }
            }
        });
    } catch (const EngineError&) {
        // A refusal becomes plain text without any "|", so it can never equal a description. If
        // the direct reader takes a line that is refused here, the comparison fails instead of an
        // exception ending the test.
        return "error";
    }
    return found ? describe(fields) : "no node";
}

// The direct reader's fields, or "declined".
std::string direct(std::string_view line) {
    rd::NodeFields fields;
    fields.children = {99};  // left over from an earlier line
    // Stale values show whether the reader resets what a line leaves out: for a root without
    // "parent", a leftover 77 would differ from the general reader's "-".
    fields.parent = 77;
    return treelines::readNode(line, fields) ? describe(fields) : "declined";
}

// The line of `node` as the general writer writes it.
std::string generalLine(const DiskNode& node) {
    // The node is wrapped in the same {"node":...} object that the direct writer must produce,
    // since the two texts are compared byte for byte.
    JsonWriter out(true);
    out.beginObject().key("node");
    scanjson::write(out, ScanResult(), node);
    out.endObject();
    return out.text();
}

}  // namespace

// Each case checks two things: whether the direct reader takes the line at all, and, if it does,
// that its fields match the general reader's.
TEST(TreeLines, TheDirectReaderTakesOnlyTheWritersFormAndReadsItAsTheGeneralReader) {
    const std::string head = R"({"node":{"id":3,"parent":1,"isDirectory":false,"isSymlink":false,)";
    const std::string tail = R"(,"device":1,"inode":4,"children":[]}})";
    // The name is passed as a raw JSON token with its own quotes, so a case can also supply an
    // escape, broken bytes or a bare number.
    auto withName = [&](const std::string& name) {
        return head + R"("name":)" + name +
               R"(,"logicalBytes":12,"allocatedBytes":4096,"modified":1.5)" + tail;
    };
    auto withModified = [&](const std::string& modified) {
        return head + R"("name":"a","logicalBytes":12,"allocatedBytes":4096,"modified":)" +
               modified + tail;
    };
    const std::string canonical = withName("\"a\"");
    // Replaces the first match in a fresh copy of the canonical line, so cases do not affect each
    // other. The text in `from` must occur there exactly; otherwise find returns npos and replace
    // throws std::out_of_range.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string line = canonical;
        line.replace(line.find(from), from.size(), to);
        return line;
    };
    struct Case {
        const char* name;
        std::string line;
        int taken;  // by the direct reader: 1 yes, 0 no, -1 either way
    };
    // The number cases sit on digit limits. Any 18-digit value fits int64_t and any 19-digit value
    // fits uint64_t, so 999999999999999999 is taken as an id while 1234567890123456789 is
    // declined, although it would fit. Likewise a device of 9999999999999999999 is taken, but
    // 18446744073709551615, the largest uint64_t, has 20 digits and is declined.
    const std::vector<Case> cases = {
        {"the writer's form", canonical, 1},
        {"root without parent", edited(R"("parent":1,)", ""), 1},
        {"both optional flags",
         edited(R"("isSymlink":false,)",
                R"("isSymlink":true,"isContentsUnreadable":false,"isScanIncomplete":true,)"),
         1},
        {"negative sizes and ids", edited(R"("logicalBytes":12,"allocatedBytes":4096)",
                                          R"("logicalBytes":-12,"allocatedBytes":-1)"),
         1},
        {"largest 18-digit id", edited(R"("id":3)", R"("id":999999999999999999)"), 1},
        {"19-digit device", edited(R"("device":1)", R"("device":9999999999999999999)"), 1},
        {"UTF-8 name", withName("\"r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x93\x81\""), 1},
        {"DEL in a name", withName("\"a\x7F\""), 1},
        {"exponent", withModified("1E+2"), 1},
        {"negative zero date", withModified("-0"), 1},
        {"small fraction", withModified("0.1e-5"), 1},
        {"huge date", withModified("1.7976931348623157e308"), 1},
        {"integer date", withModified("712345678"), 1},
        // Left to the general reader, valid or not.
        {"escaped slash", withName(R"("a\/b")"), 0},
        {"escaped unicode", withName(R"("\u00e9")"), 0},
        {"escaped quote", withName(R"("a\"b")"), 0},
        {"control character", withName("\"a\x01\""), 0},
        {"invalid UTF-8", withName("\"a\xC3(\""), 0},
        {"unfinished name", head + R"("name":"a)", 0},
        {"name not a string", withName("7"), 0},
        {"leading zero", edited(R"("id":3)", R"("id":03)"), 0},
        {"negative zero id", edited(R"("id":3)", R"("id":-0)"), 0},
        {"19-digit id", edited(R"("id":3)", R"("id":1234567890123456789)"), 0},
        {"20-digit device", edited(R"("device":1)", R"("device":18446744073709551615)"), 0},
        {"device too large", edited(R"("device":1)", R"("device":18446744073709551616)"), 0},
        {"negative device", edited(R"("device":1)", R"("device":-1)"), 0},
        {"fractional id", edited(R"("id":3)", R"("id":3.0)"), 0},
        {"date overflow", withModified("1e400"), 0},
        {"date underflow", withModified("1e-400"), -1},
        {"dot without digits", withModified("1."), 0},
        {"no integer part", withModified(".5"), 0},
        {"exponent without digits", withModified("1e+"), 0},
        {"null date", withModified("null"), 0},
        {"null flag", edited(R"("isSymlink":false,)", R"("isSymlink":false,"isContentsUnreadable":null,)"),
         0},
        {"misspelt Boolean", edited(R"("isDirectory":false)", R"("isDirectory":fals)"), 0},
        {"space after a colon", edited(R"("id":3)", R"("id": 3)"), 0},
        {"trailing space", canonical + " ", 0},
        {"trailing text", canonical + "x", 0},
        {"a second object", canonical + "{}", 0},
        {"keys in another order", edited(R"({"id":3,"parent":1)", R"({"parent":1,"id":3)"),
         0},
        {"unknown key", edited(R"("children":[])", R"("children":[],"extra":1)"), 0},
        {"children", edited(R"("children":[])", R"("children":[5,6])"), 0},
        {"missing children", edited(R"(,"children":[])", ""), 0},
        {"another record", R"({"allocation":{"nodeID":1}})", 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) {
        const std::string taken = direct(c.line);
        // A case marked -1, such as 1e-400, which is too small for a double, may go either way;
        // the comparison below still applies if it is taken.
        if (c.taken >= 0) {
            EXPECT_EQ(taken != "declined", c.taken == 1) << c.name;
        }
        if (taken != "declined") {
            EXPECT_EQ(taken, general(c.line)) << c.name;
        }
    }
}

// Builds 600 nodes from lists of awkward values, requires the direct writer's bytes to equal the
// general writer's, then reads each line back.
TEST(TreeLines, NodesAreWrittenAsTheGeneralWriterWritesThemAndReadBack) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Includes characters JSON must escape, a broken UTF-8 sequence and one cut short; both
    // writers have to treat them alike.
    const std::vector<std::string> names = {
        "plain", "a/b", "quote\"d", "back\\slash", "tab\tand\nline", "ctl\x01\x1F",
        "r\xC3\xA9sum\xC3\xA9", "\xF0\x9F\x93\x81", "bad\xC3(", "cut\xE2\x82", "\x7F"};
    // JSON has no number for NaN or infinity, so these check that both writers fall back to the
    // same text.
    const std::vector<double> dates = {0,   -0.0,       0.1,     712345678.123456789, -4.25,
                                       1e300, 5e-324, nan, inf,  1e21};
    const std::vector<int64_t> numbers = {0, -1, 4096, std::numeric_limits<int64_t>::min(),
                                          std::numeric_limits<int64_t>::max()};
    const std::vector<uint64_t> unsignedNumbers = {0, 1, 9999999999999999999ull,
                                                   std::numeric_limits<uint64_t>::max()};
    const std::vector<OptionalFlag> flags = {OptionalFlag::Absent, OptionalFlag::False,
                                             OptionalFlag::True};
    size_t count = 0;
    size_t taken = 0;
    // Dividing the index before taking the remainder keeps fields drawn from the same list from
    // moving in step: at i = 5 the id is 0 but logicalBytes is -1. The two flags run through all
    // nine pairs in nine nodes.
    for (size_t i = 0; i < 600; ++i) {
        DiskNode node;
        node.id = numbers[i % numbers.size()];
        node.parentId = i % 4 == 0 ? DiskNode::kNoParent : numbers[(i / 4) % numbers.size()];
        node.isDirectory = i % 2 == 0;
        node.isSymlink = i % 3 == 0;
        node.isContentsUnreadable = flags[i % 3];
        node.isScanIncomplete = flags[(i / 3) % 3];
        node.name = names[i % names.size()];
        node.logicalBytes = numbers[(i / 5) % numbers.size()];
        node.allocatedBytes = numbers[(i / 7) % numbers.size()];
        node.modified = Date{dates[i % dates.size()]};
        node.device = unsignedNumbers[i % unsignedNumbers.size()];
        node.inode = unsignedNumbers[(i / 4) % unsignedNumbers.size()];
        // The buffer starts with 14 characters of earlier text, which substr(14) cuts off again. A
        // writer that cleared or overwrote the buffer instead of appending would fail the
        // comparison.
        std::string line = "previous line\n";
        treelines::appendNode(line, node);
        const std::string written = line.substr(14);
        ASSERT_EQ(written, generalLine(node)) << i;
        const std::string read = direct(written);
        // Declining is allowed here, for instance at i = 2, where the quote in the name needs an
        // escape.
        if (read != "declined") {
            ++taken;
            EXPECT_EQ(read, general(written)) << written;
        }
        ++count;
    }
    // Together the two bounds show that the loop reached both outcomes; without the first, the
    // read comparison might never have run.
    EXPECT_GT(taken, 0u);
    EXPECT_LT(taken, count);

    // One accepted line would satisfy the lower bound above, so this pins down the common case: a
    // plain name, short numbers and no escapes must take the direct path.
    DiskNode ordinary;
    ordinary.id = 12;
    ordinary.parentId = 3;
    ordinary.name = "report.pdf";
    ordinary.logicalBytes = 1000;
    ordinary.allocatedBytes = 4096;
    ordinary.modified = Date{712345678.25};
    ordinary.device = 2049;
    ordinary.inode = 123456;
    std::string line;
    treelines::appendNode(line, ordinary);
    EXPECT_NE(direct(line), "declined") << "an ordinary node is read directly";
}
