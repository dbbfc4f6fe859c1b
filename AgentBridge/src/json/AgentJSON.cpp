// SPDX-License-Identifier: MIT
#include "agentbridge/json/AgentJSON.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Hex.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/foundation/Utf8.h"

namespace agentbridge {
namespace {

// Holds, reads and writes JSON values. decode() runs AgentJSONReader over the text; its methods
// share one position, m_pos, and move it past what they accept, and bad syntax ends in fail() with
// a byte offset. An object or array sits in a constant container that copies of the value can
// share. encodeInto() walks the tree and appends to one string, with two shortcuts: text stored by
// withTextKept() and number literals marked by asWritten(). encoded() passes on the exception for
// a number that is not finite, while text() turns it into "null".
[[noreturn]] void fail(std::string_view what, size_t offset) {
    throw diskcore::EngineError("JSONDecoder", 1,
                                "The data is not valid JSON: " + std::string(what) + " at byte " +
                                    std::to_string(offset) + ".");
}

// Stands in for surrogate escapes without a partner, which have no valid form in UTF-8.
constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

// A recursive-descent reader over one text; recursion is bounded by
// kMaximumDepth.
class AgentJSONReader {
public:
    explicit AgentJSONReader(std::string_view text) : m_text(text) {}

    // Exactly one value may stand in the text: "1 2" fails at byte 2, and blank text fails inside
    // readValue.
    AgentJSON document() {
        skipSpace();
        AgentJSON value = readValue(0);
        skipSpace();
        if (m_pos != m_text.size()) {
            fail("unexpected text after the value", m_pos);
        }
        return value;
    }

private:
    void skipSpace() {
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                break;
            }
            ++m_pos;
        }
    }

    bool consumeWord(std::string_view word) {
        if (m_text.substr(m_pos, word.size()) == word) {
            m_pos += word.size();
            return true;
        }
        return false;
    }

    // depth counts the containers already open around this value; the next object or array is
    // checked as depth + 1, and scalars are not counted. m_pos must already be on the value's
    // first character, since no space is skipped here.
    AgentJSON readValue(int depth) {
        if (m_pos >= m_text.size()) {
            fail("unexpected end of text", m_pos);
        }
        switch (m_text[m_pos]) {
            case 'n':
                if (consumeWord("null")) {
                    return AgentJSON();
                }
                break;
            case 't':
                if (consumeWord("true")) {
                    return AgentJSON(true);
                }
                break;
            case 'f':
                if (consumeWord("false")) {
                    return AgentJSON(false);
                }
                break;
            case '"':
                return AgentJSON(readString());
            case '{':
                return readObject(depth + 1);
            case '[':
                return readArray(depth + 1);
            default:
                if (m_text[m_pos] == '-' || (m_text[m_pos] >= '0' && m_text[m_pos] <= '9')) {
                    // The start is kept so the literal can be stored beside its double, which lets
                    // asWritten() give back "1.50" instead of 1.5.
                    const size_t start = m_pos;
                    const double value = readNumber();
                    return AgentJSON::readNumber(value, m_text.substr(start, m_pos - start));
                }
                break;
        }
        fail("unexpected character", m_pos);
    }

