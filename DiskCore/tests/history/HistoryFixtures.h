// SPDX-License-Identifier: MIT
// Scans and files shared by the history tests.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "diskcore/foundation/Error.h"
#include "diskcore/scan/ScanBuilder.h"

namespace diskcore::test {

// A fraction that only an exact double round trip keeps.
inline Date exactDate(double seconds) {
    return Date{seconds + 0.123456789012};
}

// /data/project: src/ (main.c, util.c, deep/ (x.bin)), README, link -> src,
// empty/, plus `extraFiles` files under bulk/.
inline ScanResult sampleScan(int extraFiles = 0, Date started = exactDate(700000000.0)) {
    ScanBuilder b("/data/project", started);
    int64_t src = b.addDirectory(ScanBuilder::kRoot, "src", exactDate(1.0));
    b.addFile(src, "main.c", 1200, 4096, exactDate(2.0));
    b.addFile(src, "util.c", 300, 4096, exactDate(3.0));
    int64_t deep = b.addDirectory(src, "deep");
    b.addFile(deep, "x.bin", 1 << 20, 1 << 20, exactDate(4.0));
    b.addFile(ScanBuilder::kRoot, "README", 50, 4096, exactDate(5.0));
    b.addSymlink(ScanBuilder::kRoot, "link", exactDate(6.0));
    b.addDirectory(ScanBuilder::kRoot, "empty");
    if (extraFiles > 0) {
        int64_t bulk = b.addDirectory(ScanBuilder::kRoot, "bulk");
        for (int i = 0; i < extraFiles; ++i) {
            b.addFile(bulk, "file-" + std::to_string(i), i, 4096, exactDate(10.0 + i));
        }
    }
    ScanResult scan = b.finish();
    scan.elapsed = 2.5;
    return scan;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

inline void writeFile(const std::string& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

inline mode_t modeOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// Runs `fn` and returns the EngineError it throws (fails the test if none).
template <typename Fn>
EngineError errorOf(Fn&& fn) {
    try {
        fn();
    } catch (const EngineError& e) {
        return e;
    }
    ADD_FAILURE() << "no EngineError was thrown";
    return EngineError("none", 0, "");
}

}  // namespace diskcore::test
