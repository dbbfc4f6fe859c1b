// SPDX-License-Identifier: MIT
#include "mactools/XmlPlist.h"

#include "diskcore/foundation/Base64.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/foundation/Utf8.h"

namespace mactools::XmlPlist {

namespace {

// Turns a property list value into XML property list text. The encode function writes the fixed
// header, lets element walk the value recursively into one growing string, then closes the root.
// Keys and text values pass through escaped, which runs them through the UTF-8 sanitizer before
// replacing ampersands and angle brackets. Quotes stay as they are, because the text lands between
// tags and not inside an attribute.
void escaped(std::string& out, std::string_view text) {
    for (char c : diskcore::utf8::sanitized(text)) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

// A call writes its own leading tabs and ends with a newline, and children get depth + 1: a
// dictionary at depth 0 has its keys and values behind one tab. Entries keep their stored order.
void element(std::string& out, const PlistObject& object, int depth) {
    std::string indent(depth, '\t');
    const auto& s = object.storage();
    out += indent;
    if (auto* dict = std::get_if<PlistObject::Dictionary>(&s)) {
        if (dict->empty()) {
            out += "<dict/>\n";
            return;
        }
        out += "<dict>\n";
        for (const auto& [key, value] : *dict) {
            out += indent + "\t<key>";
            escaped(out, key);
            out += "</key>\n";
            element(out, value, depth + 1);
        }
        out += indent + "</dict>\n";
    } else if (auto* array = std::get_if<PlistObject::Array>(&s)) {
        if (array->empty()) {
            out += "<array/>\n";
            return;
        }
        out += "<array>\n";
        for (const auto& value : *array) element(out, value, depth + 1);
        out += indent + "</array>\n";
    } else if (auto* text = std::get_if<std::string>(&s)) {
        out += "<string>";
        escaped(out, *text);
        out += "</string>\n";
    } else if (auto* number = std::get_if<int64_t>(&s)) {
        out += "<integer>" + std::to_string(*number) + "</integer>\n";
    } else if (auto* big = std::get_if<PlistObject::OutOfRangeInteger>(&s)) {
        // This kind carries its number as text, so it is written without a numeric conversion that
        // could change it.
        out += "<integer>";
        escaped(out, big->text);
        out += "</integer>\n";
    } else if (auto* real = std::get_if<double>(&s)) {
        out += "<real>";
        diskcore::JsonWriter::appendDouble(out, *real);
        out += "</real>\n";
    } else if (auto* flag = std::get_if<bool>(&s)) {
        out += *flag ? "<true/>\n" : "<false/>\n";
    } else if (auto* data = std::get_if<PlistObject::Data>(&s)) {
        out += "<data>" + diskcore::base64::encode(data->bytes) + "</data>\n";
    } else if (auto* date = std::get_if<PlistObject::DateText>(&s)) {
        out += "<date>";
        escaped(out, date->iso8601);
        out += "</date>\n";
    }
}

}  // namespace

std::string encode(const PlistObject& object) {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    element(out, object, 0);
    out += "</plist>\n";
    return out;
}

}  // namespace mactools::XmlPlist
