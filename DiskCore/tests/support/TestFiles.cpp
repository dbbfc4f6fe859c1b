// SPDX-License-Identifier: MIT
#include "support/TestFiles.h"

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace diskcore::test {

// Reads a whole file in binary mode and counts the process's open descriptors through /proc, both
// throwing when the source cannot be opened.
std::string readFixture(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read fixture " + path);
    }
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

int openDescriptorCount() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) {
        throw std::runtime_error("cannot list /proc/self/fd");
    }
    while (dirent* entry = ::readdir(dir)) {
        // Descriptors appear as numbers, so this adds 1 for each and 0 for "." and "..".
        count += entry->d_name[0] != '.';
    }
    ::closedir(dir);
    return count - 1;  // the listing's own descriptor
}

}  // namespace diskcore::test
