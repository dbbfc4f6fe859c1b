// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "io/FolderWithoutLinks.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// What a walk answers: the folder it opened (as a path whose identity it
// must have) or the errno it failed with.
struct Answer {
    std::string folder;  // empty: failed
    std::vector<int> errors;
};

Answer opens(std::string folder) { return Answer{std::move(folder), {}}; }
Answer fails(std::vector<int> errors) { return Answer{{}, std::move(errors)}; }

std::string describe(const Answer& answer) {
    if (!answer.folder.empty()) {
        return "opens " + answer.folder;
    }
    std::string text = "fails with";
    for (int error : answer.errors) {
        text += std::string(" ") + std::strerror(error);
    }
    return text;
}

}  // namespace

// The Trash and permanent deletion refuse "..", archive publication follows
// it to the real parent and only names the folder (O_PATH); all of them open
// nothing through a link, and the one-call walk and its stepwise fallback
// answer alike.
TEST(FolderWithoutLinks, TheCallersDifferOnlyWhereTheyMeanTo) {
    TempDir dir;
    dir.write("real/inner/file", "x");
    dir.symlink(dir.path("real/inner"), "linked");
    dir.symlink("inner", "real/relative");
    const std::string real = dir.path("real");
    const std::string inner = dir.path("real/inner");
    const std::vector<int> link{ELOOP, ENOTDIR};

    struct Case {
        std::string path;
        Answer removal;      // the Trash and permanent deletion
        Answer publication;  // archive publication
    };
    const std::vector<Case> cases = {
        {inner, opens(inner), opens(inner)},
        {dir.path("real//inner/./"), opens(inner), opens(inner)},
        {"/", opens("/"), opens("/")},
        {dir.path("linked"), fails(link), fails(link)},
        {dir.path("linked/."), fails(link), fails(link)},
        {dir.path("real/relative"), fails(link), fails(link)},
        {"/proc/self/cwd", fails(link), fails(link)},
        {dir.path("real/inner/file"), fails({ENOTDIR}), fails({ENOTDIR})},
        {dir.path("real/missing/deeper"), fails({ENOENT}), fails({ENOENT})},
        {dir.path("real/inner/.."), fails({EINVAL}), opens(real)},
        {dir.path("real/../real/inner"), fails({EINVAL}), opens(inner)},
        {dir.path("linked/.."), fails({EINVAL}), fails(link)},
        {"relative/path", fails({EINVAL}), fails({EINVAL})},
        {"", fails({EINVAL}), fails({EINVAL})},
    };
    for (const Case& test : cases) {
        for (const bool stepwise : {false, true}) {
            for (const bool publication : {false, true}) {
                const FolderWalk walk{.pathOnly = publication, .refuseParent = !publication,
                                      .stepwise = stepwise};
                const Answer& expected = publication ? test.publication : test.removal;
                const std::string where = test.path + (publication ? " (publication" : " (removal") +
                                          (stepwise ? ", stepwise)" : ")") + ": expected to " +
                                          describe(expected);
                errno = 0;
                UniqueFd fd = openFolderWithoutLinks(test.path, walk);
                const int error = errno;
                if (expected.folder.empty()) {
                    EXPECT_FALSE(fd) << where;
                    EXPECT_NE(std::find(expected.errors.begin(), expected.errors.end(), error),
                              expected.errors.end())
                        << where << ", got " << std::strerror(error);
                    continue;
                }
                ASSERT_TRUE(fd) << where << ", got " << std::strerror(error);
                struct stat opened {};
                struct stat wanted {};
                ASSERT_EQ(::fstat(fd.get(), &opened), 0) << where;
                ASSERT_EQ(::stat(expected.folder.c_str(), &wanted), 0) << where;
                EXPECT_EQ(opened.st_dev, wanted.st_dev) << where;
                EXPECT_EQ(opened.st_ino, wanted.st_ino) << where;
                // Only publication's descriptor is a bare name for the *at
                // calls; a removal's may list the folder.
                EXPECT_EQ((::fcntl(fd.get(), F_GETFL) & O_PATH) != 0, publication) << where;
            }
        }
    }
}

// The one call behind both: any kind of item, no link anywhere, the last
// component included.
TEST(FolderWithoutLinks, OneCallOpensAnyItemWithNoLinkOnItsWay) {
    TempDir dir;
    dir.write("real/file", "x");
    dir.symlink(dir.path("real/file"), "real/alias");
    dir.symlink(dir.path("real"), "linked");
    struct Case {
        std::string path;
        int error;  // 0: opens
    };
    for (const Case& test : std::vector<Case>{{dir.path("real/file"), 0},
                                              {dir.path("real/./file"), 0},
                                              {dir.path("real/alias"), ELOOP},
                                              {dir.path("linked/file"), ELOOP},
                                              {dir.path("real/missing"), ENOENT},
                                              {"/proc/self/exe", ELOOP}}) {
        errno = 0;
        UniqueFd fd = openWithoutLinks(test.path, O_PATH | O_CLOEXEC);
        if (!fd && errno == ENOSYS) {
            GTEST_SKIP() << "no openat2 here";
        }
        EXPECT_EQ(bool(fd), test.error == 0) << test.path;
        if (test.error != 0) {
            EXPECT_EQ(errno, test.error) << test.path << ": " << std::strerror(errno);
        }
    }
}
