// SPDX-License-Identifier: MIT
// A temporary folder for a test, removed with everything in it afterwards.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace diskcore::test {

class TempDir {
public:
    TempDir();
    // A folder inside `base` instead of the temporary folder (an empty
    // `base` is the temporary folder).
    explicit TempDir(const std::string& base);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& root() const { return m_root; }
    // root + "/" + relative (root itself for "").
    std::string path(std::string_view relative) const;

    void mkdir(std::string_view relative) const;
    // Writes `size` bytes (or `content`) to a new file, creating parents.
    void write(std::string_view relative, std::string_view content) const;
    void writeSized(std::string_view relative, size_t size) const;
    void symlink(std::string_view target, std::string_view relative) const;
    void hardlink(std::string_view existing, std::string_view relative) const;
    // Names directly in the root, sorted.
    std::vector<std::string> list(std::string_view relative = "") const;

private:
    std::string m_root;
};

}  // namespace diskcore::test
