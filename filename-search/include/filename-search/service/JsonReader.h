// SPDX-License-Identifier: MIT
// A pull reader of one JSON request line, with the wire's error texts.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "filename-search/service/LineReader.h"

namespace quarry::service {

// A request line that does not parse. `what()` is the wire text: the
// reason, then " at line 1 column N" (the column counts the line's bytes up
// to where reading stopped).
class JsonError : public std::exception {
public:
    explicit JsonError(std::string reason) : m_reason(std::move(reason)) {}
    JsonError(std::string reason, size_t column) : m_reason(std::move(reason)), m_column(column) {}

    const std::string& reason() const { return m_reason; }
    bool hasPosition() const { return m_column.has_value(); }
    void setColumn(size_t column) { m_column = column; }
    std::string text() const;
    const char* what() const noexcept override { return m_reason.c_str(); }

private:
    std::string m_reason;
    std::optional<size_t> m_column;
};

// Reads JSON values from the current line of a LineReader, consuming bytes
// as it goes (nothing of the line is kept but the values asked for).
//
// Errors are JsonError. Syntax errors carry their column; record errors
// (missing, duplicate or mistyped fields) get the column where reading
// stood when the enclosing value ended. Nesting beyond 127 arrays or
// objects fails with "recursion limit exceeded". Strings keep every byte
// as it is, so names that are not UTF-8 arrive unchanged.
//
// Not thread-safe; one reader per line.
class JsonReader {
public:
    explicit JsonReader(LineReader& line) : m_line(line) {}

    // Skips blanks (space, tab, carriage return); the next byte or -1.
    int skipBlanks() {
        const int c = m_line.peek();
        return c > ' ' ? c : skipBlanksSlow();
    }
    void eat() { m_line.advance(); }
    size_t index() const { return m_line.index(); }

    [[noreturn]] void error(std::string_view reason);
    [[noreturn]] void peekError(std::string_view reason);
    // Gives `e` the current column when it has none yet.
    void fixPosition(JsonError& e) const;

    // A string value (leading blanks allowed) appended to `out`; a value of
    // another type fails with "invalid type: ..., expected <expected>".
    void readString(std::string& out, std::string_view expected = "a string");
    // An integer value in [0, max]; `expected` names the type ("u32").
    uint64_t readUnsigned(uint64_t max, std::string_view expected);
    // null, or an integer as readUnsigned.
    std::optional<uint64_t> readOptionalUnsigned(uint64_t max, std::string_view expected);
    // Any JSON value, checked and dropped.
    void skipValue();

    // Object members and array elements. `beginStruct` reads up to and
    // including "{" or "[" and says which; a value of another type fails
    // with "invalid type: ..., expected <expected>".
    enum class Shape { Object, Array };
    struct Cursor {
        Shape shape;
        bool first = true;
    };
    Cursor beginStruct(std::string_view expected);
    // An array value (`expected` is "a sequence").
    Cursor beginSequence(std::string_view expected);
    // Whether another element follows (positioned on it).
    bool nextElement(Cursor& cursor);
    // The next key into `key` (cleared first); false at "}".
    bool nextKey(Cursor& cursor, std::string& key);
    // Between a key and its value.
    void colon();
    // Ends the object or array of `cursor`, whatever happened inside: the
    // closing byte is consumed when present, and an error from inside
    // (`inner`) wins over one found here.
    void endStruct(const Cursor& cursor, std::exception_ptr inner);

    // Reads the string after its opening quote, appending its bytes.
    void readStringBody(std::string* out);

private:
    struct Number {
        enum Kind { Unsigned, Negative, Float } kind;
        uint64_t u = 0;
        int64_t i = 0;
        double f = 0;
    };
    Number readNumber(bool positive);
    // Appends a fraction and an exponent, when present, to `text`; true
    // when there was either (the number is then a float).
    bool readFractionAndExponent(std::string& text);
    void readIdent(std::string_view rest);
    void readEscape(std::string* out);
    uint16_t readHex4();
    [[noreturn]] void invalidType(std::string_view expected);
    void enterNested();
    int skipBlanksSlow();
    // Past the separator before the next member of an object or array
    // closed by `close`: the member's first byte, -1 at the line's end, or
    // -2 when the container closes here.
    int nextMember(Cursor& cursor, int close);
    // An unsigned integer wholly inside the buffer; nothing when the slow
    // road must decide (sign, fraction, exponent, leading zero, buffer end).
    std::optional<uint64_t> quickUnsigned();
    void leaveNested() { ++m_depth; }
    void skipComposite(int open);

    LineReader& m_line;
    int m_depth = 128;
    std::string m_scratch;
};

}  // namespace quarry::service
