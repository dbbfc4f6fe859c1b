// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "mactools/BinaryPlist.h"
#include "mactools/Journal.h"
#include "mactools/Plan.h"
#include "support/FaultyFileLayer.h"
#include "support/MacFixture.h"

namespace mactools {
namespace {

using test::obj;

constexpr int64_t kMarch1 = 1740821400;  // 2025-03-01T09:30:00Z

TEST(Journal, BytesOfOnePreferenceEntry) {
    Journal journal;
    journal.entries["pref:com.apple.finder:FXDefaultSearchScope"] =
        JournalEntry{"search-this-folder", kMarch1, Previous::pref(PlistValue::string("a/b"))};
    EXPECT_EQ(journal.encoded(),
              "{\n"
              "  \"entries\" : {\n"
              "    \"pref:com.apple.finder:FXDefaultSearchScope\" : {\n"
              "      \"date\" : \"2025-03-01T09:30:00Z\",\n"
              "      \"previous\" : {\n"
              "        \"pref\" : {\n"
              "          \"_0\" : {\n"
              "            \"string\" : {\n"
              "              \"_0\" : \"a\\/b\"\n"
              "            }\n"
              "          }\n"
              "        }\n"
              "      },\n"
              "      \"tweak\" : \"search-this-folder\"\n"
              "    }\n"
              "  }\n"
              "}");
}

TEST(Journal, EveryKindRoundTrips) {
    Journal journal;
    journal.entries["pref:a:b"] = {"t1", kMarch1, Previous::pref(std::nullopt)};
    journal.entries["pref:a:c:currentHost"] = {"t1", kMarch1, Previous::pref(PlistValue::real(0.5))};
    journal.entries["service:x"] = {"t2", kMarch1 + 1, Previous::service(true)};
    journal.entries["dock:a,b"] = {"t3", kMarch1, Previous::dock({{1, std::string("bplist00\0\x01", 10)}, {3, "z"}})};
    journal.entries["library"] = {"t4", kMarch1, Previous::hidden(false)};
    journal.entries["background:gui/x"] = {"background:gui/x", kMarch1, Previous::background(false)};
    EXPECT_EQ(Journal::decoded(journal.encoded()), journal);
    EXPECT_NE(journal.encoded().find("\"pref\" : {}"), std::string::npos);
}

TEST(Journal, UnreadableForms) {
    const std::string entry = R"({"entries":{"k":{"tweak":"t","date":"DATE","previous":PREV}}})";
    auto with = [&](std::string date, std::string previous) {
        auto text = entry;
        text.replace(text.find("DATE"), 4, date);
        text.replace(text.find("PREV"), 4, previous);
        return text;
    };
    const std::string bad[] = {
        "{}",
        "not json",
        with("2025-03-01T09:30:00.5Z", R"({"hidden":{"_0":true}})"),
        with("2025-03-01 09:30:00", R"({"hidden":{"_0":true}})"),
        with("2025-03-01T09:30:00Z", R"({"hidden":{"_0":true},"service":{"disabled":true}})"),
        with("2025-03-01T09:30:00Z", R"({"other":{}})"),
        with("2025-03-01T09:30:00Z", R"({"dock":{"_0":[{"index":0,"plist":"!!"}]}})"),
        with("2025-03-01T09:30:00Z", R"({"service":{"disabled":"yes"}})"),
        R"({"entries":{"k":{"date":"2025-03-01T09:30:00Z","previous":{"hidden":{"_0":true}}}}})",
    };
    for (const auto& text : bad) EXPECT_ANY_THROW(Journal::decoded(text)) << text;
    // Unknown keys beside the known ones are ignored; "pref": {} is no value.
    auto ok = Journal::decoded(with("2025-03-01T09:30:00Z", R"({"pref":{},"note":1})"));
    EXPECT_EQ(ok.entries.at("k").previous, Previous::pref(std::nullopt));
}

TEST(JournalStore, MissingFileIsEmptyAndSaveCreatesThePrivateFolder) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    EXPECT_TRUE(engine.loadJournal().entries.empty());
    EXPECT_FALSE(engine.journalBlocked());
    EXPECT_FALSE(engine.takeWarning());
    Journal journal;
    journal.entries["library"] = {"show-library", kMarch1, Previous::hidden(true)};
    ASSERT_TRUE(engine.save(journal));
    struct stat file{}, folder{};
    ASSERT_EQ(::stat(engine.journalPath().c_str(), &file), 0);
    ASSERT_EQ(::stat(sample.mac.places().journalFolder.c_str(), &folder), 0);
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(engine.loadJournal(), journal);
}

TEST(JournalStore, UndecodableFileIsMovedAsideWithAWarningKeptOnce) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    ASSERT_TRUE(engine.save(Journal{}));
    sample.folder.write("Users/owner/Library/Application Support/Zizarer/MacTools/journal.json", "{}");
    EXPECT_TRUE(engine.loadJournal().entries.empty());
    EXPECT_FALSE(engine.journalBlocked());
    auto warning = engine.takeWarning();
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find("could not be read, so it was kept as "), std::string::npos);
    EXPECT_NE(warning->find("/journal-unreadable-"), std::string::npos);
    EXPECT_TRUE(warning->ends_with(".json. Undo can't restore what it recorded."));
    EXPECT_FALSE(engine.takeWarning());
    EXPECT_FALSE(std::filesystem::exists(engine.journalPath()));
}