    AgentJSON readObject(int depth) {
        if (depth > AgentJSON::kMaximumDepth) {
            fail("nesting too deep", m_pos);
        }
        ++m_pos;  // {
        AgentJSON::Object members;
        skipSpace();
        // The empty object is settled here, because inside the loop a name is required. That is
        // also why {"a":1,} fails after its comma.
        if (m_pos < m_text.size() && m_text[m_pos] == '}') {
            ++m_pos;
            return AgentJSON(std::move(members));
        }
        for (;;) {
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != '"') {
                fail("expected a member name", m_pos);
            }
            std::string key = readString();
            skipSpace();
            if (m_pos >= m_text.size() || m_text[m_pos] != ':') {
                fail("expected ':'", m_pos);
            }
            ++m_pos;
            skipSpace();
            // A repeated name keeps its last value. std::move(key) is only a cast here; the string
            // itself is taken after readValue has returned.
            members.insert_or_assign(std::move(key), readValue(depth));
            skipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size() && m_text[m_pos] == '}') {
                ++m_pos;
                return AgentJSON(std::move(members));
            }
            fail("expected ',' or '}'", m_pos);
        }
    }

    AgentJSON readArray(int depth) {
        if (depth > AgentJSON::kMaximumDepth) {
            fail("nesting too deep", m_pos);
        }
        ++m_pos;  // [
        AgentJSON::Array elements;
        skipSpace();
        if (m_pos < m_text.size() && m_text[m_pos] == ']') {
            ++m_pos;
            return AgentJSON(std::move(elements));
        }
        for (;;) {
            skipSpace();
            elements.push_back(readValue(depth));
            skipSpace();
            if (m_pos < m_text.size() && m_text[m_pos] == ',') {
                ++m_pos;
                continue;
            }
            if (m_pos < m_text.size() && m_text[m_pos] == ']') {
                ++m_pos;
                return AgentJSON(std::move(elements));
            }
            fail("expected ',' or ']'", m_pos);
        }
    }

    uint32_t readHex4() {
        if (m_text.size() - m_pos < 4) {
            fail("short \\u escape", m_pos);
        }
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            int digit = diskcore::hexDigitValue(static_cast<unsigned char>(m_text[m_pos + i]));
            if (digit < 0) {
                fail("bad \\u escape", m_pos);
            }
            value = value * 16 + static_cast<uint32_t>(digit);
        }
        m_pos += 4;
        return value;
    }

    // Starts on the opening quote and ends past the closing one. Plain bytes are not copied one at
    // a time: run marks where the pending stretch begins, and the stretch is appended when an
    // escape or the closing quote ends it.
    std::string readString() {
        ++m_pos;  // opening quote
        std::string out;
        bool nonAscii = false;
        size_t run = m_pos;
        for (;;) {
            if (m_pos >= m_text.size()) {
                fail("unterminated string", m_pos);
            }
            unsigned char c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                out.append(m_text.data() + run, m_pos - run);
                ++m_pos;
                break;
            }
            if (c < 0x20) {
                fail("control character in a string", m_pos);
            }
            if (c >= 0x80) {
                nonAscii = true;
                ++m_pos;
                continue;
            }
            if (c != '\\') {
                ++m_pos;
                continue;
            }
            out.append(m_text.data() + run, m_pos - run);
            ++m_pos;
            if (m_pos >= m_text.size()) {
                fail("unterminated escape", m_pos);
            }
            char e = m_text[m_pos++];
            switch (e) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    uint32_t cp = readHex4();
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (m_text.substr(m_pos, 2) == "\\u") {
                            size_t save = m_pos;
                            m_pos += 2;
                            uint32_t low = readHex4();
                            if (low >= 0xDC00 && low <= 0xDFFF) {
                                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                            } else {
                                cp = kReplacement;
                                m_pos = save;  // the second escape stands on its own
                            }
                        } else {
                            cp = kReplacement;
                        }
                    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
                        cp = kReplacement;
                    }
                    diskcore::utf8::appendCodePoint(out, cp);
                    break;
                }
                default:
                    fail("unknown escape", m_pos - 1);
            }
            // Plain text resumes after the escape; without this the escape's own characters would
            // be copied too.
            run = m_pos;
        }
        // Escapes append whole code points, with lone surrogates replaced, so only raw bytes can
        // spoil the string. Those go through sanitized() and do not fail the document.
        if (nonAscii && !diskcore::utf8::isValid(out)) {
            return diskcore::utf8::sanitized(out);
        }
        return out;
    }

    // Walks the grammar by hand before converting, since from_chars would also take forms that
    // JSON forbids, such as "01" or "1.". The walk gathers magnitude and exponent on the way,
    // which matter only when the value does not fit a double.
    double readNumber() {
        size_t start = m_pos;
        auto digit = [&](size_t i) {
            return i < m_text.size() && m_text[i] >= '0' && m_text[i] <= '9';
        };
        if (m_text[m_pos] == '-') {
            ++m_pos;
        }
        if (!digit(m_pos)) {
            fail("bad number", start);
        }
        // Decimal position of the first significant digit, for telling an
        // overflow from an underflow.
        long magnitude = 0;
        bool significant = false;
        // A leading zero stands alone: for "01" the number ends after the 0 and the caller meets
        // the stray 1.
        if (m_text[m_pos] == '0') {
            ++m_pos;
        } else {
            while (digit(m_pos)) {
                ++magnitude;
                significant = true;
                ++m_pos;
            }
        }
        if (m_pos < m_text.size() && m_text[m_pos] == '.') {
            ++m_pos;
            if (!digit(m_pos)) {
                fail("bad number", start);
            }
            while (digit(m_pos)) {
                // Zeros before the first significant digit lower magnitude: "0.05" ends at -1, as
                // it is 0.5 times 10 to the power -1, while "123" has 3.
                if (!significant) {
                    if (m_text[m_pos] != '0') {
                        significant = true;
                    } else {
                        --magnitude;
                    }
                }
                ++m_pos;
            }
        }
        long exponent = 0;
        if (m_pos < m_text.size() && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
            ++m_pos;
            bool negative = false;
            if (m_pos < m_text.size() && (m_text[m_pos] == '+' || m_text[m_pos] == '-')) {
                negative = m_text[m_pos] == '-';
                ++m_pos;
            }
            if (!digit(m_pos)) {
                fail("bad number", start);
            }
            while (digit(m_pos)) {
                // Growth stops once the value reaches 100000, so at most 999999 is stored and a
                // long run of digits cannot overflow it; the remaining digits are still consumed.
                if (exponent < 100000) {
                    exponent = exponent * 10 + (m_text[m_pos] - '0');
                }
                ++m_pos;
            }
            if (negative) {
                exponent = -exponent;
            }
        }
        double value = 0;
        auto result = std::from_chars(m_text.data() + start, m_text.data() + m_pos, value);
        if (result.ec == std::errc::result_out_of_range) {
            // from_chars reports too large and too small alike. "1e400" has 1 + 400 = 401 and
            // fails; "1e-400" has 1 - 400 = -399 and reads as zero, with its sign kept.
            if (significant && magnitude + exponent > 0) {
                fail("number out of range", start);
            }
            value = m_text[start] == '-' ? -0.0 : 0.0;  // an underflow reads as zero
        } else if (result.ec != std::errc() || result.ptr != m_text.data() + m_pos) {
            fail("bad number", start);
        }
        if (!std::isfinite(value)) {
            fail("number out of range", start);
        }
        return value;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

namespace {

// One lasting null that operator[] can return by reference when there is no member to point to.
const AgentJSON& nullValue() {
    static const AgentJSON value;
    return value;
}

}  // namespace

// The empty second field means that no text is kept. Encoded text is never empty, since even an
// empty object gives "{}", so the two cases cannot be confused.
AgentJSON::AgentJSON(Object members)
    : m_value(std::make_shared<const Container<Object>>(Container<Object>{std::move(members), {}})) {}
AgentJSON::AgentJSON(Array elements)
    : m_value(std::make_shared<const Container<Array>>(Container<Array>{std::move(elements), {}})) {}

// Encodes the value once and stores the text beside the members, so later encoding just appends
// it. The text cannot go out of step, because the container is constant. Scalars come back
// unchanged, and so does a value that cannot be encoded, whose error then shows up when it is
// encoded.
AgentJSON AgentJSON::withTextKept(AgentJSON value) {
    std::string text;
    try {
        text = value.encoded();
    } catch (const diskcore::EngineError&) {
        return value;
    }
    AgentJSON kept;
    if (const Object* members = value.object()) {
        kept.m_value =
            std::make_shared<const Container<Object>>(Container<Object>{*members, std::move(text)});
    } else if (const Array* elements = value.array()) {
        kept.m_value =
            std::make_shared<const Container<Array>>(Container<Array>{*elements, std::move(text)});
    } else {
        return value;
    }
    return kept;
}
AgentJSON::AgentJSON(std::string text) : m_value(std::move(text)) {}
AgentJSON::AgentJSON(std::string_view text) : m_value(std::string(text)) {}
// Without this overload a string literal would convert to bool in preference to the string types.
// The pointer must not be null.
AgentJSON::AgentJSON(const char* text) : m_value(std::string(text)) {}
AgentJSON::AgentJSON(double number) noexcept : m_value(Number{number, {}, false}) {}
AgentJSON::AgentJSON(bool flag) noexcept : m_value(flag) {}

// Stores the literal but leaves verbatim off, so encoding goes through the double until
// asWritten() is called.
AgentJSON AgentJSON::readNumber(double value, std::string_view written) {
    AgentJSON out;
    out.m_value = Number{value, std::string(written), false};
    return out;
}

// Works on a copy, and only when the value itself is a number; numbers inside an object or array
// keep their own flags. A number built from a double has no literal and stays as it is.
AgentJSON AgentJSON::asWritten() const {
    AgentJSON out = *this;
    if (Number* n = std::get_if<Number>(&out.m_value); n && !n->written.empty()) {
        n->verbatim = true;
    }
    return out;
}

AgentJSON AgentJSON::decode(std::string_view text) {
    return AgentJSONReader(text).document();
}

std::optional<double> AgentJSON::number() const noexcept {
    if (const Number* n = std::get_if<Number>(&m_value)) {
        return n->value;
    }
    return std::nullopt;
}

std::optional<bool> AgentJSON::boolean() const noexcept {
    if (const bool* b = std::get_if<bool>(&m_value)) {
        return *b;
    }
    return std::nullopt;
}

// Accepts whole numbers however they were written, so 3.0 and 3e0 both give 3, and 3.5 gives
// nothing. The value has already passed through a double: 9007199254740993 is read as
// 9007199254740992.
std::optional<int64_t> AgentJSON::int64() const noexcept {
    const double* n = std::get_if<Number>(&m_value) ? &std::get<Number>(m_value).value : nullptr;
    if (!n || !std::isfinite(*n) || std::trunc(*n) != *n) {
        return std::nullopt;
    }
    // -2^63 is exact as a double; 2^63 is the first value out of range.
    if (*n < -9223372036854775808.0 || *n >= 9223372036854775808.0) {
        return std::nullopt;
    }
    return static_cast<int64_t>(*n);
}

// Gives null for a missing name and for a value that is not an object, so lookups can be chained;
// a member that is null looks the same as a missing one. The reference to a member lives only as
// long as its container.
const AgentJSON& AgentJSON::operator[](std::string_view key) const noexcept {
    if (const Object* members = object()) {
        auto it = members->find(key);
        if (it != members->end()) {
            return it->second;
        }
    }
    return nullValue();
}

// Appends to out, so nested values write into one string. If a number inside throws, out keeps the
// part already written.
void AgentJSON::encodeInto(std::string& out) const {
    switch (kind()) {
        case Kind::Object: {
            if (const auto& shared = std::get<Shared<Object>>(m_value); !shared->text.empty()) {
                out.append(shared->text);
                break;
            }
            out.push_back('{');
            bool first = true;
            for (const auto& [key, member] : *object()) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                diskcore::JsonWriter::appendString(out, key, false);
                out.push_back(':');
                member.encodeInto(out);
            }
            out.push_back('}');
            break;
        }
        case Kind::Array: {
            if (const auto& shared = std::get<Shared<Array>>(m_value); !shared->text.empty()) {
                out.append(shared->text);
                break;
            }
            out.push_back('[');
            bool first = true;
            for (const AgentJSON& element : *array()) {
                if (!first) {
                    out.push_back(',');
                }
                first = false;
                element.encodeInto(out);
            }
            out.push_back(']');
            break;
        }
        case Kind::String:
            diskcore::JsonWriter::appendString(out, *string(), false);
            break;
        case Kind::Number: {
            const Number& number = std::get<Number>(m_value);
            if (number.verbatim) {
                out.append(number.written);
                break;
            }
            double n = number.value;
            if (!std::isfinite(n)) {
                throw diskcore::EngineError(
                    "JSONEncoder", 1,
                    "The value cannot be written as JSON: a number is not finite.");
            }
            diskcore::JsonWriter::appendDouble(out, n);
            break;
        }
        case Kind::Bool:
            out.append(std::get<bool>(m_value) ? "true" : "false");
            break;
        case Kind::Null:
            out.append("null");
            break;
    }
}

