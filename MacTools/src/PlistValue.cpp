// SPDX-License-Identifier: MIT
#include "mactools/PlistValue.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"
#include "mactools/MacPlatform.h"
#include "mactools/Shell.h"

namespace mactools {

namespace {

// Indexed by the position of the value's type in m_value, and decoded() switches on the same
// positions. Reordering either side would save values under the wrong name.
constexpr const char* kCaseNames[] = {"bool", "int", "double", "string"};

std::optional<double> numberOf(const PlistValue& value) {
    if (auto* i = std::get_if<int64_t>(&value.storage())) {
        return static_cast<double>(*i);
    }
    if (auto* d = std::get_if<double>(&value.storage())) {
        return *d;
    }
    return std::nullopt;
}

}  // namespace

// Gives nullopt both for a missing value and for one that is none of the four simple types, such
// as an array or a dictionary.
std::optional<PlistValue> PlistValue::from(const PlistObject* stored) {
    if (!stored) {
        return std::nullopt;
    }
    const auto& s = stored->storage();
    if (auto* text = std::get_if<std::string>(&s)) {
        return string(*text);
    }
    if (auto* flag = std::get_if<bool>(&s)) {
        return boolean(*flag);
    }
    if (auto* number = std::get_if<int64_t>(&s)) {
        return integer(*number);
    }
    if (auto* number = std::get_if<double>(&s)) {
        return real(*number);
    }
    return std::nullopt;
}

// The visitor passes on the exact stored type, so a boolean stays a boolean and does not turn into
// an integer.
PlistObject PlistValue::object() const {
    return std::visit([](const auto& v) { return PlistObject(PlistObject::Storage(v)); }, m_value);
}

// Compares loosely where a setting may be stored under a neighbouring type: true matches any
// non-zero integer, false matches 0, and integer 1 matches real 1.0. A missing or non-simple
// stored value matches nothing.
bool PlistValue::matches(const PlistObject* stored) const {
    auto other = from(stored);
    if (!other) {
        return false;
    }
    auto mine = kind();
    auto theirs = other->kind();
    if (mine == Kind::boolean && theirs == Kind::integer) {
        return std::get<bool>(m_value) == (std::get<int64_t>(other->m_value) != 0);
    }
    if (mine == Kind::integer && theirs == Kind::boolean) {
        return std::get<bool>(other->m_value) == (std::get<int64_t>(m_value) != 0);
    }
    if ((mine == Kind::integer && theirs == Kind::real) ||
        (mine == Kind::real && theirs == Kind::integer)) {
        // Both kinds were just checked to be numeric, so numberOf returns a value for each.
        return *numberOf(*this) == *numberOf(*other);
    }
    return *this == *other;
}

std::string PlistValue::description() const {
    switch (kind()) {
        case Kind::boolean:
            return std::get<bool>(m_value) ? "true" : "false";
        case Kind::integer:
            return std::to_string(std::get<int64_t>(m_value));
        case Kind::real: {
            char text[64];
            auto end = std::to_chars(text, text + sizeof text, std::get<double>(m_value)).ptr;
            std::string out(text, end);
            // The shortest form of 3.0 is "3", which would look like an integer, so it becomes
            // "3.0". Text with a point or an exponent stays as it is, and the "n" also leaves
            // "inf" and "nan" alone.
            if (out.find_first_of(".en") == std::string::npos) {
                out += ".0";
            }
            return out;
        }
        case Kind::string:
            return "\"" + std::get<std::string>(m_value) + "\"";
    }
    return {};
}

std::string_view PlistValue::typeFlag() const {
    switch (kind()) {
        case Kind::boolean: return "-bool";
        case Kind::integer: return "-int";
        case Kind::real: return "-float";
        case Kind::string: return "-string";
    }
    return {};
}

// Wraps the value in an object named after its type: true becomes {"bool": {"_0": true}}. The name
// keeps 1 and 1.0 apart when the value is read back.
nlohmann::json PlistValue::encoded() const {
    nlohmann::json payload = nlohmann::json::object();
    std::visit([&](const auto& v) { payload["_0"] = v; }, m_value);
    nlohmann::json object = nlohmann::json::object();
    object[kCaseNames[m_value.index()]] = std::move(payload);
    return object;
}

// Reads the form that encoded() writes and throws on anything else. Exactly one of the four type
// names must be present; further keys with other names are ignored.
PlistValue PlistValue::decoded(const nlohmann::json& object) {
    using namespace diskcore;
    if (!object.is_object()) {
        throw EngineError(std::string(json::kDecoderDomain), 1, "The value is not an object.");
    }
    int found = -1;
    for (int index = 0; index < 4; ++index) {
        if (object.contains(kCaseNames[index])) {
            if (found >= 0) {
                // Two type names at once leave the type undecided. The negative mark sends this
                // case to the same error as finding none.
                found = -2;
                break;
            }
            found = index;
        }
    }
    if (found < 0) {
        throw EngineError(std::string(json::kDecoderDomain), 1, std::string(kInvalidKeyCount));
    }
    const auto& payload = object.at(kCaseNames[found]);
    if (!payload.is_object()) {
        json::fail(kCaseNames[found], "is not an object");
    }
    switch (found) {
        case 0: return boolean(json::requireBool(payload, "_0"));
        case 1: return integer(json::requireInt64(payload, "_0"));
        case 2: return real(json::requireDouble(payload, "_0"));
        default: return string(json::requireString(payload, "_0"));
    }
}

// Both spellings of the global domain lead to one identifier, so reads and forced checks ask about
// the same place.
std::string Prefs::applicationID(std::string_view domain) {
    if (domain == "NSGlobalDomain" || domain == ".GlobalPreferences") {
        return ".GlobalPreferences";
    }
    return std::string(domain);
}

std::optional<PlistObject> Prefs::read(MacPlatform& platform, std::string_view domain,
                                       std::string_view key, bool currentHost) {
    auto application = applicationID(domain);
    // A value for the current host is read from the user's own store for this machine; other reads
    // go through the application lookup.
    if (currentHost) {
        return platform.readUser(application, std::string(key), true);
    }
    return platform.readApp(application, std::string(key));
}

bool Prefs::isForced(MacPlatform& platform, std::string_view domain, std::string_view key) {
    return platform.isForced(applicationID(domain), std::string(key));
}

// Builds the label from the file numbers of the app bundle and its executable, so numbers 120 and
// 345 end it in "120.345". Replacing either one with a new file changes the label, and an older
// label no longer matches.
std::string MusicLaunch::label(MacPlatform& platform) {
    auto fileNumber = [&](const std::string& macPath) {
        struct stat status{};
        auto local = platform.resolve(macPath);
        // lstat describes a symbolic link itself, not its target. errno is read straight after the
        // call, and the error names the macOS path, not the resolved one.
        if (::lstat(local.c_str(), &status) != 0) {
            throw diskcore::EngineError::posix(errno, macPath);
        }
        if (status.st_ino == 0) {
            throw Failure("could not read the file number of " + macPath);
        }
        return std::to_string(status.st_ino);
    };
    std::string app(kApp);
    auto bundle = fileNumber(app);
    auto executable = fileNumber(app + "/Contents/MacOS/Music");
    return std::string(kLabelPrefix) + bundle + "." + executable;
}

}  // namespace mactools
