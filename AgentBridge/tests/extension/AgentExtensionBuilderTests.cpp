// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "agentbridge/extension/AgentExtensionBuilder.h"
#include "agentbridge/security/AgentSecurity.h"
#include "support/TempFolder.h"

using namespace agentbridge;
using agentbridge::testing::modeOf;
using agentbridge::testing::TempFolder;
using agentbridge::testing::writeFile;

namespace {

// Runs the extension builder on real files in a temporary folder and checks the output folder, the
// file modes and the archive, which is read back with the unzip program. Expected failures pass
// through failureOf, so that success and refusal both compare as plain strings. Helpers are filler
// files of a chosen size and mode, since these tests depend on what kind of file the helper is and
// not on what it would do. The last test starts the host program as a separate process and so
// covers the way from command line to archive.
const std::string kHelperMessage =
    "The bundled MCP helper is unavailable. Install a complete Zizarer build first.";

// Only EngineError becomes a message. Any other exception leaves this function and fails the test,
// so it cannot pass for an expected refusal.
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const diskcore::EngineError& error) {
        return error.message();
    }
    return "no error";
}

// Standard output of a shell-free command line.
std::string output(const std::vector<std::string>& argv) {
    std::string command;
    for (const std::string& word : argv) {
        // The quotes keep the shell that popen starts from splitting or expanding a word. This
        // holds as long as no word contains a single quote itself.
        command += "'" + word + "' ";
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string text;
    char buffer[4096];
    size_t n;
    // Appending by count keeps zero bytes. The exit status is not kept, so a failed command shows
    // only through its missing output.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        text.append(buffer, n);
    }
    ::pclose(pipe);
    return text;
}

std::string makeHelper(const TempFolder& temp, const std::string& name, size_t size,
                       int mode = 0755) {
    std::string path = temp / name;
    writeFile(path, std::string(size, 'h'), mode);
    return path;
}

}  // namespace

TEST(AgentExtensionBuilder, ArchiveHoldsManifestAndExecutableHelperAtItsRoot) {
    TempFolder temp;
    std::string helper = makeHelper(temp, "zizarer-mcp", 5000);
    std::string out = temp / "out";
    // The output folder does not exist yet, so the 0700 expected below is the mode the builder
    // gives it.
    std::string archive = AgentExtensionBuilder::build(helper, out, "1.0.0");
    EXPECT_EQ(archive, out + "/Zizarer.mcpb");
    EXPECT_EQ(modeOf(out), 0700);
    EXPECT_EQ(modeOf(out + "/payload/server/zizarer-mcp"), 0755);
    EXPECT_EQ(modeOf(out + "/payload/manifest.json"), 0644);
    EXPECT_EQ(output({"unzip", "-Z1", archive}), "manifest.json\nserver/zizarer-mcp\n");
    ::mkdir((temp / "unpacked").c_str(), 0700);
    output({"unzip", "-q", archive, "-d", temp / "unpacked"});
    // Checking the unpacked copy shows that the archive itself carries the executable bit, not
    // just the payload folder.
    EXPECT_EQ(modeOf(temp / "unpacked/server/zizarer-mcp") & 0777, 0755);
    EXPECT_EQ(std::filesystem::file_size(temp / "unpacked/server/zizarer-mcp"), 5000u);

    AgentJSON manifest = AgentJSON::decode(output({"unzip", "-p", archive, "manifest.json"}));
    // The count pins the set of keys. The comparison after it takes both sides from the same
    // builder, so it would still pass if a key were added there.
    EXPECT_EQ(manifest.object()->size(), 9u);
    EXPECT_EQ(manifest, AgentExtensionBuilder::manifest("1.0.0"));
    EXPECT_EQ(manifest["version"], AgentJSON("1.0.0"));
    EXPECT_EQ(manifest["tools_generated"], AgentJSON(true));
    EXPECT_EQ(manifest["server"]["mcp_config"].text(),
              R"({"args":[],"command":"${__dirname}/server/zizarer-mcp","env":{}})");
    EXPECT_EQ(manifest["compatibility"].text(), R"({"platforms":["linux"]})");
    EXPECT_EQ(AgentExtensionBuilder::manifest("2.3.4-beta")["version"], AgentJSON("2.3.4-beta"));

    // A second build into the same folder stops at the copy.
    EXPECT_NE(failureOf([&] { AgentExtensionBuilder::build(helper, out, "1.0.0"); }), "no error");
}

TEST(AgentExtensionBuilder, RefusesHelpersThatAreNotSmallExecutableFiles) {
    TempFolder temp;
    std::string good = makeHelper(temp, "good", 10);
    ::symlink(good.c_str(), (temp / "link").c_str());
    constexpr size_t k64MiB = 64u * 1024 * 1024;
    struct Case {
        std::string helper;
        bool accepted;
    };
    // The link points to the good helper, so only its being a link can cause the refusal. The size
    // limit is inclusive: 67,108,864 bytes pass and one more fails.
    const Case cases[] = {
        {good, true},
        {temp / "link", false},
        {makeHelper(temp, "empty", 0), false},
        {makeHelper(temp, "limit", k64MiB), true},
        {makeHelper(temp, "over", k64MiB + 1), false},
        {makeHelper(temp, "plain", 10, 0644), false},
        {temp / "missing", false},
        {temp.path(), false},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets its own folder, because a build into a folder that already holds one
        // fails.
        std::string out = temp / ("out" + std::to_string(n++));
        std::string failure =
            failureOf([&] { AgentExtensionBuilder::build(c.helper, out, "1.0.0"); });
        EXPECT_EQ(failure, c.accepted ? "no error" : kHelperMessage) << c.helper;
        if (!c.accepted) {
            // A refused helper must be noticed before the output folder is created.
            EXPECT_EQ(modeOf(out), -1) << "nothing is written for " << c.helper;
        }
    }
}

TEST(AgentExtensionBuilder, RefusesAnOpenWorkingFolderAndWritesNothing) {
    TempFolder temp;
    std::string helper = makeHelper(temp, "zizarer-mcp", 10);
    // The umask can take bits away from the mode given to mkdir, so the chmod after it makes the
    // folder exactly 0755.
    std::string open = temp / "open";
    ::mkdir(open.c_str(), 0755);
    ::chmod(open.c_str(), 0755);
    EXPECT_EQ(failureOf([&] { AgentExtensionBuilder::build(helper, open, "1.0.0"); }),
              "The agent directory must belong to your account and be private (0700).");
    EXPECT_TRUE(std::filesystem::is_empty(open));
}

TEST(AgentExtensionBuilder, DevHostBuildsTheExtensionOfTheHelperNextToIt) {
    TempFolder temp;
    std::string out = temp / "ext";
    std::string printed = output({AGENT_DEVHOST_PROGRAM, "--build-extension", out});
    EXPECT_EQ(printed, out + "/Zizarer.mcpb\n");
    EXPECT_EQ(output({"unzip", "-Z1", out + "/Zizarer.mcpb"}),
              "manifest.json\nserver/zizarer-mcp\n");
    // The sizes are compared only where the helper lies beside the host program.
    std::string helper = std::filesystem::path(AGENT_DEVHOST_PROGRAM).parent_path() / "zizarer-mcp";
    if (std::filesystem::exists(helper)) {
        EXPECT_EQ(std::filesystem::file_size(out + "/payload/server/zizarer-mcp"),
                  std::filesystem::file_size(helper));
    }
}