std::string AgentJSON::encoded() const {
    std::string out;
    encodeInto(out);
    return out;
}

// One number that is not finite turns the whole text into "null", not just its own place.
std::string AgentJSON::text() const {
    try {
        return encoded();
    } catch (const diskcore::EngineError&) {
        return "null";
    }
}

// Values of different kinds are never equal, and the index test also makes the pointers below
// valid for both sides. Kept text and number literals are ignored, so 1 and 1.0 are equal.
bool operator==(const AgentJSON& a, const AgentJSON& b) noexcept {
    if (a.m_value.index() != b.m_value.index()) {
        return false;
    }
    switch (a.kind()) {
        case AgentJSON::Kind::Object: {
            const auto& x = *a.object();
            const auto& y = *b.object();
            if (x.size() != y.size()) {
                return false;
            }
            // Walking in step relies on both objects listing equal names in the same order; the
            // size check keeps j from running past its end.
            for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
                if (i->first != j->first || !(i->second == j->second)) {
                    return false;
                }
            }
            return true;
        }
        case AgentJSON::Kind::Array: {
            const auto& x = *a.array();
            const auto& y = *b.array();
            if (x.size() != y.size()) {
                return false;
            }
            for (size_t i = 0; i < x.size(); ++i) {
                if (!(x[i] == y[i])) {
                    return false;
                }
            }
            return true;
        }
        case AgentJSON::Kind::String:
            return *a.string() == *b.string();
        case AgentJSON::Kind::Number:
            return *a.number() == *b.number();
        case AgentJSON::Kind::Bool:
            return *a.boolean() == *b.boolean();
        case AgentJSON::Kind::Null:
            return true;
    }
    return false;
}

}  // namespace agentbridge
