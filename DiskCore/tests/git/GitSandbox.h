// SPDX-License-Identifier: MIT
// Real repositories for tests: /usr/bin/git run with a home, a global
// configuration and a data folder of the test's own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/process/ProcessRunner.h"
#include "support/TempDir.h"

namespace diskcore::test {

class GitSandbox {
public:
    GitSandbox();

    const std::string& root() const { return m_dir.root(); }
    std::string path(std::string_view relative) const { return m_dir.path(relative); }
    const TempDir& dir() const { return m_dir; }

    // Runs git in `folder` (relative to the root, or absolute); throws
    // std::runtime_error with git's output when it fails.
    std::string git(std::string_view folder, const std::vector<std::string>& arguments) const;
    // The same, returning nothing on failure.
    std::optional<std::string> tryGit(std::string_view folder, const std::vector<std::string>& arguments) const;

    void write(std::string_view relative, std::string_view content) const { m_dir.write(relative, content); }
    // Runs `executable` with `arguments` and environment() alone, standard
    // error kept apart.
    ProcessResult runProgram(const std::string& executable, const std::vector<std::string>& arguments) const;

    // An executable script that creates `marker` when run.
    std::string markerScript(std::string_view relative, const std::string& marker) const;
    // An executable shell script with `body`.
    std::string script(std::string_view relative, std::string_view body) const;

    // A repository at `relative` with one commit of "README" on branch main.
    std::string repository(std::string_view relative) const;

    // The environment every setup command gets (and the data folder the
    // Trash of removal tests lives in).
    std::vector<std::pair<std::string, std::string>> environment() const;
    std::string dataHome() const { return path("home/.local/share"); }

private:
    TempDir m_dir;
};

bool exists(const std::string& path);

// The pieces, each followed by a NUL, as git's "-z" listings print them.
inline std::string nulSeparated(std::initializer_list<std::string> pieces) {
    std::string out;
    for (const auto& piece : pieces) {
        out += piece;
        out.push_back('\0');
    }
    return out;
}

}  // namespace diskcore::test
