// SPDX-License-Identifier: MIT
// Copies in a Trash or in the application's own data folder never take part
// in a duplicate group: emptying the Trash must not lose the copy that was
// kept, and the application's files are not the owner's to clean.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/duplicates/DuplicateFinder.h"
#include "diskcore/duplicates/DuplicateRetention.h"
#include "support/DuplicateSearchFixture.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::TempDir;

namespace {

using Names = std::set<std::vector<std::string>>;

void setModified(const TempDir& dir, const std::string& relative, time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.path(relative).c_str(), times, 0), 0) << relative;
}

void setMode(const TempDir& dir, const std::string& relative, mode_t mode) {
    ASSERT_EQ(::chmod(dir.path(relative).c_str(), mode), 0) << relative;
}

// A live copy and its twin in the Trash, as after moving a folder to the
// Trash: the Trash copy is the newest, so "keep newest" would keep it.
// Beside it, single live copies whose twins lie in another volume's Trash
// (both kinds) and in the application's data folder, a live pair in a
// folder merely named like a Trash, and two empty files.
void buildHome(const TempDir& dir, const std::string& data) {
    const std::string asset(6000, 'a');
    dir.write("home/code/service/assets.bin", asset);
    dir.write("home/code/other/assets.bin", asset);
    dir.write(data + "/Trash/files/code/service/assets.bin", asset);
    dir.write(data + "/Trash/info/code.trashinfo", "[Trash Info]\nPath=/home/code\n");
    setModified(dir, "home/code/other/assets.bin", 1'000'000);
    setModified(dir, "home/code/service/assets.bin", 2'000'000);
    setModified(dir, data + "/Trash/files/code/service/assets.bin", 3'000'000);

    dir.write("home/notes.txt", std::string(700, 'n'));
    dir.write(data + "/Trash/files/notes.txt", std::string(700, 'n'));
    dir.write("home/history.json", std::string(800, 'h'));
    dir.write(data + "/Zizarer/Scan History/history.json", std::string(800, 'h'));

    dir.write("home/Documents/Trash/files/e.bin", std::string(900, 'e'));
    dir.write("home/e.bin", std::string(900, 'e'));
    setModified(dir, "home/Documents/Trash/files/e.bin", 1'000'000);
    setModified(dir, "home/e.bin", 2'000'000);

    dir.write("home/empty-1", "");
    dir.write("home/empty-2", "");
}

// "$top/.Trash-$uid" and "$top/.Trash/$uid" of a volume at `top`, each
// holding the twin of a live file.
void buildVolume(const TempDir& dir, const std::string& top) {
    const std::string uid = std::to_string(::getuid());
    dir.write("home/c.bin", std::string(1100, 'c'));
    dir.write(top + "/.Trash-" + uid + "/files/c.bin", std::string(1100, 'c'));
    setMode(dir, top + "/.Trash-" + uid, 0700);
    setMode(dir, top + "/.Trash-" + uid + "/files", 0700);
    dir.write("home/d.bin", std::string(1200, 'd'));
    dir.write(top + "/.Trash/" + uid + "/files/d.bin", std::string(1200, 'd'));
    setMode(dir, top + "/.Trash", 01777);
    setMode(dir, top + "/.Trash/" + uid, 0700);
    setMode(dir, top + "/.Trash/" + uid + "/files", 0700);
}

std::vector<std::string> namesOf(const ScanResult& scan, const std::vector<int64_t>& ids) {
    std::vector<std::string> names;
    for (int64_t id : ids) {
        names.push_back(scan.path(id).substr(scan.rootPath.size() + 1));
    }
    return names;
}

const Names kLiveGroups{{"home/Documents/Trash/files/e.bin", "home/e.bin"},
                        {"home/code/other/assets.bin", "home/code/service/assets.bin"}};

class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

}  // namespace

