// SPDX-License-Identifier: MIT
#include "larkspool/json/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "diskcore/foundation/JsonWriter.h"

namespace larkspool::jsontext {

// Turns JSON data into text in two forms: a compact canonical form with sorted keys, and an
// indented form built call by call through PrettyWriter. Both share the string and double
// formatting here, so a number reads the same in either. The canonical walk is a template over a
// sink, so one traversal can append the text or just count its bytes. PrettyWriter keeps a stack
// with one flag per open container, which decides commas, line breaks and indentation.
void appendString(std::string& out, std::string_view text) {
    diskcore::JsonWriter::appendString(out, text, false);
}

// Lays out the shortest digits that read back as the same double. Plain decimals cover magnitudes
// from 1e-5 up to but excluding 1e16; beyond that an exponent is used. For 1234.5 the digits are
// 12345 with k = -1 and kk = 4, so the point goes after the fourth digit.
void appendDouble(std::string& out, double number) {
    if (!std::isfinite(number)) {
        out += "null";
        return;
    }
    if (number == 0.0) {
        out += std::signbit(number) ? "-0.0" : "0.0";
        return;
    }
    // Shortest round-trip digits in scientific form: d[.ddd]e±X.
    char scientific[40];
    auto result = std::to_chars(scientific, scientific + sizeof scientific, number,
                                std::chars_format::scientific);
    std::string_view form(scientific, static_cast<size_t>(result.ptr - scientific));
    if (form.front() == '-') {
        out += '-';
        form.remove_prefix(1);
    }
    size_t e = form.find('e');
    std::string digits;
    for (char c : form.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    std::string_view exponentText = form.substr(e + 1);
    // from_chars accepts a minus sign but not a plus, which would make it fail and leave the
    // exponent at 0.
    if (exponentText.front() == '+') {
        exponentText.remove_prefix(1);
    }
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    int length = static_cast<int>(digits.size());
    int k = exponent - (length - 1);  // value = digits × 10^k
    int kk = length + k;              // 10^(kk-1) <= value < 10^kk
    // 1e15 has k = 15 and kk = 16 and is written out in full, while 1e16 has kk = 17 and falls
    // through to the exponent form.
    if (k >= 0 && kk <= 16) {
        out += digits;
        out.append(static_cast<size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= 16) {
        out.append(digits, 0, static_cast<size_t>(kk));
        out += '.';
        out.append(digits, static_cast<size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        // For 0.00012 the digits are 12 and kk is -3, so three zeros follow the point.
        out += "0.";
        out.append(static_cast<size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
}

std::string formatDouble(double number) {
    std::string out;
    appendDouble(out, number);
    return out;
}

namespace {

// Where canonical text goes: appended to a string, or only counted.
struct AppendSink {
    std::string& out;
    void put(std::string_view text) { out.append(text); }
    void putString(std::string_view text) { appendString(out, text); }
};

// Must count exactly what AppendSink would write, or canonicalLength would disagree with the text
// from appendCanonical.
struct CountSink {
    size_t bytes = 0;
    void put(std::string_view text) { bytes += text.size(); }
    // Parsed strings are valid UTF-8, so only the escapes change the length.
    void putString(std::string_view text) {
        bytes += text.size() + 2;
        for (char c : text) {
            auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                bytes += 1;
            } else if (u < 0x20) {
                bool named = c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
                bytes += named ? 1 : 5;
            }
        }
    }
};

template <typename Sink>
void writeCanonical(Sink& sink, JsonElement value);

template <typename Sink>
void writeCanonicalObject(Sink& sink, simdjson::dom::object object) {
    std::vector<std::pair<std::string_view, JsonElement>> members;
    for (auto field : object) {
        members.emplace_back(field.key, field.value);
    }
    // Stability keeps equal keys in document order, which the duplicate check below relies on.
    // Members b:1, a:2, b:3 sort to a:2, b:1, b:3, and then b:1 is skipped.
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    sink.put("{");
    bool first = true;
    for (size_t i = 0; i < members.size(); ++i) {
        if (i + 1 < members.size() && members[i + 1].first == members[i].first) {
            continue;  // a later duplicate wins
        }
        // The flag and not the index decides the comma, because index 0 may itself be a skipped
        // duplicate.
        sink.put(first ? "" : ",");
        first = false;
        sink.putString(members[i].first);
        sink.put(":");
        writeCanonical(sink, members[i].second);
    }
    sink.put("}");
}

template <typename Sink>
void writeCanonical(Sink& sink, JsonElement value) {
    using simdjson::dom::element_type;
    switch (value.type()) {
        case element_type::OBJECT:
            writeCanonicalObject(sink, simdjson::dom::object(value));
            break;
        case element_type::ARRAY: {
            sink.put("[");
            bool first = true;
            for (JsonElement item : simdjson::dom::array(value)) {
                sink.put(first ? "" : ",");
                first = false;
                writeCanonical(sink, item);
            }
            sink.put("]");
            break;
        }
        case element_type::STRING:
            sink.putString(std::string_view(value));
            break;
        case element_type::INT64:
            sink.put(std::to_string(int64_t(value)));
            break;
        case element_type::UINT64:
            sink.put(std::to_string(uint64_t(value)));
            break;
        case element_type::DOUBLE:
            sink.put(formatDouble(double(value)));
            break;
        case element_type::BOOL:
            sink.put(bool(value) ? "true" : "false");
            break;
        case element_type::NULL_VALUE:
            sink.put("null");
            break;
    }
}

}  // namespace

void appendCanonical(std::string& out, JsonElement value) {
    AppendSink sink{out};
    writeCanonical(sink, value);
}

size_t canonicalLength(JsonElement value) {
    CountSink sink;
    writeCanonical(sink, value);
    return sink.bytes;
}

// Runs before a key, a value or an opening bracket. A value right after a key stays on the key's
// line. Anything else inside a container gets a comma if something precedes it, then a new line
// indented two spaces per open container. At the top level nothing is added.
void PrettyWriter::element() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasElement.empty()) {
        if (m_hasElement.back()) {
            m_out += ',';
        }
        m_hasElement.back() = true;
        m_out += '\n';
        m_out.append(2 * m_hasElement.size(), ' ');
    }
}

void PrettyWriter::open(char bracket) {
    element();
    m_out += bracket;
    m_hasElement.push_back(false);
}

// Needs a matching open, since it reads the top of the stack. The flag is popped before indenting
// so that the bracket lines up with the enclosing level. An empty container closes on the same
// line, as in [].
void PrettyWriter::close(char bracket) {
    bool hadElement = m_hasElement.back();
    m_hasElement.pop_back();
    if (hadElement) {
        m_out += '\n';
        m_out.append(2 * m_hasElement.size(), ' ');
    }
    m_out += bracket;
}

PrettyWriter& PrettyWriter::beginObject() {
    open('{');
    return *this;
}

PrettyWriter& PrettyWriter::endObject() {
    close('}');
    return *this;
}

PrettyWriter& PrettyWriter::beginArray() {
    open('[');
    return *this;
}

PrettyWriter& PrettyWriter::endArray() {
    close(']');
    return *this;
}

PrettyWriter& PrettyWriter::key(std::string_view name) {
    element();
    appendString(m_out, name);
    m_out += ": ";
    m_afterKey = true;
    return *this;
}

PrettyWriter& PrettyWriter::value(std::string_view text) {
    element();
    appendString(m_out, text);
    return *this;
}

PrettyWriter& PrettyWriter::value(uint64_t number) {
    element();
    m_out += std::to_string(number);
    return *this;
}

PrettyWriter& PrettyWriter::value(int64_t number) {
    element();
    m_out += std::to_string(number);
    return *this;
}

PrettyWriter& PrettyWriter::value(double number) {
    element();
    appendDouble(m_out, number);
    return *this;
}

PrettyWriter& PrettyWriter::value(bool flag) {
    element();
    m_out += flag ? "true" : "false";
    return *this;
}

PrettyWriter& PrettyWriter::null() {
    element();
    m_out += "null";
    return *this;
}

}  // namespace larkspool::jsontext
