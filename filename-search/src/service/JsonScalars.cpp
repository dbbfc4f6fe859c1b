// SPDX-License-Identifier: MIT
// The JSON reader's scalars: strings with their escapes, numbers, idents.
#include <cmath>
#include <cstdlib>

#include "diskcore/foundation/Hex.h"
#include "diskcore/foundation/Utf8.h"
#include "filename-search/service/JsonReader.h"
#include "service/JsonTexts.h"

namespace quarry::service {
namespace {

using namespace texts;

}  // namespace

void JsonReader::readIdent(std::string_view rest) {
    for (char expected : rest) {
        const int c = m_line.peek();
        if (c < 0) {
            error(kEofValue);
        }
        m_line.advance();
        if (c != static_cast<uint8_t>(expected)) {
            error("expected ident");
        }
    }
}

uint16_t JsonReader::readHex4() {
    // Fewer than four bytes remain on the line, so the rest is consumed first and the error is
    // raised at the line's end.
    if (m_line.peekAhead(3) < 0) {
        while (m_line.peek() >= 0) {
            m_line.advance();
        }
        error(kEofString);
    }
    int value = 0;
    bool valid = true;
    // All four digits are consumed before validity is judged, so a bad digit is reported after the
    // group rather than in its middle. "00e9" builds 0, 0, 0xE, then 0xE9.
    for (int k = 0; k < 4; ++k) {
        const int h = diskcore::hexDigitValue(m_line.peek());
        m_line.advance();
        valid = valid && h >= 0;
        value = (value << 4) | (h < 0 ? 0 : h);
    }
    if (!valid) {
        error(kInvalidEscape);
    }
    return static_cast<uint16_t>(value);
}

// Expects the backslash to be consumed already and decodes what follows it, appending the result
// as UTF-8 when out is set.
void JsonReader::readEscape(std::string* out) {
    const int c = m_line.peek();
    if (c < 0) {
        error(kEofString);
    }
    m_line.advance();
    char plain = 0;
    switch (c) {
        case '"': plain = '"'; break;
        case '\\': plain = '\\'; break;
        case '/': plain = '/'; break;
        case 'b': plain = '\b'; break;
        case 'f': plain = '\f'; break;
        case 'n': plain = '\n'; break;
        case 'r': plain = '\r'; break;
        case 't': plain = '\t'; break;
        case 'u': {
            const uint16_t n = readHex4();
            if (n >= 0xDC00 && n <= 0xDFFF) {
                error("lone leading surrogate in hex escape");
            }
            if (n < 0xD800 || n > 0xDBFF) {
                if (out) {
                    diskcore::utf8::appendCodePoint(*out, n);
                }
                return;
            }
            for (int expected : {'\\', 'u'}) {
                const int next = m_line.peek();
                if (next < 0) {
                    error(kEofString);
                }
                m_line.advance();
                if (next != expected) {
                    error("unexpected end of hex escape");
                }
            }
            const uint16_t low = readHex4();
            if (low < 0xDC00 || low > 0xDFFF) {
                error("lone leading surrogate in hex escape");
            }
            if (out) {
                diskcore::utf8::appendCodePoint(*out, 0x10000 + ((static_cast<uint32_t>(n) - 0xD800) << 10) + (low - 0xDC00));
            }
            return;
        }
        default:
            error(kInvalidEscape);
    }
    if (out) {
        out->push_back(plain);
    }
}

void JsonReader::readStringBody(std::string* out) {
    while (true) {
        // The run may reach past this line, but a line feed is below 0x20 and so stops the scan.
        // The run has to be appended before the next peek, which can refill and move the buffer.
        const std::string_view run = m_line.buffered();
        size_t n = 0;
        while (n < run.size()) {
            const auto c = static_cast<uint8_t>(run[n]);
            if (c < 0x20 || c == '"' || c == '\\') {
                break;
            }
            ++n;
        }
        if (out && n > 0) {
            out->append(run.data(), n);
        }
        if (n < run.size() && run[n] == '"') {
            m_line.advance(n + 1);
            return;
        }
        m_line.advance(n);
        // Peeking again separates a special byte from a run that merely reached the end of the
        // buffer. It also makes a CRLF count as the end of the line, not as a control character.
        const int c = m_line.peek();
        if (c < 0) {
            error(kEofString);
        }
        m_line.advance();
        if (c == '"') {
            return;
        }
        if (c == '\\') {
            readEscape(out);
        } else if (c < 0x20) {
            error("control character (\\u0000-\\u001F) found while parsing a string");
        } else if (out) {
            // An ordinary byte gets here when the run was used up and peek fetched more input.
            out->push_back(static_cast<char>(c));
        }
    }
}

// With positive false the minus sign is already consumed, and value holds only the magnitude.
JsonReader::Number JsonReader::readNumber(bool positive) {
    // The text of the number, kept for the float forms.
    std::string text = positive ? "" : "-";
    const int first = m_line.peek();
    if (first < 0) {
        error(kEofValue);
    }
    m_line.advance();
    if (!isDigit(first)) {
        error(kInvalidNumber);
    }
    text.push_back(static_cast<char>(first));
    bool fits = true;
    uint64_t value = static_cast<uint64_t>(first - '0');
    if (first == '0') {
        if (isDigit(m_line.peek())) {
            peekError(kInvalidNumber);
        }
    } else {
        while (isDigit(m_line.peek())) {
            const auto digit = static_cast<uint64_t>(m_line.peek() - '0');
            // Tests for overflow before multiplying. With value 1844674407370955161 a next digit
            // of 5 still fits 64 bits, and 6 does not. Once fits is false it stays so, and text
            // alone carries the number.
            fits = fits && value <= (UINT64_MAX - digit) / 10;
            value = fits ? value * 10 + digit : value;
            text.push_back(static_cast<char>('0' + digit));
            m_line.advance();
        }
    }
    const bool fraction = readFractionAndExponent(text);
    Number number{};
    if (fraction || !fits) {
        number.kind = Number::Float;
        number.f = std::strtod(text.c_str(), nullptr);
        // strtod returns infinity for input such as 1e400.
        if (std::isinf(number.f)) {
            error("number out of range");
        }
    } else if (positive) {
        number.kind = Number::Unsigned;
        number.u = value;
    } else if (value == 0 || value > uint64_t{1} << 63) {
        number.kind = Number::Float;  // -0 and values below i64 read as floats
        number.f = -static_cast<double>(value);
    } else {
        number.kind = Number::Negative;
        // Negating as unsigned lets a magnitude of 2^63 become the lowest int64_t without signed
        // overflow.
        number.i = static_cast<int64_t>(0 - value);
    }
    return number;
}

// Appends what it reads to text for strtod and returns true if a point or exponent appeared, so
// 1e2 is a float although its value is whole.
bool JsonReader::readFractionAndExponent(std::string& text) {
    bool isFloat = false;
    auto digits = [&] {
        while (isDigit(m_line.peek())) {
            text.push_back(static_cast<char>(m_line.peek()));
            m_line.advance();
        }
    };
    if (m_line.peek() == '.') {
        isFloat = true;
        text.push_back('.');
        m_line.advance();
        if (!isDigit(m_line.peek())) {
            peekError(m_line.peek() < 0 ? kEofValue : kInvalidNumber);
        }
        digits();
    }
    if (m_line.peek() == 'e' || m_line.peek() == 'E') {
        isFloat = true;
        text.push_back('e');
        m_line.advance();
        if (m_line.peek() == '+' || m_line.peek() == '-') {
            text.push_back(static_cast<char>(m_line.peek()));
            m_line.advance();
        }
        const int d = m_line.peek();
        if (d < 0) {
            error(kEofValue);
        }
        m_line.advance();
        if (!isDigit(d)) {
            error(kInvalidNumber);
        }
        text.push_back(static_cast<char>(d));
        digits();
    }
    return isFloat;
}

}  // namespace quarry::service
