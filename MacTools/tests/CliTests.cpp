// SPDX-License-Identifier: MIT
// mactools_cli run as a program on a folder-backed Mac.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mactools/Shell.h"
#include "support/MacFixture.h"

namespace mactools {
namespace {

struct Cli {
    test::TempFolder folder;
    std::pair<int, nlohmann::json> operator()(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--root", folder.path("mac")});
        auto result = Shell::run(MACTOOLS_CLI, arguments);
        try {
            return {result.status, nlohmann::json::parse(result.output)};
        } catch (const std::exception&) {
            ADD_FAILURE() << result.output;
            return {result.status, nullptr};
        }
    }
};

TEST(MacToolsCli, ApplyInstallProfileStatesAndUndoEverything) {
    Cli cli;
    EXPECT_EQ(cli({"init"}).first, 0);
    auto [applied, plan] = cli({"apply", "--want", "file-extensions,dock-apple-apps,analytics", "--ai", ""});
    EXPECT_EQ(applied, 0);
    EXPECT_EQ(plan["apply"], nlohmann::json({"analytics", "dock-apple-apps", "file-extensions"}));
    EXPECT_EQ(plan["models"], nlohmann::json({"com.apple.modelcatalog", "com.apple.MobileAsset.UAF.FM.Visual"}));
    EXPECT_EQ(cli({"install-profile"}).first, 0);
    auto [stateCode, state] = cli({"state"});
    EXPECT_EQ(stateCode, 0);
    for (const auto& tweak : state["tweaks"]) {
        bool wanted = tweak["id"] == "file-extensions" || tweak["id"] == "dock-apple-apps" || tweak["id"] == "analytics";
        if (wanted) {
            EXPECT_EQ(tweak["state"], "applied") << tweak["id"];
        }
    }
    for (const auto& feature : state["features"]) {
        if (feature["id"] != "photos-clean-up" && feature["id"] != "xcode-completion") {
            EXPECT_EQ(feature["state"], "lockedOff") << feature["id"];
        }
    }
    EXPECT_EQ(cli({"undo-all"}).first, 0);
    EXPECT_EQ(cli({"remove-profile"}).first, 0);
    auto [journalCode, journal] = cli({"journal"});
    EXPECT_EQ(journal["journal"]["entries"], nlohmann::json::object());
    auto [after, again] = cli({"state"});
    for (const auto& tweak : again["tweaks"]) {
        EXPECT_NE(tweak["state"], "applied") << tweak["id"];
    }
}

TEST(MacToolsCli, BackgroundAndStorageOnTheFakeAndProblemsExitOne) {
    Cli cli;
    cli({"init"});
    auto [code, items] = cli({"background", "off", "com.example.updater"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(items["items"][0]["off"], true);
    EXPECT_EQ(cli({"background", "off", "nothing.here"}).first, 1);
    auto [scanCode, scan] = cli({"storage", "scan"});
    EXPECT_EQ(scanCode, 0);
    nlohmann::json review = nlohmann::json::array();
    for (const auto& item : scan["items"]) {
        if (item["id"] == "caches") review.push_back(item);
    }
    ASSERT_EQ(review.size(), 1u);
    cli.folder.write("review.json", review.dump());
    auto [cleanCode, cleaned] = cli({"clean", cli.folder.path("review.json")});
    EXPECT_EQ(cleanCode, 0);
    EXPECT_EQ(cleaned["moved"], review[0]["bytes"]);
    auto [again, stale] = cli({"clean", cli.folder.path("review.json")});
    EXPECT_EQ(again, 1);
    EXPECT_EQ(stale["problems"][0], "Cleanup candidates changed since review. Scan again and review the new list; nothing was removed.");
}

}  // namespace
}  // namespace mactools
