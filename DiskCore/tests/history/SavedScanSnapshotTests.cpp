// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>

#include "diskcore/history/SavedScanSnapshot.h"
#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/scan/ScanJson.h"
#include "history/HistoryFixtures.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Checks the JSON text of a saved scan record and the UUID that identifies it. The record tests
// wrap a compacted sample scan in a record, pass it through encode and decode, and compare the
// fields afterwards. Key names are taken from a parsed copy of the output, so the order in which
// they are written does not matter. Malformed texts must surface as an EngineError in the
// JSONDecoder domain.
std::set<std::string> keysOf(const std::string& json) {
    std::set<std::string> keys;
    const nlohmann::json object = nlohmann::json::parse(json);
    for (auto it = object.begin(); it != object.end(); ++it) {
        keys.insert(it.key());
    }
    return keys;
}

}  // namespace

TEST(Uuid, RandomVersion4InUpperCaseAndParsesEitherCase) {
    Uuid a = Uuid::random();
    Uuid b = Uuid::random();
    EXPECT_NE(a, b);
    std::string text = a.text();
    ASSERT_EQ(text.size(), 36u);
    // In the 8-4-4-4-12 layout the hyphens sit at 8, 13, 18 and 23, so index 14 is the version
    // digit and index 19 the variant digit, whose top two bits must be 10, hence 8, 9, A or B.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    for (char c : text) {
        EXPECT_FALSE(c >= 'a' && c <= 'z') << text;
    }
    std::string lower = text;
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(Uuid::parse(lower), a);
    // The third and fourth texts have 35 and 37 characters; the fifth keeps 36 by trading a hyphen
    // for a digit, so a length check alone would let it pass.
    for (const char* bad :
         {"", "not-a-uuid", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "E621E1F8C36C-495A-93FC-0C247A3E6E5F0",
          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F"}) {
        EXPECT_FALSE(Uuid::parse(bad).has_value()) << bad;
    }
}

TEST(SavedScanSnapshot, NewRecordHasOnlyTheThreeRequiredKeysAndRoundTripsExactly) {
    ScanResult compact = SnapshotArchive::compact(sampleScan());
    SavedScanSnapshot record(Uuid::random(), exactDate(760000000.0), compact);
    std::string json = record.encode();
    EXPECT_EQ(keysOf(json), (std::set<std::string>{"id", "savedAt", "scan"}));
    EXPECT_NE(json.find("\\/data\\/project"), std::string::npos) << "slashes are escaped";

    SavedScanSnapshot back = SavedScanSnapshot::decode(json);
    EXPECT_EQ(back.id, record.id);
    EXPECT_EQ(back.savedAt, record.savedAt) << "dates read back bit-exactly";
    EXPECT_EQ(back.scan.started, compact.started);
    EXPECT_EQ(back.scan.nodes[2].modified, compact.nodes[2].modified);
    // Each operand tests presence, not value, so a stored version of 0 would also fail here.
    EXPECT_FALSE(back.fileIndexVersion || back.fullTreeVersion || back.archivalWarning);

    record.fileIndexVersion = 1;
    record.fullTreeVersion = 1;
    record.archivalWarning = "careful";
    SavedScanSnapshot full = SavedScanSnapshot::decode(record.encode());
    EXPECT_EQ(full.fileIndexVersion, 1);
    EXPECT_EQ(full.fullTreeVersion, 1);
    EXPECT_EQ(full.archivalWarning, "careful");
}

TEST(SavedScanSnapshot, ReadingAcceptsNullsLowerCaseIdsAndUnknownKeys) {
    std::string scan = scanjson::encode(SnapshotArchive::compact(sampleScan()));
    std::string json =
        R"({"id":"e621e1f8-c36c-495a-93fc-0c247a3e6e5f","savedAt":1.5,"scan":)" + scan +
        R"(,"fileIndexVersion":null,"fullTreeVersion":null,"archivalWarning":null,"extra":[1,{}]})";
    SavedScanSnapshot record = SavedScanSnapshot::decode(json);
    EXPECT_EQ(record.id.text(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_FALSE(record.fileIndexVersion || record.fullTreeVersion || record.archivalWarning);
    EXPECT_NE(record.encode().find("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), std::string::npos);

    // An optional field may be null, but a string where a number belongs is refused, and so is
    // text after a complete object.
    const std::vector<std::string> broken = {
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","scan":)" + scan + "}",  // no savedAt
        R"({"savedAt":1,"scan":)" + scan + "}",                                  // no id
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","savedAt":1})",          // no scan
        R"({"id":"nope","savedAt":1,"scan":)" + scan + "}",                      // bad id
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","savedAt":"1","scan":)" + scan +
            "}",  // wrong type
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","savedAt":1,"fileIndexVersion":"1","scan":)" +
            scan + "}",
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","savedAt":1,"scan":)" + scan + "} trailing",
        "[]",
        "",
    };
    for (const std::string& text : broken) {
        EngineError error = errorOf([&] { SavedScanSnapshot::decode(text); });
        // Most of these texts embed a whole scan, so the failure message is cut to 80 characters.
        EXPECT_EQ(error.domain(), "JSONDecoder") << text.substr(0, 80);
    }
}