TEST(JournalStore, UnmovableFileBlocksEveryRunUntilTheNextLoad) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    ASSERT_TRUE(engine.save(Journal{}));
    sample.folder.write("Users/owner/Library/Application Support/Zizarer/MacTools/journal.json", "[");
    test::RenameFails<EROFS> layer;
    sample.mac.setFileLayer(&layer);
    engine.loadJournal();
    ASSERT_TRUE(engine.journalBlocked());
    EXPECT_NE(engine.journalBlocked()->find("journal.json can't be read or moved aside (Read-only file system)"),
              std::string::npos);
    EXPECT_TRUE(engine.journalBlocked()->ends_with("so Zizarer changes nothing until it is moved or fixed."));
    EXPECT_EQ(engine.runLocal(Plan{}), std::vector<std::string>{*engine.journalBlocked()});
    EXPECT_EQ(engine.revertAll(), std::vector<std::string>{*engine.journalBlocked()});
    EXPECT_FALSE(engine.save(Journal{}));
    EXPECT_EQ(sample.folder.read("Users/owner/Library/Application Support/Zizarer/MacTools/journal.json"), "[");
    sample.mac.setFileLayer(nullptr);
    engine.loadJournal();
    EXPECT_FALSE(engine.journalBlocked());
}

TEST(BinaryPlist, RoundTripsEveryKind) {
    PlistObject::Dictionary tile{
        {"tile-data", obj(PlistObject::Dictionary{{"bundle-identifier", obj(std::string("com.apple.Music"))},
                                                  {"file-label", obj(std::string("Musique \u00e9\U0001F3B5"))}})},
        {"count", obj(int64_t(-3))},
        {"big", obj(int64_t(1) << 40)},
        {"ratio", obj(0.25)},
        {"on", obj(true)},
        {"blob", obj(PlistObject::Data{std::string("\0\1\2", 3)})},
        {"when", obj(PlistObject::DateText{"2025-03-01T09:30:00Z"})},
        {"list", obj(PlistObject::Array(20, obj(std::string("x"))))},
        {"long", obj(std::string(300, 'a'))},
    };
    PlistObject value = obj(std::move(tile));
    auto bytes = BinaryPlist::encode(value);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->starts_with("bplist00"));
    auto back = BinaryPlist::decode(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, value);
}

TEST(BinaryPlist, DamagedInputGivesNothing) {
    auto bytes = *BinaryPlist::encode(obj(PlistObject::Array{obj(std::string("a")), obj(int64_t(1))}));
    EXPECT_FALSE(BinaryPlist::decode(""));
    EXPECT_FALSE(BinaryPlist::decode("bplist00"));
    EXPECT_FALSE(BinaryPlist::decode(bytes.substr(0, bytes.size() - 1)));
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto damaged = bytes;
        damaged[i] = char(0xFF);
        BinaryPlist::decode(damaged);  // never crashes or reads out of bounds
    }
    // An array that holds itself.
    std::string cycle = "bplist00";
    cycle += char(0xA1);
    cycle += char(0);
    cycle += char(8);  // offset table: object 0 at 8
    cycle += std::string(6, '\0') + char(1) + char(1);
    for (uint64_t v : {uint64_t(1), uint64_t(0), uint64_t(10)}) {
        for (int b = 7; b >= 0; --b) cycle += char((v >> (8 * b)) & 0xFF);
    }
    EXPECT_FALSE(BinaryPlist::decode(cycle));
}

}  // namespace
}  // namespace mactools
