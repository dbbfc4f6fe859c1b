// SPDX-License-Identifier: MIT
#include "git/GitSandbox.h"

#include <sys/stat.h>

#include <stdexcept>

#include "diskcore/process/ProcessRunner.h"

namespace diskcore::test {

GitSandbox::GitSandbox() {
    m_dir.mkdir("home/.local/share");
    m_dir.write("home/gitconfig",
                "[user]\n\tname = Test\n\temail = test@example.invalid\n[init]\n\tdefaultBranch = main\n"
                "[protocol \"file\"]\n\tallow = always\n[advice]\n\tdetachedHead = false\n");
}

std::vector<std::pair<std::string, std::string>> GitSandbox::environment() const {
    return {{"PATH", "/usr/bin:/bin"},
            {"HOME", path("home")},
            {"XDG_DATA_HOME", dataHome()},
            {"XDG_CONFIG_HOME", path("home/.config")},
            {"GIT_CONFIG_GLOBAL", path("home/gitconfig")},
            {"GIT_CONFIG_NOSYSTEM", "1"},
            {"LC_ALL", "C"}};
}

std::optional<std::string> GitSandbox::tryGit(std::string_view folder, const std::vector<std::string>& arguments) const {
    ProcessRequest request;
    request.executable = "/usr/bin/git";
    request.arguments = {"-C", folder.starts_with('/') ? std::string(folder) : path(folder)};
    request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
    for (auto& [name, value] : environment()) {
        request.environment.emplace_back(name, value);
    }
    request.replaceEnvironment = true;
    request.errorStream = ErrorStream::merge;
    request.timeLimit = 60;
    ProcessResult result = ChildProcessRunner::shared().run(request, CancellationToken());
    if (!result.isSuccess()) {
        return std::nullopt;
    }
    return result.output;
}

ProcessResult GitSandbox::runProgram(const std::string& executable, const std::vector<std::string>& arguments) const {
    ProcessRequest request;
    request.executable = executable;
    request.arguments = arguments;
    for (auto& [name, value] : environment()) {
        request.environment.emplace_back(name, value);
    }
    request.replaceEnvironment = true;
    request.errorStream = ErrorStream::capture;
    request.timeLimit = 120;
    return ChildProcessRunner::shared().run(request, CancellationToken());
}

std::string GitSandbox::git(std::string_view folder, const std::vector<std::string>& arguments) const {
    auto answer = tryGit(folder, arguments);
    if (!answer) {
        std::string line;
        for (const auto& argument : arguments) {
            line += " " + argument;
        }
        throw std::runtime_error("git" + line + " failed in " + std::string(folder));
    }
    return *answer;
}

std::string GitSandbox::script(std::string_view relative, std::string_view body) const {
    m_dir.write(relative, "#!/bin/sh\n" + std::string(body) + "\n");
    ::chmod(path(relative).c_str(), 0755);
    return path(relative);
}

std::string GitSandbox::markerScript(std::string_view relative, const std::string& marker) const {
    return script(relative, "touch '" + marker + "'\ncat");
}

std::string GitSandbox::repository(std::string_view relative) const {
    m_dir.mkdir(relative);
    git(relative, {"init", "-q"});
    write(std::string(relative) + "/README", "hello\n");
    git(relative, {"add", "README"});
    git(relative, {"commit", "-q", "-m", "first"});
    return path(relative);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace diskcore::test
