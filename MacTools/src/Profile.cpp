// SPDX-License-Identifier: MIT
#include "mactools/Profile.h"

#include <openssl/sha.h>

#include <algorithm>
#include <map>

#include "mactools/Catalog.h"
#include "mactools/Tweaks.h"
#include "mactools/XmlPlist.h"

namespace mactools {

namespace {

using Dictionary = PlistObject::Dictionary;

PlistObject obj(PlistObject::Storage value) { return PlistObject(std::move(value)); }
PlistObject text(std::string value) { return obj(std::move(value)); }

// Sets `key` in an ordered dictionary, replacing an earlier value.
void put(Dictionary& dict, const std::string& key, PlistObject value) {
    // A replaced key keeps its first position, so the order of entries depends only on when each
    // key was first set.
    for (auto& entry : dict) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    dict.emplace_back(key, std::move(value));
}

// The inverse of splitIds. Sorted order makes equal sets give equal text; an id must not contain a
// comma, or it would come back as two.
std::string joinedSorted(const std::set<std::string>& ids) {
    std::string out;
    for (const auto& id : ids) {  // std::set iterates in ascending order
        if (!out.empty()) out += ",";
        out += id;
    }
    return out;
}

// The fields every payload shares. The UUID is derived from the identifier, so building the
// profile again gives each payload the same identity.
Dictionary payload(const std::string& type, const std::string& suffix, const std::string& name) {
    std::string identifier = std::string(Profile::kDomain) + "." + suffix;
    return Dictionary{{"PayloadType", text(type)},
                      {"PayloadVersion", obj(int64_t(1))},
                      {"PayloadIdentifier", text(identifier)},
                      {"PayloadUUID", text(Profile::uuid(identifier))},
                      {"PayloadDisplayName", text(name)}};
}

// Empty pieces are dropped, so "a,,b" gives a and b, and empty text gives an empty set. A missing
// or non-string value also gives an empty set.
std::set<std::string> splitIds(const std::optional<PlistObject>& value) {
    std::set<std::string> ids;
    if (!value || !value->string()) return ids;
    const std::string& s = *value->string();
    size_t start = 0;
    while (start <= s.size()) {
        size_t comma = s.find(',', start);
        if (comma == std::string::npos) comma = s.size();
        if (comma > start) ids.insert(s.substr(start, comma - start));
        start = comma + 1;
    }
    return ids;
}

}  // namespace

// Turns a name into a fixed UUID from the first 16 of SHA-1's 20 bytes, so the same name gives the
// same UUID on every run.
std::string Profile::uuid(std::string_view name) {
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
    // Sets the version digit to 5 and the variant bits to binary 10, as the UUID format requires.
    // A byte 0xAB at index 6 becomes 0x5B.
    digest[6] = (digest[6] & 0x0F) | 0x50;
    digest[8] = (digest[8] & 0x3F) | 0x80;
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the usual 8-4-4-4-12 grouping of digits.
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

// Builds the whole profile from `contents` alone, without looking at what is installed. Settings
// are gathered by domain first and wrapped into payloads afterwards, because features and tweaks
// may write to the same domain.
std::string Profile::data(const Contents& contents) {
    Dictionary restrictions = payload("com.apple.applicationaccess", "restrictions", "Restrictions");
    std::map<std::string, Dictionary> forced;
    // Without an AI choice, no feature or model is touched. With one, each feature missing from
    // the set is turned off, so an empty set turns off all of them.
    if (contents.ai) {
        for (const auto& feature : Catalog::features()) {
            if (contents.ai->count(feature.id)) continue;
            for (const auto& key : feature.restrictions) put(restrictions, key, obj(false));
            for (const auto& pref : feature.preferences) put(forced[pref.domain], pref.key, obj(pref.off));
        }
        for (const auto& name : Catalog::setsToRemove(*contents.ai)) {
            if (const auto* set = Catalog::modelSet(name)) {
                // Points the download address for this asset type at the local machine, so that a
                // removed model is not fetched again.
                put(forced["com.apple.MobileAsset"], "DownloadServerBaseURLOverride-" + set->assetType,
                    text("https://127.0.0.1:9/tolvane-blocked/"));
            }
        }
    }
    // Runs after the features, so a tweak that sets the same key in the same domain wins.
    for (const auto& tweak : Tweaks::all()) {
        if (!contents.tweaks.count(tweak.id)) continue;
        for (const auto& change : tweak.changes) {
            if (change.kind == Change::Kind::restriction) {
                put(restrictions, change.key, obj(false));
            } else if (change.kind == Change::Kind::forced) {
                // A forced change must carry a value, as it is dereferenced without a check.
                put(forced[change.domain], change.key, change.value->object());
            }
        }
    }
    // The profile records its own contents here, and installed() reads these four keys back. "ai"
    // is stored separately because an empty "kept" would otherwise look the same with and without
    // an AI choice.
    forced[std::string(kDomain)] = Dictionary{{"installed", obj(true)},
                                              {"ai", obj(contents.ai.has_value())},
                                              {"tweaks", text(joinedSorted(contents.tweaks))},
                                              {"kept", text(contents.ai ? joinedSorted(*contents.ai) : "")}};
    PlistObject::Array inner;
    // The dictionary starts with only "Payload..." keys, so an "allow" key shows that a
    // restriction was really added. Without one, the payload is left out.
    if (std::any_of(restrictions.begin(), restrictions.end(),
                    [](const auto& entry) { return entry.first.starts_with("allow"); })) {
        inner.push_back(obj(std::move(restrictions)));
    }
    for (auto& [domain, values] : forced) {  // std::map: ascending domain order
        Dictionary managed = payload("com.apple.ManagedClient.preferences", "preferences." + domain,
                                     "Forced settings: " + domain);
        // The settings are nested as domain, then "Forced", then a list with one entry that holds
        // "mcx_preference_settings".
        Dictionary settings{{"mcx_preference_settings", obj(std::move(values))}};
        Dictionary forcedList{{"Forced", obj(PlistObject::Array{obj(std::move(settings))})}};
        managed.emplace_back("PayloadContent", obj(Dictionary{{domain, obj(std::move(forcedList))}}));
        inner.push_back(obj(std::move(managed)));
    }
    Dictionary outer{
        {"PayloadType", text("Configuration")},
        {"PayloadVersion", obj(int64_t(1))},
        {"PayloadIdentifier", text(std::string(kDomain))},
        {"PayloadUUID", text(uuid(kDomain))},
        {"PayloadDisplayName", text("Zizarer Apple Intelligence")},
        {"PayloadDescription",
         text("Turns off Apple Intelligence and the settings chosen in Zizarer, and stops removed "
              "models downloading again. Remove this profile to undo.")},
        {"PayloadOrganization", text("Zizarer")},
        {"PayloadScope", text("System")},
        {"PayloadRemovalDisallowed", obj(false)},
        {"PayloadContent", obj(std::move(inner))},
    };
    return XmlPlist::encode(obj(std::move(outer)));
}

// Trusts the marker only when it is forced, so a plain preference of the same name doesn't count
// as an installed profile.
Profile::Installed Profile::installed(MacPlatform& platform) {
    std::string domain(kDomain);
    Installed result;
    if (!platform.isForced(domain, "installed")) return result;
    result.on = true;
    auto ai = platform.readApp(domain, "ai");
    auto* flag = ai ? std::get_if<bool>(&ai->storage()) : nullptr;
    // A missing or non-boolean flag is taken as true, so such a profile counts as managing AI.
    result.ai = flag ? *flag : true;
    result.kept = splitIds(platform.readApp(domain, "kept"));
    result.tweaks = splitIds(platform.readApp(domain, "tweaks"));
    return result;
}

bool Profile::matches(MacPlatform& platform, const Contents& contents) {
    auto profile = installed(platform);
    if (!profile.on) return false;
    // An AI choice matches only an AI choice: a profile that manages AI and keeps nothing differs
    // from contents without one.
    if (profile.ai) return contents.ai && *contents.ai == profile.kept && contents.tweaks == profile.tweaks;
    return !contents.ai && contents.tweaks == profile.tweaks;
}

std::string Profile::file(MacPlatform& platform) {
    return platform.places().downloads + "/" + std::string(kFileName);
}

}  // namespace mactools
