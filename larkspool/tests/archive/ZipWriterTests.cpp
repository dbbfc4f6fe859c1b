// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>

#include "diskcore/archive/ZipWriter.h"
#include "support/TestFolder.h"

using namespace larkspool;
using diskcore::DosTime;
using diskcore::dosTimeOf;
using diskcore::ZipWriter;

namespace {
ZipWriter openZip(const std::string& path) {
    return ZipWriter(diskcore::UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600)));
}
}  // namespace

TEST(ZipWriter, LargeEntriesStreamInPieces) {
    test::TestFolder folder;
    std::string path = folder.path("big.zip");
    {
        ZipWriter zip = openZip(path);
        zip.startEntry("data.txt", dosTimeOf(1709622489));
        std::string piece;
        for (int i = 0; i < 100000; ++i) {
            piece += std::to_string(i * 7919 % 100003) + " ";
        }
        for (int i = 0; i < 20; ++i) {
            zip.write(piece);
        }
        zip.finishEntry();
        zip.startEntry("empty.txt", dosTimeOf(1709622489));
        zip.finishEntry();
        zip.finish();
    }
    EXPECT_EQ(test::unzip({"-tqq"}, path).status, 0);
    EXPECT_EQ(test::unzip({"-p", "empty.txt"}, path).out, "");
    EXPECT_GT(test::unzip({"-p", "data.txt"}, path).out.size(), 10'000'000u);
}

TEST(ZipWriter, MoreEntriesThanTheClassicEndRecordHolds) {
    test::TestFolder folder;
    std::string path = folder.path("many.zip");
    {
        ZipWriter zip = openZip(path);
        for (int i = 0; i < 65600; ++i) {
            zip.startEntry("e" + std::to_string(i), DosTime());
            zip.write("x");
            zip.finishEntry();
        }
        zip.finish();
    }
    EXPECT_EQ(test::unzip({"-tqq"}, path).status, 0);
    EXPECT_EQ(test::unzip({"-p", "e65599"}, path).out, "x");
}
