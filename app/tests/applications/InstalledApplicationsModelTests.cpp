// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "ModelTestSupport.h"
#include "model/applications/ApplicationGroups.h"
#include "model/applications/InstalledApplicationsModel.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

// Builds an inventory entry with just the fields these tests sort and count by; everything else,
// the kind included, keeps its default. Leaving out bytes or lastUsed means "unknown", not zero,
// and the sort orders depend on that difference.
InstalledApplication app(std::string name, std::string id, std::optional<int64_t> bytes = {},
                         std::optional<double> lastUsed = {}) {
    InstalledApplication out;
    out.name = std::move(name);
    out.id = std::move(id);
    out.allocatedBytes = bytes;
    if (lastUsed) {
        out.lastUsed = diskcore::Date{*lastUsed};
    }
    return out;
}

// Replaces discovery, measuring and the running-programs check with functions that answer from
// discovered and sizes, so these tests decide what a refresh finds without installed programs on
// the disk.
class InstalledApplications : public ModelTest {
protected:
    InstalledApplications() {
        auto& applications = services.engines.edit(InstalledApplicationsEngine{});
        // The lambdas capture the fixture and read its members when they are called, so a test can
        // refill discovered or sizes between two refreshes and the next one sees the new contents.
        applications.discover = [this](const diskcore::CancellationToken&) { return discovered; };
        applications.measure = [this](const InstalledApplication& a, const diskcore::CancellationToken&) {
            // An id missing from sizes and an id stored with nullopt give the same answer: the
            // size could not be found.
            auto found = sizes.find(a.id);
            return found == sizes.end() ? std::nullopt : found->second;
        };
        applications.running = [] { return diskcore::RunningApplications{}; };
        applications.appImageDir = "/home/u/Applications";
        // A system that records last use: the dates the inventory carries.
        applications.lastUsed = [](const InstalledApplication& a) { return a.lastUsed; };
    }
    // The first call may create the model, so a test that changes the engine does it before
    // calling this.
    InstalledApplicationsModel& apps() { return model().feature<InstalledApplicationsModel>(); }
    // Each measurement starts when the one before published.
    void settleRefresh() {
        // One settle is not enough when several apps are measured in turn. The limit of 100 rounds
        // makes a refresh that never finishes end in a failed expectation instead of a hang.
        for (int round = 0; round < 100 && apps().loading(); ++round) {
            settle();
        }
    }
    // Writes the current order as readable strings. An id of at most two characters is appended,
    // so two apps of the same name stay distinguishable: "Alpha" with id "a2" becomes "Alpha:a2",
    // while a longer id leaves the name alone.
    std::vector<std::string> order() {
        std::vector<std::string> out;
        for (const auto& a : apps().sortedApps()) {
            out.push_back(a.name + (a.id.size() > 2 ? "" : ":" + a.id));
        }
        return out;
    }

    std::vector<InstalledApplication> discovered;
    std::map<std::string, std::optional<int64_t>> sizes;
};

// Unknown sizes and dates stay last in both directions; ties go by name,
// then by path.
TEST_F(InstalledApplications, OrderOfEveryKeyAndDirection) {
    // The entries cover ties and gaps at once: beta and one Alpha share size 10, the two Alphas
    // share a name, gamma and delta have no size, and delta and the second Alpha have no date.
    apps().showInventory({app("beta", "b", 10, 5), app("Alpha", "a2", 10), app("Alpha", "a1", 30, 9),
                          app("gamma", "g", std::nullopt, 1), app("delta", "d")},
                         "");
    // Checked before any setter runs, so this is the order a new model starts with.
    EXPECT_EQ(apps().orderLabel(), "Largest first");
    struct Case {
        ApplicationSort sort;
        bool ascending;
        const char* label;
        // For size descending, a1 with 30 comes first, then the tie at 10 goes to Alpha a2 before
        // beta, then delta and gamma by name. The tie-breaks do not turn round with the direction:
        // "Z to A" still lists a1 before a2.
        std::vector<std::string> expected;
    } cases[] = {
        {ApplicationSort::size, false, "Largest first", {"Alpha:a1", "Alpha:a2", "beta:b", "delta:d", "gamma:g"}},
        {ApplicationSort::size, true, "Smallest first", {"Alpha:a2", "beta:b", "Alpha:a1", "delta:d", "gamma:g"}},
        {ApplicationSort::name, true, "A to Z", {"Alpha:a1", "Alpha:a2", "beta:b", "delta:d", "gamma:g"}},
        {ApplicationSort::name, false, "Z to A", {"gamma:g", "delta:d", "beta:b", "Alpha:a1", "Alpha:a2"}},
        {ApplicationSort::lastUsed, false, "Newest first", {"Alpha:a1", "beta:b", "gamma:g", "Alpha:a2", "delta:d"}},
        {ApplicationSort::lastUsed, true, "Oldest first", {"gamma:g", "beta:b", "Alpha:a1", "Alpha:a2", "delta:d"}},
    };
    for (const auto& c : cases) {
        apps().setSort(c.sort);
        // Set after the sort key, so the direction of the case is the one in force whatever the
        // change of key did to it.
        apps().setAscending(c.ascending);
        EXPECT_EQ(apps().orderLabel(), c.label);
        EXPECT_EQ(order(), c.expected) << c.label;
    }
    // The stored text must match exactly, capitals included; anything else gives no value rather
    // than a default.
    EXPECT_EQ(applicationSortFromRaw("Last use"), ApplicationSort::lastUsed);
    EXPECT_EQ(applicationSortFromRaw("last use"), std::nullopt);
}

