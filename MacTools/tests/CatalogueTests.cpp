// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>

#include "diskcore/foundation/Error.h"
#include "mactools/Catalog.h"
#include "mactools/Tweaks.h"
#include "support/MacFixture.h"

namespace mactools {
namespace {

using test::obj;

// Checks the value type held in preference lists, then the two fixed catalogues that build on it:
// the tweaks and the Apple Intelligence model sets. Values are compared with stored objects and
// sent through their encoded JSON and back. The tweak tests read one shared list by id, by group
// and by preset, then render single changes as command text against a sample Mac, whose folders
// decide some of that text. Counts and order are pinned, so a new or moved catalogue entry usually
// needs several numbers here changed together.
TEST(PlistValue, MatchesAcrossKinds) {
    // The comparison crosses number kinds, but not evenly. True matches a stored 1 and also a
    // stored 5, and integer 2 matches 2.0 but not 2.5. Integer 1 matches a stored true, while real
    // 0.0 does not match a stored false. A string holding 1 does not match the number 1.
    struct Case {
        PlistValue mine;
        std::optional<PlistObject> stored;
        bool matches;
    } cases[] = {
        {PlistValue::boolean(true), obj(int64_t(5)), true},
        {PlistValue::boolean(true), obj(int64_t(1)), true},
        {PlistValue::boolean(false), obj(int64_t(0)), true},
        {PlistValue::boolean(true), obj(int64_t(0)), false},
        {PlistValue::integer(2), obj(2.0), true},
        {PlistValue::integer(2), obj(2.5), false},
        {PlistValue::real(0.0), obj(int64_t(0)), true},
        {PlistValue::real(0.0), obj(false), false},
        {PlistValue::string("1"), obj(int64_t(1)), false},
        {PlistValue::integer(1), obj(true), true},
        {PlistValue::boolean(true), std::nullopt, false},
        {PlistValue::boolean(true), obj(PlistObject::Data{"x"}), false},
        {PlistValue::boolean(true), obj(PlistObject::Array{}), false},
    };
    for (const auto& c : cases) {
        // An absent value is passed as a null pointer, which has to count as no match.
        EXPECT_EQ(c.mine.matches(c.stored ? &*c.stored : nullptr), c.matches) << c.mine.description();
    }
}

TEST(PlistValue, DescriptionAndEncodedForm) {
    EXPECT_EQ(PlistValue::string("SCcf").description(), "\"SCcf\"");
    // A whole real keeps its fraction digit, so it reads differently from an integer such as 2
    // below.
    EXPECT_EQ(PlistValue::real(0.0).description(), "0.0");
    EXPECT_EQ(PlistValue::real(0.1).description(), "0.1");
    EXPECT_EQ(PlistValue::integer(2).description(), "2");
    EXPECT_EQ(PlistValue::integer(-7).encoded().dump(), R"({"int":{"_0":-7}})");
    // The smallest 64-bit integer would lose its exact value if the encoding went through a
    // double.
    for (const auto& value : {PlistValue::boolean(false), PlistValue::integer(INT64_MIN),
                              PlistValue::real(0.5), PlistValue::string("a/b")}) {
        EXPECT_EQ(PlistValue::decoded(value.encoded()), value);
    }
    // Two kinds at once, an unknown kind and no kind at all give the same message, so an unknown
    // key is not counted as a kind.
    for (const char* text : {R"({"bool":{"_0":true},"int":{"_0":1}})", R"({"date":{"_0":1}})", "{}"}) {
        try {
            PlistValue::decoded(nlohmann::json::parse(text));
            // Reached only when decoding returns without throwing.
            ADD_FAILURE() << text;
        } catch (const diskcore::EngineError& error) {
            EXPECT_EQ(error.message(), kInvalidKeyCount) << text;
        }
    }
    // Here the key is a known kind and the payload has the wrong type, so only the exception type
    // is checked, not the message.
    EXPECT_THROW(PlistValue::decoded(nlohmann::json::parse(R"({"int":{"_0":"2"}})")), diskcore::EngineError);
}

TEST(Tweaks, CatalogueShape) {
    const auto& all = Tweaks::all();
    ASSERT_EQ(all.size(), 41u);
    std::set<std::string> ids;
    // The set drops duplicates, so reaching the full count again proves that each id is unique.
    for (const auto& t : all) ids.insert(t.id);
    EXPECT_EQ(ids.size(), 41u);
    std::vector<size_t> perGroup;
    for (auto group : kTweakGroups) {
        perGroup.push_back(std::count_if(all.begin(), all.end(), [&](const Tweak& t) { return t.group == group; }));
    }
    // The counts follow the order of kTweakGroups and add up to 41, the size of the whole
    // catalogue.
    EXPECT_EQ(perGroup, (std::vector<size_t>{8, 5, 3, 13, 7, 5}));
    // Groups stand together, in group order.
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const Tweak& a, const Tweak& b) { return a.group < b.group; }));
    int since15 = 0, restarts = 0;
    for (const auto& t : all) {
        since15 += t.since == OsVersion{15, 0};
        restarts += !t.restart.empty();
    }
    EXPECT_EQ(since15, 3);
    EXPECT_EQ(restarts, 15);
    EXPECT_EQ(Tweaks::tweak("improve-siri")->changes[0].value, PlistValue::integer(2));
    EXPECT_EQ(Tweaks::tweak("dock-delay")->changes[0].value, PlistValue::real(0.0));
    EXPECT_EQ(Tweaks::tweak("smart-punctuation")->changes[1].key, "NSAutomaticDashSubstitutionEnabled");
    // Ids are matched with case: "analytics" exists, yet its capitalised form finds nothing.
    EXPECT_EQ(Tweaks::tweak("Analytics"), nullptr);
    EXPECT_EQ(Tweaks::tweak("nope"), nullptr);
    EXPECT_EQ(tweakGroup("Privacy"), std::nullopt);
    EXPECT_EQ(tweakGroup("typing"), TweakGroup::typing);
}

