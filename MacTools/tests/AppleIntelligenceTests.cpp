// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "mactools/Profile.h"
#include "mactools/Settings.h"
#include "support/MacFixture.h"

namespace mactools {
namespace {

using test::obj;

// Returns a reference into the catalog's list, valid only as long as that list. An unknown id
// throws, so a mistyped one fails the test that used it.
const Feature& feature(const std::string& id) {
    for (const auto& f : Catalog::features()) {
        if (f.id == id) return f;
    }
    throw std::runtime_error(id);
}

TEST(Profile, StableUuids) {
    // The value is the start of the SHA-1 of "abc", a9993e36 4706 816a ba3e 25717850c26c, with the
    // version digit of the third group set to 5: 816A becomes 516A. BA already has the variant
    // bits, so it stays.
    EXPECT_EQ(Profile::uuid("abc"), "A9993E36-4706-516A-BA3E-25717850C26C");
    EXPECT_EQ(Profile::uuid(Profile::kDomain), Profile::uuid(Profile::kDomain));
}

TEST(Profile, ContentsOfTheWrittenProfile) {
    auto parse = [](const Profile::Contents& contents) { return *diskcore::PropertyList::parse(Profile::data(contents)); };
    // Keeps the payloads in document order, so the comparisons below check their order as well as
    // their names.
    auto payloadTypes = [](const PlistObject& profile) {
        std::vector<std::string> out;
        for (const auto& p : *profile.find("PayloadContent")->array()) out.push_back(*p.find("PayloadIdentifier")->string());
        return out;
    };
    const std::string d(Profile::kDomain);
    // nullopt leaves the Apple Intelligence part out. With no other setting chosen, only the
    // payload for the tool's own domain remains.
    auto bare = parse({std::nullopt, {}});
    EXPECT_EQ(payloadTypes(bare), std::vector<std::string>{d + ".preferences." + d});
    EXPECT_EQ(*bare.find("PayloadUUID")->string(), Profile::uuid(d));
    EXPECT_NE(bare.find("PayloadDescription")->string()->find("chosen in Zizarer"), std::string::npos);

    // An empty set is not the same as nullopt: the Apple Intelligence part is present and no
    // feature is kept, so the restrictions payload appears.
    auto everything = parse({std::set<std::string>{}, {"safari-suggestions", "analytics"}});
    // Restrictions come first, then the preference domains in byte order, where a dot sorts before
    // letters and capitals before small letters. The double dot comes from the domain
    // ".GlobalPreferences", which has a dot of its own.
    EXPECT_EQ(payloadTypes(everything),
              (std::vector<std::string>{d + ".restrictions", d + ".preferences..GlobalPreferences",
                                        d + ".preferences.com.apple.MobileAsset", d + ".preferences.com.apple.MobileSMS", d + ".preferences.com.apple.Safari",
                                        d + ".preferences.com.apple.Siri", d + ".preferences.com.apple.assistant.support",
                                        d + ".preferences.com.apple.spatialphotosrelive",
                                        d + ".preferences." + d,
                                        d + ".preferences.group.com.apple.mail",
                                        d + ".preferences.group.com.apple.usernoted"}));

    // Installing it (as System Settings would) reads back as the contents.
    test::SampleMac sample;
    // Keeps genmoji out of the lock and adds analytics. The states checked after the installation
    // follow from this choice.
    Profile::Contents contents{std::set<std::string>{"genmoji"}, {"analytics"}};
    EXPECT_FALSE(Profile::matches(sample.mac, contents));
    sample.mac.installProfile(Profile::data(contents));
    EXPECT_EQ(Profile::installed(sample.mac), (Profile::Installed{true, true, {"genmoji"}, {"analytics"}}));
    EXPECT_TRUE(Profile::matches(sample.mac, contents));
    // The extra setting is the same, but nullopt says there is no Apple Intelligence part, and
    // that alone makes the contents differ.
    EXPECT_FALSE(Profile::matches(sample.mac, {std::nullopt, {"analytics"}}));
    // siri and photos-clean-up are not in the kept set, so the profile locks them off. genmoji is
    // in it and stays on.
    EXPECT_EQ(Settings::state(sample.mac, feature("siri")), FeatureState::lockedOff);
    EXPECT_EQ(Settings::state(sample.mac, feature("genmoji")), FeatureState::on);
    EXPECT_EQ(Settings::state(sample.mac, feature("photos-clean-up")), FeatureState::lockedOff);
    sample.mac.removeProfile();
    EXPECT_FALSE(Profile::installed(sample.mac).on);
}

TEST(Profile, MarkerReadBack) {
    test::SampleMac sample;
    // Only the marker file is written here, so on and ai are read back without any other managed
    // preference. The empty pieces in ",siri,,mail," are dropped, leaving two ids.
    sample.folder.write("Library/Managed Preferences/" + std::string(Profile::kDomain) + ".plist",
                        "<plist><dict><key>installed</key><true/><key>kept</key><string>,siri,,mail,</string>"
                        "</dict></plist>");
    auto installed = Profile::installed(sample.mac);
    EXPECT_TRUE(installed.on);
    EXPECT_TRUE(installed.ai);
    EXPECT_EQ(installed.kept, (std::set<std::string>{"siri", "mail"}));
}

// The steps share one sample Mac, and each adds to what the earlier ones wrote, so their order
// matters.
TEST(Settings, FeatureStates) {
    test::SampleMac sample;
    EXPECT_EQ(Settings::state(sample.mac, feature("siri")), FeatureState::on);
    // This is the owner's own preference and not a managed one, so the feature reads as off and
    // not as lockedOff.
    sample.mac.writeUser("com.apple.MobileSMS", "messageSummarizationEnabled", false, obj(false));
    EXPECT_EQ(Settings::state(sample.mac, feature("messages-summaries")), FeatureState::off);
    // Restrictions forced off but a forced preference at the wrong value: not locked.
    sample.folder.write("Library/Managed Preferences/com.apple.applicationaccess.plist",
                        "<plist><dict><key>allowMailSummary</key><false/><key>allowMailSmartReplies</key><false/></dict></plist>");
    sample.folder.write("Library/Managed Preferences/group.com.apple.mail.plist",
                        "<plist><dict><key>DisableAutomaticMessageSummarization</key><false/>"
                        "<key>PersonalizedSmartReplies</key><false/></dict></plist>");
    EXPECT_EQ(Settings::state(sample.mac, feature("mail")), FeatureState::on);
    // With an inventory, a set it does not list holds nothing; without one,
    // a size the service cannot give is unknown.
    Models::forgetInventory();
    EXPECT_EQ(Settings::state(sample.mac, feature("xcode-completion")), FeatureState::off);
    auto state = sample.mac.state();
    // Removes only the inventory and leaves the assets object in place, so the next reading finds
    // no list of sizes.
    state["assets"].erase("inventory");
    sample.mac.setState(state);
    // The inventory is remembered between readings. Without this call the state below could still
    // be judged by the list just erased.
    Models::forgetInventory();
    EXPECT_EQ(Settings::state(sample.mac, feature("photos-clean-up")), FeatureState::unknown);

    // Makes a size reader from a fixed table. The inner lambda copies the table, because the
    // parameter is gone when the reader is called. at() throws for a set outside the table, so an
    // unexpected question fails the test.
    auto read = [](std::map<std::string, std::optional<int64_t>> sizes) {
        return [sizes](const std::string& s) { return sizes.at(s); };
    };
    // A feature with no sets is off. One set with a size makes it on, even beside an unknown one.
    // Unknown beside 0 stays unknown, since the unknown set may still hold something.
    EXPECT_EQ(Settings::modelState({}, read({})), FeatureState::off);
    EXPECT_EQ(Settings::modelState({"a", "b"}, read({{"a", std::nullopt}, {"b", 1}})), FeatureState::on);
    EXPECT_EQ(Settings::modelState({"a", "b"}, read({{"a", std::nullopt}, {"b", 0}})), FeatureState::unknown);
}

TEST(Models, InventoryFoldersMatchingAndRemoval) {
    // Builds one asset record. The size key and the size's type vary, so the parser is tried with
    // both keys and with both strings and integers.
    auto entry = [](const char* present, const char* type, const char* sizeKey, const char* size) {
        return std::string("<dict><key>isPresentOnDevice</key>") + present + "<key>metadata</key><dict>" +
               "<key>AssetType</key><string>" + type + "</string><key>" + sizeKey + "</key>" + size + "</dict></dict>";
    };
    auto info = *diskcore::PropertyList::parse(
        "<plist><dict><key>SystemAssets</key><array>" + entry("<true/>", "T", "_UnarchivedSize", "<string>100</string>") +
        entry("<true/>", "T", "com.apple.UnifiedAssetFramework.UnarchivedSize", "<integer>9223372036854775807</integer>") +
        entry("<true/>", "U", "_UnarchivedSize", "<string>12a</string>") +
        entry("<false/>", "V", "_UnarchivedSize", "<integer>5</integer>") + "</array></dict></plist>");
    auto inventory = Models::parseInventory(info);
    // T adds 100 to the largest 64-bit value and stops at INT64_MAX instead of wrapping. "12a" is
    // no number, so U counts 0 but is still listed. V is not on the device and is left out.
    EXPECT_EQ(inventory, (std::map<std::string, int64_t>{{"T", INT64_MAX}, {"U", 0}}));
    EXPECT_TRUE(Models::parseInventory(obj(PlistObject::Dictionary{})).empty());

    test::TempFolder root;
    const std::string type = "com.apple.MobileAsset.UAF.FM.CodeLM";
    const std::string folder = "com_apple_MobileAsset_UAF_FM_CodeLM";
    // A folder that does not exist yet counts as holding nothing and is not an error.
    EXPECT_FALSE(Models::folderHoldsFiles(type, root.path()));
    // The description named after the folder and its ".purged" twin do not count as content, so a
    // set with just these two is empty. The file "extra" then tips the answer.
    root.write(folder + "/purpose_auto/" + folder + ".xml", "d");
    root.write(folder + "/purpose_auto/" + folder + ".xml.purged", "d");
    EXPECT_FALSE(Models::folderHoldsFiles(type, root.path()));
    root.write(folder + "/purpose_auto/extra", "x");
    EXPECT_TRUE(Models::folderHoldsFiles(type, root.path()));

    // A size reader that finds no set at all.
    auto none = [](const std::string&) { return std::optional<std::string>(); };
    auto [matched, skipped] = Models::matching({type}, none);
    EXPECT_TRUE(matched.empty());
    EXPECT_EQ(skipped, (SetProblems{{type, "not found on this version of macOS, so it was left alone"}}));
    // The same reader that only skipped the first set makes the whole call fail once "other" is
    // asked for too.
    EXPECT_THROW(Models::matching({type, "other"}, none), Failure);

    test::SampleMac sample;
    Models::forgetInventory();
    // An empty list fails even though approval is given. The next call names a set but is refused
    // approval, and fails as well.
    EXPECT_THROW(Models::remove(sample.mac, {}, 120, [] { return true; }), Failure);
    EXPECT_THROW(Models::remove(sample.mac, {type}, 120, [] { return false; }), Failure);
    int approvals = 0;
    // Approval is asked for again as the removal goes on: the counter says yes twice and no from
    // the third time. The Visual set is then reported as left alone, while the catalog before it
    // was removed without a problem.
    auto problems = Models::remove(sample.mac, {"com.apple.modelcatalog", "com.apple.MobileAsset.UAF.FM.Visual", type}, 120,
                                   [&] { return ++approvals < 3; });
    EXPECT_EQ(problems, (SetProblems{{"com.apple.MobileAsset.UAF.FM.Visual",
                                      "the approved profile changed; this set was left alone"}}));
    // The answer kept from before the removal is not the one that confirms it.
    EXPECT_EQ(Models::size(sample.mac, "com.apple.modelcatalog"), 0);
}

// The removal, the size reading and the waiting are passed in as functions, so this test touches
// no models and does not wait.
TEST(Commands, RemovalAndWaiting) {
    int removals = 0;
    auto remove = [&](const std::vector<std::string>&) {
        ++removals;
        return SetProblems{};
    };
    auto zero = [](const std::vector<std::string>&) { return std::optional<int64_t>(0); };
    // Tries the condition once and returns its answer, in place of waiting for it.
    auto immediate = [](const std::string&, const std::function<bool()>& c) { return c(); };
    // A known size of 0 means there is nothing to remove: remove is not called, and the result
    // still counts as confirmed.
    auto skipped = Commands::removeModels({"a"}, 0, remove, zero, immediate);
    EXPECT_EQ(removals, 0);
    EXPECT_EQ(skipped.freed, 0);
    EXPECT_TRUE(skipped.confirmed);
    // With the size before unknown, the removal runs, but the amount freed stays empty because
    // there is nothing to subtract from. The known case below gives 500 - 0 = 500.
    auto unknown = Commands::removeModels({"a"}, std::nullopt, remove, zero, immediate);
    EXPECT_EQ(removals, 1);
    EXPECT_FALSE(unknown.freed);
    auto measured = Commands::removeModels({"a"}, 500, remove, zero, immediate);
    EXPECT_EQ(measured.freed, 500);

    char* text = nullptr;
    size_t size = 0;
    // The stream sets text and size when it is flushed or closed, so they are read only after
    // fclose. The buffer then belongs to the test, which frees it.
    std::FILE* out = ::open_memstream(&text, &size);
    // With a limit of 0 the wait has failed before it starts, although the condition is true. The
    // output is what clears the progress line: back to its start, then erase to its end.
    EXPECT_FALSE(Commands::waitFor("x", [] { return true; }, 0, true, out));
    std::fclose(out);
    EXPECT_EQ(std::string(text, size), "\r\x1b[K");
    std::free(text);
    out = ::open_memstream(&text, &size);
    // With the fourth argument false nothing may be written, so the stream must stay empty even
    // though the wait succeeds.
    EXPECT_TRUE(Commands::waitFor("x", [] { return true; }, 1, false, out));
    std::fclose(out);
    EXPECT_EQ(size, 0u);
    std::free(text);
}

}  // namespace
}  // namespace mactools
