// SPDX-License-Identifier: MIT
// A small tree to move, and what a test checks of it afterwards.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "diskcore/easymove/EasyMoveStore.h"
#include "support/TempDir.h"

namespace diskcore::test {

inline std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline bool standsAt(const std::string& path) {
    struct stat s {};
    return ::lstat(path.c_str(), &s) == 0;
}

// tree/a.txt, tree/sub/b.bin (300 kB), tree/sub/deep/c.txt, tree/empty/,
// tree/sub/alias (a hard link of a.txt), tree/sparse (1 MiB, mostly hole).
// With `small`, only a.txt, sub/deep/c.txt, empty/ and sub/alias (the crash
// tables walk every call of a move).
inline std::map<std::string, std::string> makeTree(const TempDir& dir, const std::string& at, bool small = false) {
    std::map<std::string, std::string> files;
    auto add = [&](const std::string& rel, const std::string& content) {
        dir.write(at + "/" + rel, content);
        files[rel] = content;
    };
    add("a.txt", "alpha");
    add("sub/deep/c.txt", "gamma");
    dir.mkdir(at + "/empty");
    dir.hardlink(at + "/a.txt", at + "/sub/alias");
    files["sub/alias"] = "alpha";
    if (small) {
        return files;
    }
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
    add("sub/b.bin", big);
    const std::string sparse = dir.path(at + "/sparse");
    int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0640);
    (void)!::pwrite(fd, "end", 3, (1 << 20) - 3);
    ::close(fd);
    files["sparse"] = std::string((1 << 20) - 3, '\0') + "end";
    return files;
}

// Empty when every file of `files` stands below `root` with its content;
// else what differs.
inline std::string treeDifference(const std::string& root, const std::map<std::string, std::string>& files) {
    std::string out;
    for (const auto& [rel, content] : files) {
        if (!standsAt(root + "/" + rel)) {
            out += " missing " + rel;
        } else if (fileText(root + "/" + rel) != content) {
            out += " differs " + rel;
        }
    }
    return out;
}

// A store in `dir`'s "journal" folder whose current-use check finds nothing.
inline EasyMoveStore quietStore(const TempDir& dir, FileLayer& layer = FileLayer::system()) {
    return EasyMoveStore(dir.path("journal"), [](const auto&, const auto&) {}, layer);
}

// A request to move `source` below `dir` into `dir`'s folder `folder`.
inline EasyMoveRequest request(const TempDir& dir, const std::string& source, const std::string& folder = "dst") {
    EasyMoveRequest r;
    r.source = dir.path(source);
    r.destinationFolder = dir.path(folder);
    return r;
}

}  // namespace diskcore::test
