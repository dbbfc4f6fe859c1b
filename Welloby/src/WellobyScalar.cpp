// SPDX-License-Identifier: MIT
#include "welloby/WellobyScalar.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "diskcore/foundation/Error.h"

namespace welloby {
namespace {

// Converts log property values to and from JSON and compares them. Strings are equal when their
// NFC forms match, so a precomposed "é" equals "e" followed by a combining acute accent; identical
// bytes skip the normalisation, and an ICU error counts as unequal. operator== relies on this for
// text and compares the other kinds directly.
bool canonicallyEqual(const std::string& a, const std::string& b) {
    if (a == b) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    icu::UnicodeString left = nfc->normalize(icu::UnicodeString::fromUTF8(a), status);
    icu::UnicodeString right = nfc->normalize(icu::UnicodeString::fromUTF8(b), status);
    return U_SUCCESS(status) && left == right;
}

}  // namespace

nlohmann::ordered_json WellobyScalar::toJson() const {
    if (const auto* text = stringValue()) {
        return *text;
    }
    if (const auto* value = numberValue()) {
        return *value;
    }
    if (const auto* flag = booleanValue()) {
        return *flag;
    }
    return nullptr;
}

WellobyScalar WellobyScalar::fromJson(const nlohmann::json& value) {
    if (value.is_null()) {
        return null();
    }
    if (value.is_boolean()) {
        return boolean(value.get<bool>());
    }
    if (value.is_number()) {
        // Integers pass is_number as well and become doubles, so 3 is held as 3.0.
        return number(value.get<double>());
    }
    if (value.is_string()) {
        return string(value.get<std::string>());
    }
    // Arrays and objects end up here.
    throw diskcore::EngineError("WellobyScalar", 1,
                                "A log property is not a string, number, Boolean or null.");
}

bool operator==(const WellobyScalar& a, const WellobyScalar& b) {
    // Equal indexes mean both sides hold the same kind, which makes the dereferences of b below
    // valid.
    if (a.m_value.index() != b.m_value.index()) {
        return false;
    }
    if (const auto* text = a.stringValue()) {
        return canonicallyEqual(*text, *b.stringValue());
    }
    if (const auto* value = a.numberValue()) {
        return *value == *b.numberValue();
    }
    if (const auto* flag = a.booleanValue()) {
        return *flag == *b.booleanValue();
    }
    // Both sides are null.
    return true;
}

}  // namespace welloby
