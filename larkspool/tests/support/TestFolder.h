// SPDX-License-Identifier: MIT
// Test helpers: a temporary folder removed afterwards, and running programs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace larkspool::test {

// A fresh folder under $TMPDIR (or /tmp), removed with its content on destruction.
class TestFolder {
public:
    TestFolder();
    // A folder inside `base` instead of the temporary folder (an empty
    // `base` is the temporary folder).
    explicit TestFolder(const std::string& base);
    ~TestFolder();
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    const std::string& root() const { return m_root; }
    std::string path(std::string_view relative) const;
    // Writes `content` to a new or replaced file, creating its folders.
    std::string write(std::string_view relative, std::string_view content) const;
    void mkdir(std::string_view relative) const;
    void symlink(std::string_view target, std::string_view relative) const;
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;

private:
    std::string m_root;
};

struct CommandResult {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs `argv` (argv[0] is the program path) in `folder` with exactly the
// environment `environment` ("NAME=value"), capturing both output streams.
CommandResult runCommand(const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment, const std::string& folder);

// `unzip` of the archive at `path` with `options` ("-t", "-Z1", "-p" + entry...).
CommandResult unzip(const std::vector<std::string>& options, const std::string& path);

// Replaces the file at `path` by a new one (another inode) holding `content`.
void replaceFile(const std::string& path, std::string_view content);
// Appends `text` to the file at `path`.
void appendToFile(const std::string& path, std::string_view text);

// Joins JSON lines with "\n" after each.
std::string jsonLines(const std::vector<std::string>& lines);

}  // namespace larkspool::test
