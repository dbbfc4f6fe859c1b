// SPDX-License-Identifier: MIT
// A private temporary folder removed with everything in it.
#pragma once

#include <string>

namespace agentbridge::testing {

class TempFolder {
public:
    // A fresh 0700 folder under /tmp (short, so socket paths fit).
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

// Writes `text` to `path` with `mode`.
void writeFile(const std::string& path, const std::string& text, int mode = 0600);
// The permission bits of `path` (lstat), or -1.
int modeOf(const std::string& path);

}  // namespace agentbridge::testing