// Linux records no last use: this computer's engine has no reader for it,
// and a model without one refuses that order and keeps the one it had.
TEST_F(InstalledApplications, NoLastUseOrderWhereTheSystemRecordsNone) {
    const auto system = InstalledApplicationsEngine::system(
        diskcore::ApplicationSources::forUser("/home/u", {}));
    // An empty function is how an engine says it cannot tell the last use, so this tests whether a
    // reader is present, not what it returns.
    EXPECT_FALSE(system.lastUsed) << "nothing on Linux records when a program was last used";
    services.engines.edit(InstalledApplicationsEngine{}).lastUsed = nullptr;  // before the model is made
    EXPECT_FALSE(apps().recordsLastUse());
    apps().showInventory({app("beta", "b", 10, 5), app("Alpha", "a", 30, 9)}, "");
    apps().setSort(ApplicationSort::name);
    apps().setAscending(false);
    // The refused call must leave both key and direction alone. The data shows it: newest first
    // would put Alpha (9) before beta (5), while the kept "Z to A" puts beta first.
    apps().setSort(ApplicationSort::lastUsed);
    EXPECT_EQ(apps().sort(), ApplicationSort::name);
    EXPECT_EQ(apps().orderLabel(), "Z to A");
    EXPECT_EQ(order(), (std::vector<std::string>{"beta:b", "Alpha:a"}));
}

// Two apps belong to the package "suite" and each reports the package's 1000 bytes. The total must
// be 1000, not 2000, and the app without a size adds nothing to it.
TEST_F(InstalledApplications, RefreshMeasuresEachAndCountsPackagesOnce) {
    auto a = app("Editor", "/e.desktop");
    a.kind = ApplicationKind::debianPackage;
    a.package = "suite";
    auto b = app("Viewer", "/v.desktop");
    b.kind = ApplicationKind::debianPackage;
    b.package = "suite";
    auto c = app("Other", "/o.desktop");
    discovered = {a, b, c};
    sizes = {{"/e.desktop", 1000}, {"/v.desktop", 1000}, {"/o.desktop", std::nullopt}};
    apps().refresh();
    // Holds before anything has settled, because refresh sets the loading state and the status
    // itself and leaves the discovery to later.
    EXPECT_TRUE(apps().loading());
    EXPECT_EQ(apps().status(), "Discovering installed apps…");
    settleRefresh();
    EXPECT_FALSE(apps().loading());
    EXPECT_TRUE(apps().hasLoaded());
    EXPECT_EQ(apps().status(), "3 apps found in standard application folders · 1 size unavailable");
    EXPECT_EQ(apps().measuredBundleBytes(), 1000);
    // The default order is by size with unknown sizes last, so the last entry is the one that
    // could not be measured.
    EXPECT_TRUE(apps().sortedApps().back().sizeUnavailable);

    // An empty second discovery must replace the earlier list, and the note about unavailable
    // sizes must go with it.
    discovered.clear();
    apps().refresh();
    settleRefresh();
    EXPECT_EQ(apps().status(), "0 apps found in standard application folders");
}

