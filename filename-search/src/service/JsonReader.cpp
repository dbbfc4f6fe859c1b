// SPDX-License-Identifier: MIT
#include "filename-search/service/JsonReader.h"
#include "service/JsonTexts.h"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>

namespace quarry::service {

namespace {

using namespace texts;


// A float as the error texts show it: with a decimal point.
std::string floatText(double f) {
    std::string text = fmt::format("{}", f);
    // Catches whole numbers, which fmt prints without a point: 2.0 comes out as "2" and becomes
    // "2.0". The n in the search set leaves "nan" and "inf" untouched.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

// Escapes quotes and backslashes only; other bytes, control characters included, go in as they
// are.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

}  // namespace

// An error whose position was never filled in shows column 0.
std::string JsonError::text() const {
    return fmt::format("{} at line 1 column {}", m_reason, m_column.value_or(0));
}

// The returned byte stays unread, so callers can decide on it first and then eat it; a negative
// value means the end of input.
int JsonReader::skipBlanksSlow() {
    while (true) {
        const int c = m_line.peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            m_line.advance();
            continue;
        }
        return c;
    }
}

// For faults in what was already consumed: the column is the current index. peekError is for a
// byte that was only looked at, so it counts that byte too, except at the end of input.
void JsonReader::error(std::string_view reason) {
    throw JsonError(std::string(reason), m_line.index());
}

void JsonReader::peekError(std::string_view reason) {
    const size_t column = m_line.index() + (m_line.peek() >= 0 ? 1 : 0);
    throw JsonError(std::string(reason), column);
}

// Fills in the column only where none was set, so the position closest to the fault survives as
// the error passes outward.
void JsonReader::fixPosition(JsonError& e) const {
    if (!e.hasPosition()) {
        e.setColumn(m_line.index());
    }
}

// An open object or array holds one level until endStruct gives it back. A starting depth of n
// allows n - 1 open levels, since reaching 0 throws. The same limit bounds the recursion between
// skipValue and skipComposite.
void JsonReader::enterNested() {
    if (--m_depth == 0) {
        peekError("recursion limit exceeded");
    }
}

// Ends in an exception on every path. A scalar of the wrong type is read in full so the message
// can quote it, which puts the column behind it. Arrays and objects are not read, so there the
// column stays in front of the bracket.
void JsonReader::invalidType(std::string_view expected) {
    std::string found;
    const int c = m_line.peek();
    switch (c) {
        case 'n': eat(); readIdent("ull"); found = "null"; break;
        case 't': eat(); readIdent("rue"); found = "boolean `true`"; break;
        case 'f': eat(); readIdent("alse"); found = "boolean `false`"; break;
        case '"': {
            eat();
            std::string text;
            readStringBody(&text);
            found = "string " + quoted(text);
            break;
        }
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default: {
            if (c == '-' || isDigit(c)) {
                if (c == '-') {
                    eat();
                }
                // c still holds the byte seen before the sign was eaten, so it tells readNumber
                // whether the number is positive.
                const Number n = readNumber(c != '-');
                found = n.kind == Number::Unsigned   ? fmt::format("integer `{}`", n.u)
                        : n.kind == Number::Negative ? fmt::format("integer `{}`", n.i)
                                                     : "floating point `" + floatText(n.f) + "`";
                break;
            }
            peekError("expected value");
        }
    }
    throw JsonError(fmt::format("invalid type: {}, expected {}", found, expected), m_line.index());
}

void JsonReader::readString(std::string& out, std::string_view expected) {
    const int c = skipBlanks();
    if (c < 0) {
        peekError(kEofValue);
    }
    if (c != '"') {
        invalidType(expected);
    }
    eat();
    readStringBody(&out);
}

// Reads a plain number straight from the buffered bytes, or consumes nothing and leaves the work
// to readNumber.
std::optional<uint64_t> JsonReader::quickUnsigned() {
    const std::string_view run = m_line.buffered();
    size_t n = 0;
    uint64_t value = 0;
    // 19 digits always fit in 64 bits.
    while (n < run.size() && n < 19 && isDigit(run[n])) {
        value = value * 10 + static_cast<uint64_t>(run[n] - '0');
        ++n;
    }
    // Gives up when the digits reach the end of the buffer, as more may follow; at 19 digits,
    // where another one could overflow; and on a leading zero. "042" is left to readNumber, while
    // a lone "0" is taken here.
    if (n == 0 || n == run.size() || n == 19 || (run[0] == '0' && n > 1)) {
        return std::nullopt;
    }
    const char next = run[n];
    if (next == '.' || next == 'e' || next == 'E' || isDigit(next)) {
        return std::nullopt;
    }
    m_line.advance(n);
    return value;
}

// Tries quickUnsigned first and repeats the range check after the full parse. With a max of 255,
// both 300 and -3 give "invalid value", while 3.5 gives "invalid type". The column lies behind the
// number in these cases.
uint64_t JsonReader::readUnsigned(uint64_t max, std::string_view expected) {
    const int c = skipBlanks();
    if (isDigit(c)) {
        if (const auto quick = quickUnsigned()) {
            if (*quick > max) {
                throw JsonError(fmt::format("invalid value: integer `{}`, expected {}", *quick, expected),
                                m_line.index());
            }
            return *quick;
        }
    }
    if (c < 0) {
        peekError(kEofValue);
    }
    if (c != '-' && !isDigit(c)) {
        invalidType(expected);
    }
    if (c == '-') {
        eat();
    }
    const Number n = readNumber(c != '-');
    const size_t at = m_line.index();
    switch (n.kind) {
        case Number::Unsigned:
            if (n.u > max) {
                throw JsonError(fmt::format("invalid value: integer `{}`, expected {}", n.u, expected), at);
            }
            return n.u;
        case Number::Negative:
            throw JsonError(fmt::format("invalid value: integer `{}`, expected {}", n.i, expected), at);
        case Number::Float:
            break;
    }
    throw JsonError(fmt::format("invalid type: floating point `{}`, expected {}", floatText(n.f), expected), at);
}

// A null stands for no value; everything else must satisfy readUnsigned.
std::optional<uint64_t> JsonReader::readOptionalUnsigned(uint64_t max, std::string_view expected) {
    if (skipBlanks() == 'n') {
        eat();
        readIdent("ull");
        return std::nullopt;
    }
    return readUnsigned(max, expected);
}

// Accepts an array as well as an object. The cursor's shape records which one was opened, so
// callers must branch on it, as skipComposite does.
JsonReader::Cursor JsonReader::beginStruct(std::string_view expected) {
    const int c = skipBlanks();
    if (c < 0) {
        peekError(kEofValue);
    }
    if (c != '{' && c != '[') {
        invalidType(expected);
    }
    // Comes before eat so that a depth error points at the opening bracket, which is still unread.
    enterNested();
    eat();
    return {c == '{' ? Shape::Object : Shape::Array, true};
}

JsonReader::Cursor JsonReader::beginSequence(std::string_view expected) {
    const int c = skipBlanks();
    if (c < 0) {
        peekError(kEofValue);
    }
    if (c != '[') {
        invalidType(expected);
    }
    enterNested();
    eat();
    return {Shape::Array, true};
}

// Returns -2 at the closing byte and leaves that byte for endStruct. Otherwise it moves past the
// separating comma and returns the next byte unread. In "[1,]" the second call eats the comma and
// returns "]", which nextElement reports as a trailing comma.
int JsonReader::nextMember(Cursor& cursor, int close) {
    int c = skipBlanks();
    if (c == close) {
        return -2;
    }
    const bool array = close == ']';
    // A comma before the first member is not eaten but returned like any first byte; nextKey then
    // rejects it, or the read of the element does.
    if (c == ',' && !cursor.first) {
        eat();
        c = skipBlanks();
    } else if (c >= 0) {
        if (!cursor.first) {
            peekError(array ? "expected `,` or `]`" : "expected `,` or `}`");
        }
        cursor.first = false;
    } else {
        peekError(array ? kEofList : kEofObject);
    }
    return c;
}

bool JsonReader::nextElement(Cursor& cursor) {
    const int c = nextMember(cursor, ']');
    if (c == -2) {
        return false;
    }
    if (c == ']') {
        peekError("trailing comma");
    }
    if (c < 0) {
        peekError(kEofValue);
    }
    return true;
}

// Stops right behind the key, so the caller must call colon before reading the value.
bool JsonReader::nextKey(Cursor& cursor, std::string& key) {
    const int c = nextMember(cursor, '}');
    if (c == -2) {
        return false;
    }
    if (c == '"') {
        eat();
        key.clear();
        readStringBody(&key);
        return true;
    }
    if (c == '}') {
        peekError("trailing comma");
    }
    if (c < 0) {
        peekError(kEofValue);
    }
    peekError("key must be a string");
}

void JsonReader::colon() {
    const int c = skipBlanks();
    if (c == ':') {
        eat();
        return;
    }
    peekError(c < 0 ? kEofObject : "expected `:`");
}

// Closes what beginStruct or beginSequence opened, and has to be called after a failed member too,
// with that error as inner. The level is given back first, so the depth stays right even if the
// closing check fails.
void JsonReader::endStruct(const Cursor& cursor, std::exception_ptr inner) {
    ++m_depth;
    std::exception_ptr own;
    try {
        const int c = skipBlanks();
        if (cursor.shape == Shape::Object) {
            if (c == '}') {
                eat();
            } else {
                peekError(c == ',' ? "trailing comma" : c < 0 ? kEofObject : "trailing characters");
            }
        } else {
            if (c == ']') {
                eat();
            } else if (c == ',') {
                eat();
                // The comma is already eaten to see what follows it: "]" makes it a trailing
                // comma, anything else counts as trailing characters.
                peekError(skipBlanks() == ']' ? "trailing comma" : "trailing characters");
            } else {
                peekError(c < 0 ? kEofList : "trailing characters");
            }
        }
    } catch (const JsonError&) {
        own = std::current_exception();
    }
    // The member's error happened earlier, so it wins over one found while closing.
    std::exception_ptr first = inner ? inner : own;
    if (!first) {
        return;
    }
    try {
        std::rethrow_exception(first);
    } catch (JsonError& e) {
        // An inner error without a column gets the current position, which is behind the closing
        // byte if that was just eaten. The bare throw passes on the same object, with the column
        // set here.
        fixPosition(e);
        throw;
    }
}

void JsonReader::skipComposite(int open) {
    Cursor cursor = beginStruct("any value");
    (void)open;
    std::exception_ptr inner;
    try {
        if (cursor.shape == Shape::Array) {
            while (nextElement(cursor)) {
                skipValue();
            }
        } else {
            // Nested objects overwrite m_scratch as well, which does no harm because a skipped key
            // is not used after it was read.
            while (nextKey(cursor, m_scratch)) {
                colon();
                skipValue();
            }
        }
    } catch (const JsonError&) {
        inner = std::current_exception();
    }
    endStruct(cursor, inner);
}

// Moves past one complete value without storing it. The first byte decides the kind, and the same
// readers as in a real read consume it, with strings given no place to go.
void JsonReader::skipValue() {
    const int c = skipBlanks();
    switch (c) {
        case -1: peekError(kEofValue);
        case 'n': eat(); readIdent("ull"); return;
        case 't': eat(); readIdent("rue"); return;
        case 'f': eat(); readIdent("alse"); return;
        case '"': eat(); readStringBody(nullptr); return;
        case '[':
        case '{': skipComposite(c); return;
        case '-': eat(); readNumber(false); return;
        default:
            if (isDigit(c)) {
                readNumber(true);
                return;
            }
            peekError("expected value");
    }
}

}  // namespace quarry::service
