// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/process/VersionManagerShims.h"
#include "support/TempDir.h"

using namespace diskcore;

TEST(VersionManagerShims, RecognisesShimFoldersByPath) {
    struct Case {
        std::string path;
        std::optional<VersionManager> manager;
    } cases[] = {
        {"/home/me/.local/share/mise/shims/pnpm", VersionManager::mise},
        {"/home/me/.local/share/rtx/shims/node", VersionManager::mise},
        {"/home/me/.asdf/shims/yarn", VersionManager::asdf},
        {"/home/me/.pyenv/shims/pip3", VersionManager::pyenv},
        {"/home/me/.volta/bin/yarn", VersionManager::volta},
        {"/home/me/.nvm/versions/node/v20.1.0/bin/npm", VersionManager::nvm},
        {"/usr/lib/node_modules/corepack/shims/pnpm", VersionManager::corepack},
        {"/home/me/.local/share/mise/installs/node/lts/bin/npm", std::nullopt},
        {"/usr/bin/npm", std::nullopt},
        {"/home/me/notmise/shims/npm", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VersionManagerShims::detect(c.path), c.manager) << c.path;
    }
}

TEST(VersionManagerShims, RecognisesLinksToTheManager) {
    test::TempDir dir;
    dir.write("tools/mise", "");
    dir.write("tools/volta-shim", "");
    dir.mkdir("bin");
    dir.symlink(dir.path("tools/mise"), "bin/node");
    dir.symlink(dir.path("tools/volta-shim"), "bin/yarn");
    dir.symlink(dir.path("tools/mise"), "bin/mise");
    EXPECT_EQ(VersionManagerShims::detect(dir.path("bin/node")), VersionManager::mise);
    EXPECT_EQ(VersionManagerShims::detect(dir.path("bin/yarn")), VersionManager::volta);
    // mise itself is no shim.
    EXPECT_EQ(VersionManagerShims::detect(dir.path("bin/mise")), std::nullopt);
}

TEST(VersionManagerShims, SwitchesPerManager) {
    auto mise = VersionManagerShims::installSwitches(VersionManager::mise);
    ASSERT_EQ(mise.size(), 4u);
    EXPECT_EQ(mise[0], (std::pair<std::string, std::string>{"MISE_AUTO_INSTALL", "false"}));
    auto corepack = VersionManagerShims::installSwitches(VersionManager::corepack);
    EXPECT_EQ(corepack.back(),
              (std::pair<std::string, std::string>{"COREPACK_ENABLE_AUTO_PIN", "0"}));
    EXPECT_TRUE(VersionManagerShims::installSwitches(VersionManager::pyenv).empty());
}