// Every count the model writes agrees with its number.
TEST_F(InstalledApplications, CountsAgreeWithTheirNouns) {
    struct Case {
        std::vector<std::pair<std::string, std::optional<int64_t>>> apps;
        const char* measuring;  // the status while the first is measured
        const char* done;
    } cases[] = {
        {{{"/1", 10}}, "Measuring 1 of 1 app · A1", "1 app found in standard application folders"},
        {{{"/1", std::nullopt}}, "Measuring 1 of 1 app · A1",
         "1 app found in standard application folders · 1 size unavailable"},
        {{{"/1", std::nullopt}, {"/2", std::nullopt}}, "Measuring 1 of 2 apps · A1",
         "2 apps found in standard application folders · 2 sizes unavailable"},
    };
    // The measuring status is gone by the time the refresh has settled, so each change signal
    // records the status of that moment.
    std::vector<std::string> said;
    QObject::connect(&apps(), &InstalledApplicationsModel::changed, [&] { said.push_back(apps().status()); });
    for (const auto& c : cases) {
        discovered.clear();
        sizes.clear();
        for (const auto& [id, bytes] : c.apps) {
            // The name comes from the id: "/1" gives "A1", the name the expected measuring text
            // ends with.
            discovered.push_back(app("A" + id.substr(1), id));
            sizes[id] = bytes;
        }
        // The first two cases expect the same measuring text, so a status left over from one could
        // satisfy the other without this.
        said.clear();
        apps().refresh();
        settleRefresh();
        EXPECT_NE(std::find(said.begin(), said.end(), c.measuring), said.end()) << c.measuring;
        EXPECT_EQ(apps().status(), c.done);
    }
}

// Discovery, sizes, a removal's checks and the running programs are work
// the coordinator knows; none holds anything back.
TEST_F(InstalledApplications, RefreshIsRegisteredWorkThatHoldsNothingBack) {
    discovered = {app("One", "/1")};
    sizes = {{"/1", 10}};
    auto& work = model().work();
    apps().refresh();
    EXPECT_TRUE(work.isRunning(WorkKind::applications));
    ASSERT_EQ(work.running().size(), 1u);
    EXPECT_EQ(work.running()[0].description, "Finding installed apps");
    // A running discovery is registered, yet a scan may still start and the model does not count
    // as busy. A removal's move is the opposite case.
    EXPECT_TRUE(work.allows(WorkRequest::startScan));
    EXPECT_FALSE(model().busy());
    settleRefresh();
    EXPECT_FALSE(work.isRunning(WorkKind::applications));

    apps().refresh();
    work.cancelAll();
    // Checked without settling: cancelling has to end the loading state at once, not when the
    // worker returns.
    EXPECT_FALSE(apps().loading()) << "the quit routine's cancel reaches the discovery";
    EXPECT_FALSE(work.isRunning(WorkKind::applications));

    // The check for running programs registers under the same kind of work as a refresh, and the
    // entry must disappear when it finishes.
    apps().refreshRunning();
    EXPECT_TRUE(work.isRunning(WorkKind::applications));
    settle();
    EXPECT_FALSE(work.isRunning(WorkKind::applications));
}

TEST_F(InstalledApplications, CancelKeepsMeasuredSizesAndDropsLateResults) {
    discovered = {app("One", "/1"), app("Two", "/2")};
    sizes = {{"/1", 10}, {"/2", 20}};
    apps().refresh();
    apps().cancel();
    // Gives the cancelled discovery time to finish, so a late result would show up here if the
    // model still accepted it.
    settle();
    EXPECT_EQ(apps().status(), "Size calculation paused. Refresh to continue.");
    EXPECT_FALSE(apps().loading());
    EXPECT_FALSE(apps().hasLoaded()) << "the cancelled discovery published nothing";
}

TEST_F(InstalledApplications, BlockedKindsAreRefusedWithTheirReason) {
    auto flat = app("Flat", "/f/app/org.x.Flat");
    flat.kind = ApplicationKind::flatpak;
    flat.flatpakID = "org.x.Flat";
    // The refusal comes within the call, so nothing needs to settle: the error is set and no
    // preparation has begun. The command in the message is built from the app's flatpakID.
    apps().reviewRemoval(flat);
    EXPECT_EQ(apps().removalError(), "Installed with Flatpak. Remove it with: flatpak uninstall org.x.Flat");
    EXPECT_FALSE(apps().preparingRemovalID());
    EXPECT_FALSE(apps().removalBusy());
}

