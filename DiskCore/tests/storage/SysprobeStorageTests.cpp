// SPDX-License-Identifier: MIT
// The storage commands of the built sysprobe on this machine.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "diskcore/process/ProcessRunner.h"
#include "support/SysprobeRun.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// Hands back the whole result without judging the exit status, since the tests of bad arguments
// expect a failure.
ProcessResult sysprobe(std::vector<std::string> arguments) {
    return test::runSysprobe(std::move(arguments));
}

// Passes a copy of the arguments on, because the failure message still needs the first one; the
// list must not be empty. A non-zero status does not stop here: the output is parsed anyway, and
// parse throws if it is not JSON, which gtest reports as a failure of the test.
nlohmann::json answer(std::vector<std::string> arguments) {
    const ProcessResult result = sysprobe(arguments);
    EXPECT_EQ(result.status, 0) << arguments[0] << ": " << result.errorOutput;
    return nlohmann::json::parse(result.output);
}

}  // namespace

TEST(SysprobeStorage, EveryCommandAnswersJson) {
    const nlohmann::json pressure = answer({"pressure"});
    EXPECT_TRUE(pressure["bootTime"].is_string());
    EXPECT_TRUE(pressure["localSnapshotNames"].is_null());
    const nlohmann::json report = answer({"report"});
    // Needs at least one mounted volume on the machine that runs the tests; devices may be an
    // empty array.
    EXPECT_FALSE(report["volumes"].empty());
    EXPECT_TRUE(report["devices"].is_array());
    const nlohmann::json score = answer({"score"});
    EXPECT_EQ(score["components"].size(), 4u);
    EXPECT_TRUE(score["components"][2]["points"].is_null());  // NVMe wear is never supplied
    const nlohmann::json nvme = answer({"nvme"});
    EXPECT_TRUE(nvme["drives"].is_array() && nvme["sensors"].is_array());
    EXPECT_TRUE(answer({"drives"}).is_array());
}

TEST(SysprobeStorage, DrivesWithAStoreWriteOnlyWhenEnabled) {
    test::TempDir dir;
    const std::string store = dir.path("state");
    const std::string file = store + "/drive-events.json";
    struct stat st {};
    // Without --enabled the store may be named, but the run must not create the event file.
    nlohmann::json first = answer({"drives", "--store", store});
    EXPECT_TRUE(first["persistenceError"].is_null());
    EXPECT_NE(::stat(file.c_str(), &st), 0);
    // The second run finds the file left by the first. Neither may report events, which presumes
    // that the drives stay the same between the runs.
    for (int i = 0; i < 2; ++i) {
        nlohmann::json sampled = answer({"drives", "--store", store, "--enabled"});
        EXPECT_TRUE(sampled["persistenceError"].is_null());
        EXPECT_EQ(sampled["newEvents"].size(), 0u);
    }
    // Fatal, because the step below is meant to overwrite a history that sysprobe itself has
    // written.
    ASSERT_EQ(::stat(file.c_str(), &st), 0);

    // An unreadable history is reported and kept.
    dir.write("state/drive-events.json", "{");
    // A lone brace is incomplete JSON. The command still has to exit with 0, as answer checks, and
    // reports the problem inside its JSON.
    nlohmann::json warned = answer({"drives", "--store", store, "--enabled"});
    EXPECT_EQ(warned["persistenceError"],
              "Saved drive events could not be read. The previous file remains on this computer.");
}

// Covers --enabled without a store, a missing value, a repeated option, an unknown option and
// surplus arguments.
TEST(SysprobeStorage, BadArgumentsExitTwo) {
    const std::vector<std::vector<std::string>> cases{
        {"drives", "--enabled"}, {"drives", "--store"}, {"drives", "--store", "a", "--store", "b"},
        {"drives", "--bogus"},   {"pressure", "-v"},    {"score", "extra"},
    };
    for (const auto& arguments : cases) {
        const ProcessResult result = sysprobe(arguments);
        EXPECT_EQ(result.status, 2) << arguments.back();
        // Standard output stays empty on a usage error, so a caller that parses it never gets half
        // an answer; the message goes to the error output.
        EXPECT_TRUE(result.output.empty());
        EXPECT_NE(result.errorOutput.find("sysprobe: "), std::string::npos);
    }
}