TEST(DuplicateLeftOut, CopiesInEveryTrashAndInTheApplicationDataAreNeverGroupedNorKept) {
    TempDir dir;
    buildHome(dir, "data");
    buildVolume(dir, "volume");
    // The home Trash named through a link: it is told by its identity.
    dir.symlink(dir.path("data"), "alias");
    const ScanResult scan = test::scanFolder(dir.root());

    DigestCache cache;
    DuplicateSearchEnvironment environment;
    environment.cache = &cache;
    environment.leftOut = DuplicateLeftOutPlaces{dir.path("alias/Trash"), {dir.path("volume")}, ::getuid(),
                                                 dir.path("data/Zizarer")};
    std::vector<std::string> log;
    const auto groups = DuplicateFinder::find(
        scan, DuplicateSearchOptions(100, 4, false), [&](const std::string& line) { log.push_back(line); },
        CancellationToken(), environment);
    EXPECT_EQ(test::groupNames(scan, groups), kLiveGroups);
    // Sizes 6000, 700, 800, 900, 1100 and 1200 are shared; size 0 is not
    // even eligible.
    EXPECT_EQ(log.front(), "Checking 6 of 6 eligible size groups (100% coverage)");

    // Whichever copy the rules keep, it is a live one, and so is every copy
    // they select: the Trash copy, the newest, is neither.
    struct Rule {
        bool keepNewest;
        std::vector<std::string> removed;
    };
    for (const Rule& rule : {Rule{true, {"home/code/other/assets.bin", "home/Documents/Trash/files/e.bin"}},
                             Rule{false, {"home/code/service/assets.bin", "home/e.bin"}}}) {
        std::vector<std::string> removed = namesOf(scan, DuplicateRetention::removals(groups, scan, rule.keepNewest));
        std::sort(removed.begin(), removed.end());
        std::vector<std::string> expected = rule.removed;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(removed, expected) << (rule.keepNewest ? "keep newest" : "keep oldest");
    }
}

TEST(DuplicateLeftOut, TheStandardPlacesAreTheDataHomesTrashAndZizarerFolder) {
    TempDir dir;
    buildHome(dir, "data");
    const ScopedVariable dataHome("XDG_DATA_HOME", dir.path("data"));
    const DuplicateLeftOutPlaces places = DuplicateLeftOutPlaces::standard();
    EXPECT_EQ(places.homeTrash, dir.path("data/Trash"));
    EXPECT_EQ(places.applicationData, dir.path("data/Zizarer"));
    EXPECT_EQ(places.uid, ::getuid());

    // A search without places of its own uses these.
    const ScanResult scan = test::scanFolder(dir.root());
    DigestCache cache;
    DuplicateSearchEnvironment environment;
    environment.cache = &cache;
    const auto groups =
        DuplicateFinder::find(scan, DuplicateSearchOptions(100, 2, false), nullptr, CancellationToken(), environment);
    EXPECT_EQ(test::groupNames(scan, groups), kLiveGroups);
}

TEST(DuplicateLeftOut, OnlyTheFoldersTheTrashInventoryAcceptsCountOnAVolume) {
    TempDir dir;
    buildVolume(dir, "volume");
    const std::string uid = std::to_string(::getuid());
    // Another user's Trash folder, and one that others may write into: not
    // this user's Trash, so their files are live.
    dir.write("volume/.Trash-" + std::to_string(::getuid() + 1) + "/files/f.bin", std::string(1300, 'f'));
    dir.write("home/f.bin", std::string(1300, 'f'));
    dir.write("open/.Trash-" + uid + "/files/g.bin", std::string(1400, 'g'));
    setMode(dir, "open/.Trash-" + uid, 0777);
    dir.write("home/g.bin", std::string(1400, 'g'));
    const DuplicateLeftOutPlaces places{"", {dir.path("volume"), dir.path("open")}, ::getuid(), ""};
    EXPECT_EQ(places.folders(),
              (std::vector<std::string>{dir.path("volume/.Trash/" + uid), dir.path("volume/.Trash-" + uid)}));

    const ScanResult scan = test::scanFolder(dir.root());
    DigestCache cache;
    DuplicateSearchEnvironment environment;
    environment.cache = &cache;
    environment.leftOut = places;
    const auto groups =
        DuplicateFinder::find(scan, DuplicateSearchOptions(100, 2, false), nullptr, CancellationToken(), environment);
    EXPECT_EQ(test::groupNames(scan, groups),
              (Names{{"home/f.bin", "volume/.Trash-" + std::to_string(::getuid() + 1) + "/files/f.bin"},
                     {"home/g.bin", "open/.Trash-" + uid + "/files/g.bin"}}));
}