// The real engine on a home of our own: an AppImage and its entry go to the
// Trash; a second one swapped before the confirmation stays.
// The page's grouping choice, as the session's settings hold it: grouped
// unless the owner turned it off.
TEST_F(InstalledApplications, TheGroupingChoiceIsTheSessionsSetting) {
    struct Case {
        const char* name;
        // No value means the key is absent from the settings, which differs from a stored false. A
        // value that is not a boolean, such as the text "no", counts as unset and gives the
        // grouped default.
        std::optional<nlohmann::json> stored;
        bool grouped;
    } cases[] = {
        {"unset", std::nullopt, true},
        {"turned off", false, false},
        {"turned on", true, true},
        {"of another type", "no", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous round's setter left the opposite choice stored, so each case begins by
        // removing it.
        defaults->remove(InstalledApplicationsModel::kGroupKey);
        if (c.stored) {
            defaults->set(InstalledApplicationsModel::kGroupKey, *c.stored);
        }
        // The settings are changed here without going through the model, so the getter has to
        // follow the stored value and not one remembered from an earlier round.
        EXPECT_EQ(apps().groupsByCategory(), c.grouped);
        apps().setGroupsByCategory(!c.grouped);
        EXPECT_EQ(apps().groupsByCategory(), !c.grouped);
        EXPECT_EQ(defaults->boolValue(InstalledApplicationsModel::kGroupKey), !c.grouped);
    }
}

// Keeps the engine's own functions and instead points the home and the search directories into a
// temporary folder, so that the computer's own programs stay out of the list. The tests rely on
// finding exactly one app.
class AppImageRemoval : public ModelTest {
protected:
    AppImageRemoval() {
        home = temp.make("home");
        services.home = home;
        services.environment = {{"XDG_DATA_HOME", home + "/.local/share"}, {"XDG_DATA_DIRS", temp.path() + "/none"},
                                {"FLATPAK_SYSTEM_DIR", temp.path() + "/none"}, {"FLATPAK_CONFIG_DIR", temp.path() + "/none"},
                                {"DPKG_ADMINDIR", temp.path() + "/none"}};
    }
    // Makes a file recognisable as an AppImage: a copy of a real ELF program with the type 2 mark,
    // 'A', 'I' and 2, written at bytes 8 to 10 of its header. It needs a readable /bin/sleep,
    // since those bytes are overwritten in place. Each call yields the same contents under the
    // given name.
    std::string image(const std::string& name) {
        std::ifstream in("/bin/sleep", std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::string program = bytes.str();
        program[8] = 'A';
        program[9] = 'I';
        program[10] = 2;
        const std::string path = home + "/Applications/" + name;
        temp.write("home/Applications/" + name, program);
        ::chmod(path.c_str(), 0755);
        return path;
    }
    std::string home;
};

TEST_F(AppImageRemoval, ReviewedAppImageAndItsEntryReachTheTrash) {
    const std::string path = image("Tool.AppImage");
    // An absolute icon reached through a link, as the theme's often are.
    temp.write("home/icons/tool.png", "not really a PNG");
    ASSERT_EQ(::symlink((home + "/icons/tool.png").c_str(), (home + "/icons/tool-link.png").c_str()), 0);
    // Exec names the image's path, which ties this entry to the file. The two must appear as one
    // app, named "Tool" by the entry, and leave together.
    temp.write("home/.local/share/applications/tool.desktop",
               "[Desktop Entry]\nType=Application\nName=Tool\nIcon=" + home + "/icons/tool-link.png\nExec=" + path +
                   " %U\n");
    auto& apps = model().feature<InstalledApplicationsModel>();
    apps.refresh();
    settle();
    ASSERT_EQ(apps.apps().size(), 1u);
    // A copy, because the model's list may change while the removal runs.
    const InstalledApplication tool = apps.apps()[0];
    EXPECT_EQ(tool.kind, ApplicationKind::appImage);
    EXPECT_EQ(tool.iconData, "not really a PNG") << "read on the worker for the page to decode";
    EXPECT_EQ(apps.removalBlockReason(tool), std::nullopt);
    apps.reviewRemoval(tool);
    // Preparing a review is asynchronous: the id is set at once, and the review itself exists only
    // after settling.
    EXPECT_EQ(apps.preparingRemovalID(), tool.id);
    settle();
    // Stops the test here if there is no review, since the next step dereferences it.
    ASSERT_TRUE(apps.removalReview()) << apps.removalError().value_or("");
    std::string removed;
    // The confirmation names the review by its id, and the callback receives the path of the app
    // that was moved.
    apps.confirmRemoval(apps.removalReview()->id, [&](const std::string& p) { removed = p; });
    EXPECT_TRUE(apps.movingApplication());
    EXPECT_TRUE(model().busy()) << "the move changes the disk like a cleanup";
    EXPECT_FALSE(model().work().allows(WorkRequest::startScan));
    settle();
    EXPECT_FALSE(model().work().isRunning(WorkKind::applicationRemoval));
    EXPECT_FALSE(apps.movingApplication());
    EXPECT_EQ(apps.removalNotice(), "Tool moved to Trash. Documents and support data were kept.");
    EXPECT_FALSE(apps.removalReview());
    EXPECT_EQ(removed, path);
    struct stat status {};
    // A nonzero result means the name no longer exists. Unlike stat, lstat would also notice a
    // link left in its place.
    EXPECT_NE(::lstat(path.c_str(), &status), 0);
    EXPECT_NE(::lstat((home + "/.local/share/applications/tool.desktop").c_str(), &status), 0);
}

TEST_F(AppImageRemoval, SwappedBeforeConfirmingStaysWithTheReviewOpen) {
    const std::string path = image("Tool.AppImage");
    auto& apps = model().feature<InstalledApplicationsModel>();
    apps.refresh();
    settle();
    ASSERT_EQ(apps.apps().size(), 1u);
    apps.reviewRemoval(apps.apps()[0]);
    settle();
    ASSERT_TRUE(apps.removalReview());
    // The replacement has the same bytes and, after the rename, the same path, so neither contents
    // nor name tell it from the reviewed file. The removal has to recognise the file itself.
    image("Other.AppImage");
    ASSERT_EQ(::rename((home + "/Applications/Other.AppImage").c_str(), path.c_str()), 0);
    apps.confirmRemoval(apps.removalReview()->id);
    settle();
    ASSERT_TRUE(apps.removalError());
    EXPECT_TRUE(apps.removalError()->starts_with("Could not move Tool to Trash."));
    EXPECT_TRUE(apps.removalReview()) << "the review stays open";
    struct stat status {};
    // The file that took the path must still be there, as nobody reviewed it.
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
}

}  // namespace
}  // namespace zizarer::test

