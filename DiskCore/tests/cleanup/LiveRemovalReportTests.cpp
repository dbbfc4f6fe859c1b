// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/cleanup/LiveRemovalReport.h"
#include "diskcore/foundation/Utf8.h"

using namespace diskcore;

namespace {

// Checks the report's fixed warning and its passage through JSON, using one sample with every
// field filled so that a dropped field breaks the comparison. Reports are encoded, written as
// text, parsed and decoded, and must come back equal unless a path is not valid UTF-8.
LiveRemovalReport sampleReport() {
    LiveRemovalReport report;
    // Fractions of a quarter and an eighth are exact in binary, which keeps the later equality
    // check free of rounding.
    report.measuredAt = Date{787654321.25};
    report.elapsed = 0.125;
    // The unavailable path has zero totals, so the overall total equals that of the first path.
    // Its 12288 bytes split into 8192 freed and 4096 held elsewhere.
    report.paths = {{"/a", "folder", {3, 12288, 8192, 4096, 0}}, {"/b", "unavailable", {}}};
    report.total = {3, 12288, 8192, 4096, 0};
    report.missing = {"/b"};
    report.nested = {{"/a/x", "/a"}};
    report.skippedEntries = 2;
    report.cloneMetadata = true;
    report.incomplete = true;
    report.warning = LiveRemovalReport::standardWarning();
    return report;
}

}  // namespace

TEST(LiveRemovalReport, WarningIsTheFixedLine) {
    const std::string& warning = LiveRemovalReport::standardWarning();
    EXPECT_EQ(utf8::isValid(warning), true);
    // Length, opening and ending are pinned, so rewording the warning means updating these
    // numbers.
    EXPECT_EQ(warning.size(), 353u);  // ASCII only: characters == bytes
    EXPECT_EQ(warning.substr(0, 39), "Live file-allocation metadata estimate.");
    EXPECT_EQ(warning.substr(warning.size() - 22), "no files were removed.");
}

TEST(LiveRemovalReport, JsonRoundTripsFieldByField) {
    const LiveRemovalReport report = sampleReport();
    const json::Json encoded = liveremovaljson::encode(report);
    for (const char* key : {"measuredAt", "elapsed", "paths", "total", "missing", "nested",
                            "skippedEntries", "cloneMetadata", "incomplete", "warning"}) {
        EXPECT_TRUE(encoded.contains(key)) << key;
    }
    EXPECT_TRUE(encoded["measuredAt"].is_number());
    EXPECT_EQ(encoded["paths"][0]["totals"]["heldElsewhereBytes"], 4096);
    // Through text, as agents receive it.
    const LiveRemovalReport decoded =
        liveremovaljson::decodeReport(json::parse(json::dump(encoded, true)));
    EXPECT_EQ(decoded, report);
}

TEST(LiveRemovalReport, DecodingRequiresEveryKey) {
    json::Json encoded = liveremovaljson::encode(sampleReport());
    encoded["unknown"] = 1;  // ignored
    EXPECT_NO_THROW(liveremovaljson::decodeReport(encoded));

    // Each case alters its own copy, so only one defect is present at a time.
    json::Json noWarning = encoded;
    noWarning.erase("warning");
    EXPECT_THROW(liveremovaljson::decodeReport(noWarning), EngineError);

    json::Json noFiles = encoded;
    // The requirement reaches into nested objects, not just the top level.
    noFiles["paths"][0]["totals"].erase("files");
    EXPECT_THROW(liveremovaljson::decodeReport(noFiles), EngineError);

    json::Json wrongType = encoded;
    wrongType["incomplete"] = "yes";
    try {
        liveremovaljson::decodeReport(wrongType);
        FAIL();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.domain(), "JSONDecoder");
        EXPECT_EQ(error.code(), 1);
    }
}

TEST(LiveRemovalReport, NonUtf8PathsAreRepairedInText) {
    LiveRemovalReport report = sampleReport();
    // The byte 0xFF never occurs in UTF-8. It comes back as the three bytes of U+FFFD, so such a
    // path no longer equals the original name.
    report.paths[0].path = std::string("/a\xff", 3);
    const std::string text = json::dump(liveremovaljson::encode(report), true);
    EXPECT_TRUE(utf8::isValid(text));
    EXPECT_EQ(liveremovaljson::decodeReport(json::parse(text)).paths[0].path, "/a\xEF\xBF\xBD");
}
