// SPDX-License-Identifier: MIT
// Recognises programs reached through a version manager's shim, which may
// download and install a tool version on first use, and names the
// environment switches that stop it from doing so.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace diskcore {

enum class VersionManager { mise, asdf, pyenv, volta, nvm, corepack };

class VersionManagerShims {
public:
    // The version manager whose shim `executable` is, judged by the path as
    // given and by the path with its symbolic links resolved: a folder
    // ".../mise/shims" (or the older "rtx/shims"), ".asdf/shims",
    // ".pyenv/shims", ".volta/bin" or anything under ".nvm/", a link that
    // ends at a program named "mise", "rtx" or "volta-shim", or a link into a
    // "corepack" package. nullopt for anything else. Reads symbolic links on
    // the live file system; never fails. Any thread.
    static std::optional<VersionManager> detect(std::string_view executable);

    // The variables that switch automatic installs off for `manager`:
    // mise's MISE_AUTO_INSTALL, MISE_EXEC_AUTO_INSTALL,
    // MISE_NOT_FOUND_AUTO_INSTALL and MISE_TASK_RUN_AUTO_INSTALL = "false";
    // corepack's COREPACK_ENABLE_NETWORK, COREPACK_ENABLE_DOWNLOAD_PROMPT
    // and COREPACK_ENABLE_AUTO_PIN = "0". asdf, pyenv and nvm never install
    // on their own, and volta has no switch for it: empty for those.
    static std::vector<std::pair<std::string, std::string>> installSwitches(VersionManager manager);
};

}  // namespace diskcore
