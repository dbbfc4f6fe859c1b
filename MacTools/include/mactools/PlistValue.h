// SPDX-License-Identifier: MIT
// Typed preference values, the reads of other applications' preferences and
// the label of Music's launch entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "diskcore/plist/PropertyList.h"

namespace mactools {

class MacPlatform;

// Any property-list object as the preferences store holds it.
using PlistObject = diskcore::PlistValue;

// A Boolean, integer, double or text preference value.
class PlistValue {
public:
    enum class Kind { boolean, integer, real, string };
    using Storage = std::variant<bool, int64_t, double, std::string>;

    static PlistValue boolean(bool v) { return PlistValue(Storage(std::in_place_index<0>, v)); }
    static PlistValue integer(int64_t v) { return PlistValue(Storage(std::in_place_index<1>, v)); }
    static PlistValue real(double v) { return PlistValue(Storage(std::in_place_index<2>, v)); }
    static PlistValue string(std::string v) {
        return PlistValue(Storage(std::in_place_index<3>, std::move(v)));
    }

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    const Storage& storage() const { return m_value; }

    // A stored object as a value: text gives string, a Boolean bool, an
    // integer int, a real double; anything else (or nothing) gives nothing.
    static std::optional<PlistValue> from(const PlistObject* stored);
    // The value as a property-list object.
    PlistObject object() const;

    // Whether the stored object counts as this value: equal values, and
    // across bool/int (non-zero is true) and int/double (numerically).
    bool matches(const PlistObject* stored) const;

    // "true"/"false", the decimal integer, the shortest double that reads
    // back (always with a fraction or exponent: 0.0), or the text in double
    // quotes with nothing escaped.
    std::string description() const;
    // "-bool", "-int", "-float" or "-string".
    std::string_view typeFlag() const;

    // {"bool":{"_0":true}} and the like. Decoding throws EngineError of the
    // JSON decoder's domain: "Invalid number of keys found, expected one."
    // when not exactly one case key is present, or the payload's type error.
    nlohmann::json encoded() const;
    static PlistValue decoded(const nlohmann::json& object);

    friend bool operator==(const PlistValue&, const PlistValue&) = default;

private:
    explicit PlistValue(Storage value) : m_value(std::move(value)) {}
    Storage m_value;
};

// The decoder's message for an enum object with the wrong number of keys.
inline constexpr std::string_view kInvalidKeyCount = "Invalid number of keys found, expected one.";

namespace Prefs {

// "NSGlobalDomain" and ".GlobalPreferences" both name the global domain.
std::string applicationID(std::string_view domain);

// The stored value of `key` (the by-host value of this computer with
// `currentHost`, else the normal search where a forced value wins), or
// nothing. Never throws.
std::optional<PlistObject> read(MacPlatform& platform, std::string_view domain,
                                std::string_view key, bool currentHost = false);

// Whether a configuration profile forces `key` in `domain`.
bool isForced(MacPlatform& platform, std::string_view domain, std::string_view key);

}  // namespace Prefs

namespace MusicLaunch {

inline constexpr std::string_view kApp = "/System/Applications/Music.app";
inline constexpr std::string_view kLabelPrefix = "application.com.apple.Music.";

// "application.com.apple.Music.<file number of the bundle>.<file number of
// Contents/MacOS/Music>". Throws EngineError (POSIX) when either cannot be
// read, Failure("could not read the file number of <path>") without one.
std::string label(MacPlatform& platform);

}  // namespace MusicLaunch

}  // namespace mactools
