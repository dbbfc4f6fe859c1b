// SPDX-License-Identifier: MIT
// How the AI Agents page opens the Claude Desktop extension it built.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ModelTestSupport.h"
#include "model/agents/AgentAccessModel.h"
#include "support/SecondAccount.h"

namespace zizarer::test {
namespace {

// The desktop extension is opened with xdg-open: a copy in a folder another
// account owns is passed over; the same program where only the owner may
// change it runs.
TEST(AgentExtensionOpener, AnotherAccountsXdgOpenIsNeverRun) {
    diskcore::test::SecondAccount other;
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    TempFolder temp;
    const std::string marker = temp.path() + "/opened";
    const std::string file = temp.write("Zizarer.mcpb", "x");
    auto opener = [&](const std::string& folder) {
        const std::string program = temp.write(folder + "/xdg-open", "#!/bin/sh\ntouch '" + marker + "'\n");
        ::chmod(program.c_str(), 0755);
        return temp.path() + "/" + folder;
    };
    const std::string theirs = opener("theirs/bin");
    ASSERT_EQ(::chown((temp.path() + "/theirs").c_str(), other.uid(), other.gid()), 0);
    const std::string mine = opener("mine/bin");
    // Only the fixture's copies count as installed, whatever this computer holds.
    auto only = [](const std::string& folder) {
        return [folder](const std::string& path) { return path == folder + "/xdg-open"; };
    };
    EXPECT_FALSE(AgentAccessModel::openWithDefaultHandler(file, theirs, only(theirs)));
    EXPECT_FALSE(std::filesystem::exists(marker)) << "the other account's xdg-open ran as the owner";
    EXPECT_TRUE(AgentAccessModel::openWithDefaultHandler(file, mine, only(mine)));
    EXPECT_TRUE(std::filesystem::exists(marker));
}

}  // namespace
}  // namespace zizarer::test