TEST(Tweaks, Presets) {
    auto ids = [](const std::vector<Tweak>& list) {
        std::vector<std::string> out;
        for (const auto& t : list) out.push_back(t.id);
        return out;
    };
    auto recommended = Tweaks::preset(Preset::recommended, OsVersion{14, 5});
    auto privacy = Tweaks::preset(Preset::privacy, OsVersion{15, 0});
    EXPECT_EQ(recommended.size(), 13u);
    EXPECT_EQ(privacy.size(), 15u);
    auto expected = ids(recommended);
    // The first insertion shifts the later ids, so index 7 lands directly after it. Privacy is
    // therefore the 13 recommended tweaks plus two, 15 in all, with the shared order kept.
    expected.insert(expected.begin() + 6, "safari-suggestions");
    expected.insert(expected.begin() + 7, "game-center");
    EXPECT_EQ(ids(privacy), expected);
    // An unknown system version gives an empty preset, as does a version that is too old.
    EXPECT_TRUE(Tweaks::preset(Preset::privacy, std::nullopt).empty());
    EXPECT_TRUE(Tweaks::preset(Preset::recommended, OsVersion{13, 9}).empty());
}

TEST(Tweaks, ReviewTexts) {
    test::SampleMac sample;
    auto text = [&](const char* id, size_t change = 0) {
        return Tweaks::tweak(id)->changes[change].command(sample.mac);
    };
    EXPECT_EQ(text("analytics"), "profile: com.apple.applicationaccess allowDiagnosticSubmission = false");
    EXPECT_EQ(text("improve-siri"), "profile: com.apple.assistant.support Siri Data Sharing Opt-In Status = 2 (locked)");
    EXPECT_EQ(text("search-this-folder"), "defaults write com.apple.finder \"FXDefaultSearchScope\" -string \"SCcf\"");
    EXPECT_EQ(text("dock-delay"), "defaults write com.apple.dock \"autohide-delay\" -float 0.0");
    EXPECT_EQ(text("media-keys"), "launchctl disable gui/$UID/com.apple.rcd && launchctl bootout gui/$UID/com.apple.rcd");
    EXPECT_EQ(text("show-library"), "chflags nohidden ~/Library");
    EXPECT_EQ(text("dock-apple-apps"),
              "remove from the Dock: com.apple.news, com.apple.TV, com.apple.Music, com.apple.podcasts, "
              "com.apple.iBooksX, com.apple.freeform, com.apple.Maps, com.apple.stocks");
    EXPECT_EQ(Change::pref("d", "k", PlistValue::boolean(true), true).command(sample.mac),
              "defaults -currentHost write d \"k\" -bool true");
    // The label is computed from the sample's Music app, so the test pins its prefix and reuses
    // the computed rest in the expected command.
    auto label = MusicLaunch::label(sample.mac);
    EXPECT_TRUE(label.starts_with("application.com.apple.Music."));
    EXPECT_EQ(text("music-launches"), "launchctl disable gui/$UID/" + label + " && launchctl bootout gui/$UID/" + label);
    // With the app bundle gone no label can be found, and the text says so instead of showing a
    // command with a gap in it.
    std::filesystem::remove_all(sample.folder.path("System/Applications/Music.app"));
    EXPECT_EQ(text("music-launches"), "could not identify Music's application launch entry");
}

TEST(AppleIntelligenceCatalogue, SetsToRemove) {
    EXPECT_EQ(Catalog::features().size(), 14u);
    EXPECT_EQ(Catalog::setsToRemove({}).size(), 5u);
    std::set<std::string> all;
    for (const auto& f : Catalog::features()) all.insert(f.id);
    EXPECT_TRUE(Catalog::setsToRemove(all).empty());
    // Keeping either of these features spares no model set, so all five are still removed. Keeping
    // genmoji spares two and leaves three, in a fixed order.
    EXPECT_EQ(Catalog::setsToRemove({"chatgpt"}).size(), 5u);
    EXPECT_EQ(Catalog::setsToRemove({"inline-predictions"}).size(), 5u);
    EXPECT_EQ(Catalog::setsToRemove({"genmoji"}),
              (std::vector<std::string>{"com.apple.MobileAsset.UAF.Photos.SpatialPhotosRelive",
                                        "com.apple.MobileAsset.UAF.Photos.MagicCleanup",
                                        "com.apple.MobileAsset.UAF.FM.CodeLM"}));
    // The lookup takes a set's name, which can differ from its asset type.
    EXPECT_EQ(Catalog::modelSet("com.apple.modelcatalog")->assetType,
              "com.apple.MobileAsset.UAF.FM.GenerativeModels");
    EXPECT_EQ(Catalog::modelSet("other"), nullptr);
}

}  // namespace
}  // namespace mactools