namespace zizarer::test {
namespace {

TEST(ApplicationGroups, OrderSearchAndFlatList) {
    auto make = [](std::string name, std::string id, std::string category) {
        InstalledApplication out;
        out.name = std::move(name);
        out.id = std::move(id);
        out.category = std::move(category);
        return out;
    };
    // Deliberately not alphabetical: this order stands for the sort chosen on the page, with Chess
    // ahead of Aim.
    const std::vector<InstalledApplication> sorted = {
        make("Zed", "/a/zed", "Utilities"),   make("Chess", "/games/chess", "Games"),
        make("Misc", "/m", "Uncategorized"),  make("Code", "/c", "Developer Tools"),
        make("Tile 10", "/t10", "Level 10"),  make("Tile 9", "/t9", "Level 9"),
        make("Aim", "/a/aim", "Games"),
    };
    // Reduces each group to "category:count". An ungrouped list is a single group with an empty
    // category, hence ":7".
    auto categories = [](const std::vector<ApplicationGroup>& groups) {
        std::vector<std::string> out;
        for (const auto& group : groups) {
            out.push_back(group.category + ":" + std::to_string(group.apps.size()));
        }
        return out;
    };
    struct Case {
        std::string search;
        bool grouped;
        // Categories sort by name with numbers compared as numbers, so Level 9 precedes Level 10.
        // Uncategorized goes last, although by letters it would come before Utilities. The search
        // ignores case and surrounding spaces; "/a/" matches the ids of Zed and Aim but not
        // "/games/chess", which leaves Games with one app. A search without matches gives no
        // groups at all.
        std::vector<std::string> expected;
    } cases[] = {
        {"", true, {"Developer Tools:1", "Games:2", "Level 9:1", "Level 10:1", "Utilities:1", "Uncategorized:1"}},
        {"   ", true, {"Developer Tools:1", "Games:2", "Level 9:1", "Level 10:1", "Utilities:1", "Uncategorized:1"}},
        {"", false, {":7"}},
        {"  GAMES ", true, {"Games:2"}},   // the category, and the path
        {"/a/", true, {"Games:1", "Utilities:1"}},
        {"nothing", true, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(categories(applicationGroups(sorted, c.search, c.grouped)), c.expected) << "'" << c.search << "'";
    }
    // Index 1 is Games, after Developer Tools. Sorting again by name inside the group would put
    // Aim first.
    const auto games = applicationGroups(sorted, "", true)[1];
    EXPECT_EQ(games.apps[0]->name, "Chess") << "the chosen sort applies within the category";
}

}  // namespace
}  // namespace zizarer::test
