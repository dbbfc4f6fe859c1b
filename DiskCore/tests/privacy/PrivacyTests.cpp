// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <map>

#include "diskcore/privacy/AutomaticScanPrivacy.h"
#include "diskcore/privacy/FullDiskAccessProbe.h"
#include "support/TempDir.h"
#include "support/TestFiles.h"

using namespace diskcore;

namespace {

// A system with privacy consent: answers from a table (EPERM and EACCES
// cannot be produced for real when the tests run as root), or opens for real.
class ConsentPlatform : public PrivacyPlatform {
public:
    // Path to the errno its opening gives, with 0 for opened. A path not in the table answers
    // ENOENT, so a case lists just the places that exist.
    std::map<std::string, int> answers;
    // When set, the table is ignored and the directory is opened on the real file system.
    bool real = false;
    // Paths in the order they were asked for, recorded in both modes. It is mutable because
    // probeDirectory() is const.
    mutable std::vector<std::string> probed;

    // Claims consent wherever the tests run, so the status rules can be exercised on Linux, where
    // the current platform is expected to report none.
    bool hasPrivacyConsent() const override { return true; }
    int probeDirectory(const std::string& path) const override {
        probed.push_back(path);
        if (real) {
            return openAndClose(path);
        }
        auto it = answers.find(path);
        return it == answers.end() ? ENOENT : it->second;
    }
};

}  // namespace

TEST(FullDiskAccessProbe, LinuxHasNoPrivacyConsent) {
    test::TempDir home;
    // The home is empty, so no place can be opened, and still the answer is accessible: without
    // privacy consent there is nothing to be refused. With ConsentPlatform the same home would
    // come out as unknown.
    EXPECT_EQ(FullDiskAccessProbe::status(home.root()), FullDiskAccessStatus::accessible);
    EXPECT_FALSE(PrivacyPlatform::current().hasPrivacyConsent());
    EXPECT_TRUE(AutomaticScanPrivacy::promptAvoidancePaths(home.root(),
                                                           FullDiskAccessProbe::status(home.root()))
                    .empty());
}

TEST(FullDiskAccessProbe, StatusTable) {
    const std::string mail = "/h/Library/Mail", messages = "/h/Library/Messages",
                      safari = "/h/Library/Safari";
    // The cases fix the precedence. One EPERM or EACCES makes the status limited, even if another
    // place opened; failing that, one opened place is enough for accessible; if there is neither,
    // the status is unknown.
    struct Case {
        std::string name;
        std::map<std::string, int> answers;
        FullDiskAccessStatus status;
    } cases[] = {
        {"nothing exists", {}, FullDiskAccessStatus::unknown},
        {"one refused, one opened", {{mail, EPERM}, {messages, 0}}, FullDiskAccessStatus::limited},
        {"refused with EACCES", {{safari, EACCES}}, FullDiskAccessStatus::limited},
        {"all opened", {{mail, 0}, {messages, 0}, {safari, 0}}, FullDiskAccessStatus::accessible},
        {"one opened, others missing", {{safari, 0}}, FullDiskAccessStatus::accessible},
        {"links and files count for nothing",
         {{mail, ELOOP}, {messages, ENOTDIR}},
         FullDiskAccessStatus::unknown},
    };
    for (const Case& c : cases) {
        // A fresh platform for each case, since probed keeps growing and would carry over paths
        // from the case before.
        ConsentPlatform platform;
        platform.answers = c.answers;
        EXPECT_EQ(FullDiskAccessProbe::status("/h", platform), c.status) << c.name;
        // Every place, every time, in order.
        EXPECT_EQ(platform.probed, (std::vector<std::string>{mail, messages, safari})) << c.name;
    }
}

TEST(FullDiskAccessProbe, RealOpensCloseEveryDescriptor) {
    test::TempDir home;
    // One place of each kind: a real folder, a plain file, and a link to a folder. The folder
    // alone can be opened, and it is enough for accessible.
    home.mkdir("Library/Mail");
    home.write("Library/Messages", "a file, not a folder");
    home.mkdir("elsewhere");
    home.symlink(home.path("elsewhere"), "Library/Safari");
    ConsentPlatform platform;
    platform.real = true;
    int before = test::openDescriptorCount();
    EXPECT_EQ(FullDiskAccessProbe::status(home.root(), platform), FullDiskAccessStatus::accessible);
    EXPECT_EQ(test::openDescriptorCount(), before);

    EXPECT_EQ(PrivacyPlatform::openAndClose(home.path("Library/Messages")), ENOTDIR);
    // A final link is not followed (Linux says ENOTDIR with O_DIRECTORY).
    int link = PrivacyPlatform::openAndClose(home.path("Library/Safari"));
    // The link points to a real folder, so following it would have given 0.
    EXPECT_TRUE(link == ENOTDIR || link == ELOOP) << link;
    ::rmdir(home.path("Library/Mail").c_str());
    // With the folder gone, the file and the link remain. Neither counts as opened or as refused,
    // so the status falls back to unknown.
    EXPECT_EQ(FullDiskAccessProbe::status(home.root(), platform), FullDiskAccessStatus::unknown);
}

TEST(AutomaticScanPrivacy, PathsForEachStatus) {
    // The vectors are compared element by element, so the order of these paths is part of what is
    // checked.
    std::vector<std::string> six{"/Users/me/Desktop", "/Users/me/Documents", "/Users/me/Downloads",
                                 "/Users/me/Movies",  "/Users/me/Music",     "/Users/me/Pictures"};
    EXPECT_EQ(
        AutomaticScanPrivacy::promptAvoidancePaths("/Users/me", FullDiskAccessStatus::limited),
        six);
    // Unknown is handled like limited: without proof of access the folders are still avoided.
    EXPECT_EQ(
        AutomaticScanPrivacy::promptAvoidancePaths("/Users/me", FullDiskAccessStatus::unknown),
        six);
    // The home path is normalised before the folder names are added: x/.. cancels out and the
    // trailing ./ is dropped, which leaves /Users/me.
    EXPECT_EQ(AutomaticScanPrivacy::promptAvoidancePaths("/Users/x/../me/./",
                                                         FullDiskAccessStatus::limited),
              six);
    EXPECT_TRUE(
        AutomaticScanPrivacy::promptAvoidancePaths("/Users/me", FullDiskAccessStatus::accessible)
            .empty());
}
