// SPDX-License-Identifier: MIT
#include "support/TestFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace larkspool::test {

namespace fs = std::filesystem;

TestFolder::TestFolder() : TestFolder(std::string()) {}

TestFolder::TestFolder(const std::string& base) {
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern = (!base.empty() ? base : std::string(temporary && temporary[0] == '/' ? temporary : "/tmp")) +
                          "/larkspool-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_root = pattern;
}

TestFolder::~TestFolder() {
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
}

std::string TestFolder::path(std::string_view relative) const {
    return relative.empty() ? m_root : m_root + "/" + std::string(relative);
}

std::string TestFolder::write(std::string_view relative, std::string_view content) const {
    std::string full = path(relative);
    fs::create_directories(fs::path(full).parent_path());
    std::ofstream file(full, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!file) {
        throw std::runtime_error("cannot write " + full);
    }
    return full;
}

void TestFolder::mkdir(std::string_view relative) const {
    fs::create_directories(path(relative));
}

void TestFolder::symlink(std::string_view target, std::string_view relative) const {
    std::string full = path(relative);
    fs::create_directories(fs::path(full).parent_path());
    if (::symlink(std::string(target).c_str(), full.c_str()) != 0) {
        throw std::runtime_error("cannot link " + full);
    }
}

std::string TestFolder::read(std::string_view relative) const {
    std::ifstream file(path(relative), std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool TestFolder::exists(std::string_view relative) const {
    struct stat st{};
    return ::lstat(path(relative).c_str(), &st) == 0;
}

CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::string& folder) {
    TestFolder capture;
    std::string outPath = capture.path("out"), errPath = capture.path("err");
    std::vector<char*> args;
    for (const std::string& arg : argv) {
        args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    std::vector<std::string> env = environment;
    // Sanitizer settings travel with the program under test.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) {
            env.push_back(std::string(name) + "=" + value);
        }
    }
    std::vector<char*> envp;
    for (const std::string& entry : env) {
        envp.push_back(const_cast<char*>(entry.c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    CommandResult result;
    if (spawned != 0) {
        result.err = "spawn failed";
        return result;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = capture.read("out");
    result.err = capture.read("err");
    return result;
}

CommandResult unzip(const std::vector<std::string>& options, const std::string& path) {
    std::vector<std::string> argv = {"unzip"};
    argv.push_back(options.front());
    argv.push_back(path);
    argv.insert(argv.end(), options.begin() + 1, options.end());
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", "LC_ALL=C"};
    return runCommand(argv, environment, "/");
}

void replaceFile(const std::string& path, std::string_view content) {
    std::string fresh = path + ".replacement";
    std::ofstream(fresh, std::ios::binary) << content;
    fs::rename(fresh, path);
}

void appendToFile(const std::string& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::app) << text;
}

std::string jsonLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace larkspool::test
