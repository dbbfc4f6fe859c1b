// SPDX-License-Identifier: MIT
// Publication of a finished scan, its derived indexes and the automatic save;
// scan changes, exclusions and review invalidation.
#include <atomic>

#include "ModelTestSupport.h"
#include "agentbridge/security/AgentSecurity.h"

namespace zizarer::test {
namespace {

class ScanCompletion : public ModelTest {};

// Builds two projects under one root. "app" is added first in every tree, so it has node id 1 each
// time, and the growth map can be asked for it by that id.
diskcore::SharedScan projectTree(diskcore::Date started, int64_t moduleBytes) {
    TreeBuilder tree("/work", started);
    int64_t app = tree.folder(0, "app");
    int64_t modules = tree.folder(app, "node_modules");
    tree.file(modules, "lib.js", moduleBytes);
    tree.file(app, "package.json", 1);
    int64_t fresh = tree.folder(0, "fresh");
    int64_t freshModules = tree.folder(fresh, "node_modules");
    // The second project's module file is empty up to a start of 1500 and has 10 bytes after it: 0
    // in the tree started at 1000, 10 in the one started at 2000.
    tree.file(freshModules, "x.js", started.secondsSinceReferenceDate > 1500 ? 10 : 0);
    return tree.build();
}

TEST_F(ScanCompletion, RescanOfTheSameRootComparesWithThePreviousScan) {
    scanTo(projectTree(diskcore::Date{1000}, 1024));
    auto& m = model();
    // Plain auto takes a copy, which is needed because the second scan replaces the model's groups
    // before they are compared.
    auto groups = m.developerReport().groups();
    EXPECT_FALSE(m.developerReport().previousGroups());
    // Only lib.js grows inside "app", from 1024 to 1024 + 1073741824 bytes, so its growth must
    // come out as exactly 1073741824.
    scanTo(projectTree(diskcore::Date{2000}, 1024 + 1073741824LL));
    ASSERT_TRUE(m.developerReport().previousGroups());
    EXPECT_EQ(*m.developerReport().previousGroups(), groups);
    EXPECT_EQ(m.developerReport().previousDate(), diskcore::Date{1000});
    ASSERT_EQ(m.developerReport().projectGrowth().count(1), 1u) << "project 'app' keeps node id 1";
    EXPECT_EQ(m.developerReport().projectGrowth().at(1), 1073741824LL);
    EXPECT_EQ(m.developerReport().projectNames().at(1), "app");

    TreeBuilder other("/elsewhere", diskcore::Date{3000});
    other.file(0, "f", 1);
    // Another root has nothing to be compared with. The previous groups, date and growth must be
    // emptied, not left over from "/work".
    scanTo(other.build());
    EXPECT_FALSE(m.developerReport().previousGroups());
    EXPECT_FALSE(m.developerReport().previousDate());
    EXPECT_TRUE(m.developerReport().projectGrowth().empty());
}

TEST_F(ScanCompletion, QuickWinsApplicationsAndFileCount) {
    TreeBuilder tree("/root");
    int64_t caches = tree.folder(0, "Caches");
    tree.file(caches, "c", 300);
    // Contains the ranked name but is not equal to it, so it must show up as an application and
    // not as a quick win.
    int64_t app = tree.folder(0, "Caches.app");
    tree.file(app, "bin", 100);
    int64_t tools = tree.folder(0, "Tools.app");
    tree.file(tools, "bin", 900);
    tree.file(0, "Caches", 5);  // a file named like a ranked folder
    tree.file(0, "Notes.app", 7);
    scanTo(tree.build());
    auto& m = model();
    ASSERT_EQ(m.quickWinNodes().size(), 1u);
    EXPECT_EQ(m.quickWinNodes()[0].id, caches);
    // Only folders count, so the file "Notes.app" is left out. The larger application comes first,
    // 900 bytes before 100, although it was added later.
    ASSERT_EQ(m.appNodes().size(), 2u);
    EXPECT_EQ(m.appNodes()[0].id, tools);
    EXPECT_EQ(m.appNodes()[1].id, app);
    // The two "bin" files, "c", "Caches" and "Notes.app"; folders are not counted.
    EXPECT_EQ(m.fileCount(), 5);
    EXPECT_FALSE(m.exclusionResultsStale());
    EXPECT_EQ(m.focus(), 0);
    EXPECT_FALSE(m.selected());
}

// The Dashboard's latest scan reads the root's largest items from the
// derivation: items that take space, largest first, equal sizes in the order
// recorded, nested items counted in their folder, at most three.
TEST_F(ScanCompletion, TheRootsLargestItemsArePublishedWithTheScan) {
    TreeBuilder tree("/root");
    tree.file(0, "empty", 0);
    const int64_t firstTie = tree.file(0, "first", 500);
    tree.file(0, "small", 10);
    const int64_t secondTie = tree.file(0, "second", 500);
    const int64_t folder = tree.folder(0, "folder");
    tree.file(tree.folder(folder, "inner"), "nested", 2'000);
    tree.file(0, "third", 500);
    scanTo(tree.build());
    auto& m = model();
    // The folder leads with the 2000 bytes nested two levels down. The three files of 500 tie for
    // the two places left, so the first two recorded get them and "third" drops out.
    EXPECT_EQ(m.rootLeaders(), (NodeIDList{folder, firstTie, secondTie}));

    TreeBuilder few("/few");
    few.file(0, "none", 0);
    const int64_t only = few.file(0, "only", 1);
    few.file(0, "nothing", 0);
    scanTo(few.build());
    // Items of zero size do not fill the free places, so the list may be shorter than three.
    EXPECT_EQ(m.rootLeaders(), (NodeIDList{only}));

    m.setScan(few.build(), testSeam());
    EXPECT_TRUE(m.rootLeaders().empty()) << "a scan set without its derivation has none";
}

TEST_F(ScanCompletion, NavigationFollowsTheDestinationUnlessTheOwnerMoved) {
    TreeBuilder tree("/root");
    tree.file(0, "f", 1);
    auto scan = tree.build();
    // Nobody changes the workspace during this scan, so its end moves to the requested
    // destination.
    scanTo(scan, Workspace::snapshots);
    EXPECT_EQ(model().workspace(), Workspace::snapshots);

    scanner->result = scan;
    // Holds the scan open so that the change of workspace below surely falls between its start and
    // its end. That move must win over the destination given to start().
    scanner->block();
    model().start("/root", Workspace::snapshots, false, true, false);
    model().setWorkspace(Workspace::duplicates);
    scanner->release();
    ASSERT_TRUE(waitUntil([&] { return !model().isScanning(); }));
    EXPECT_EQ(model().workspace(), Workspace::duplicates);
}

TEST_F(ScanCompletion, AutomaticSaveFollowsTheSetting) {
    struct Case {
        std::optional<nlohmann::json> stored;
        bool startupCheck;
        bool saved;
    };
    int64_t started = 1000;
    // A missing setting and one that is not a boolean, such as "no", both count as on; only a
    // stored false turns saving off. A startup check prevents the save even when the setting is
    // true.
    for (const Case& c : {Case{std::nullopt, false, true}, Case{true, false, true}, Case{"no", false, true},
                          Case{false, false, false}, Case{true, true, false}}) {
        if (c.stored) {
            defaults->set("automaticallySaveScans", *c.stored);
        } else {
            // Removes what an earlier case may have stored; otherwise "missing" would not be
            // tested.
            defaults->remove("automaticallySaveScans");
        }
        // Drops the model so that the next call of model() makes a new one, after the setting and
        // the startup check of this case are in place.
        m_model.reset();
        services.startupCheck = c.startupCheck;
        // The starts run from 1000 to 1004, so no two cases share a scan time.
        TreeBuilder tree("/root", diskcore::Date{static_cast<double>(started++)});
        tree.file(0, "f", 1);
        scanTo(tree.build());
        // Whether the scan counts as saved is asked only once the save has ended.
        ASSERT_TRUE(waitUntil([&] { return !model().snapshotBusy(); }));
        EXPECT_EQ(model().snapshotAlreadySaved(), c.saved);
    }
}

// The automatic save would share the cores with the folder's list: it is
// written once the focus' list of the new scan is published, once per scan,
// but announced with the scan, so that what a save holds back (another scan)
// is held back from the scan's end, as when it was written at once.
TEST_F(ScanCompletion, TheAutomaticSaveStartsOnceAfterTheFoldersList) {
    // Atomic because the save runs on a worker while the test's thread reads the count.
    std::atomic<int> saves{0};
    // The original function is copied into the wrapper before the assignment replaces it, so the
    // wrapper calls the real save and not itself.
    services.saveSnapshot = [&saves, save = services.saveSnapshot](const diskcore::ScanResult& scan,
                                                                   const std::string& directory,
                                                                   diskcore::Date now, bool automatic) {
        // Counted before the save does its work, so a save that has only just begun would already
        // show up in a listing.
        ++saves;
        return save(scan, directory, now, automatic);
    };
    defaults->set("automaticallySaveScans", true);
    services.startupCheck = false;
    m_model.reset();
    auto& m = model();
    struct Listing {
        int savesBefore;
        bool saving;
        bool scanAllowed;
    };
    std::vector<Listing> listings;
    // Takes its readings inside the signal, at the moment the list is published. Read after
    // scanTo(), the save might already have started or even ended.
    QObject::connect(&m, &ExplorerModel::visibleChanged, [&] {
        // An empty list is not the folder's list; recording one would break the count of one
        // listing per scan.
        if (!m.visible().empty()) {
            listings.push_back({saves.load(), m.snapshotBusy(), m.work().allows(WorkRequest::startScan)});
        }
    });
    for (const double started : {1000.0, 2000.0}) {
        TreeBuilder tree("/root", diskcore::Date{started});
        tree.file(tree.folder(0, "folder"), "f", 1);
        scanTo(tree.build());
        // The second scan has to wait for the first one's save, since a pending save holds back
        // the start of another scan.
        ASSERT_TRUE(waitUntil([&] { return !m.snapshotBusy(); }));
    }
    ASSERT_EQ(listings.size(), 2u);
    for (size_t scan = 0; scan < listings.size(); ++scan) {
        SCOPED_TRACE(scan);
        // The first listing must have seen 0 saves and the second 1, which is the save of the
        // first scan.
        EXPECT_EQ(listings[scan].savesBefore, static_cast<int>(scan)) << "no save of this scan before its list";
        EXPECT_TRUE(listings[scan].saving) << "the save is announced with the scan";
        EXPECT_FALSE(listings[scan].scanAllowed) << "the waiting save holds back another scan";
    }
    EXPECT_EQ(saves.load(), 2) << "each scan saved once";
    EXPECT_TRUE(m.snapshotAlreadySaved());
}

TEST_F(ScanCompletion, CompletionNoticeOnlyWhenNoWindowIsVisible) {
    // The platform's permission and the user's setting are both on, so the window's visibility is
    // all that differs between the two scans.
    platform.notificationsOn = true;
    defaults->set("notifyOnBackgroundCompletion", true);
    TreeBuilder tree("/root");
    tree.file(0, "f", 1);
    scanTo(tree.build());
    ASSERT_EQ(platform.notifications.size(), 1u);
    EXPECT_EQ(platform.notifications[0], "Storage scan complete|Open Zizarer to review the results.");
    platform.windowVisible = true;
    scanTo(tree.build());
    // Still the one notice of the first scan.
    EXPECT_EQ(platform.notifications.size(), 1u);
}

TEST_F(ScanCompletion, CacheFolderScanStartsDependencyDiscovery) {
    int calls = 0;
    services.engines.edit(ProjectDependencyEngine{}).discover = [&calls](auto&&...) {
        ++calls;
        ProjectDependencyDiscovery result;
        result.paths = {"/x/node_modules"};
        result.directoriesVisited = 3;
        return result;
    };
    std::string caches = services.home + "/Library/Caches";
    TreeBuilder tree(caches);
    tree.file(0, "f", 1);
    scanTo(tree.build());
    ASSERT_TRUE(waitUntil([&] { return !model().feature<ProjectDependenciesModel>().discovery().loading; }));
    EXPECT_EQ(calls, 1);
    ASSERT_TRUE(model().feature<ProjectDependenciesModel>().discovery().value);
    EXPECT_EQ(model().feature<ProjectDependenciesModel>().discovery().value->directoriesVisited, 3);

    // Has to stay set until the scan has finished, because its root is compared with the cache
    // folder when the discovery is decided on. It is unset right after that, as it would otherwise
    // reach other tests in this process.
    qputenv("XDG_CACHE_HOME", QByteArray::fromStdString(temp.path() + "/xdgcache"));
    TreeBuilder xdg(temp.path() + "/xdgcache");
    xdg.file(0, "f", 1);
    scanTo(xdg.build());
    qunsetenv("XDG_CACHE_HOME");
    ASSERT_TRUE(waitUntil([&] { return !model().feature<ProjectDependenciesModel>().discovery().loading; }));
    EXPECT_EQ(calls, 2) << "the Linux cache folder counts as the caches folder too";

    services.fullDiskAccess = [](const std::string&) { return diskcore::FullDiskAccessStatus::limited; };
    m_model.reset();
    scanTo(tree.build());
    // There is no end of work to wait for when nothing should start, so pending work is given the
    // chance to run before the count is checked.
    settle();
    EXPECT_EQ(calls, 2) << "not with privacy folders avoided";
}

TEST_F(ScanCompletion, RefreshPathsAreClearedByACompleteRescan) {
    defaults->set("cleanupRefreshPaths", nlohmann::json::array({"/root", "/other", "/root"}));
    TreeBuilder single("/root");
    // A scan with 3 skipped items and no files is no proof of a refresh. All the paths stay as
    // stored, even the doubled "/root".
    single.scan().skipped = 3;
    scanTo(single.build());
    EXPECT_EQ(model().cleanupRefreshPaths(), (StringList{"/root", "/other", "/root"}));
    TreeBuilder full("/root");
    full.file(0, "f", 1);
    scanTo(full.build());
    // The complete scan removes both entries for "/root" and keeps "/other", which it did not
    // cover. The stored setting must follow, or the cleared path would be back with the next
    // model.
    EXPECT_EQ(model().cleanupRefreshPaths(), (StringList{"/other"}));
    EXPECT_EQ(defaults->value("cleanupRefreshPaths"), nlohmann::json::array({"/other"}));
}

// A scan of a folder that holds a cleaned folder refreshes it too, unless
// an excluded folder kept it out of the scan.
TEST_F(ScanCompletion, RefreshPathsInsideTheScannedFolderAreClearedToo) {
    defaults->set("excludedFolders", nlohmann::json::array({"/home/me/kept"}));
    defaults->set("cleanupRefreshPaths",
                  nlohmann::json::array({"/home/me/proj", "/home/me/kept/x", "/home/mel", "/home", "/home/me"}));
    TreeBuilder home("/home/me");
    home.file(0, "f", 1);
    scanTo(home.build());
    // "/home/me" and "/home/me/proj" are cleared. "/home/me/kept/x" lies in the excluded folder,
    // "/home/mel" merely begins with the same letters, and "/home" is the parent, which this scan
    // covers only in part.
    EXPECT_EQ(model().cleanupRefreshPaths(), (StringList{"/home/me/kept/x", "/home/mel", "/home"}));
}

TEST_F(ScanCompletion, StartupScanGetsStorageAccounting) {
    diskcore::MountedVolumeInfo volume;
    volume.mountPoint = "/";
    volume.isStartupData = true;
    volume.totalCapacity = 500;
    volume.availableCapacity = 200;
    // Replaces the real volume list, so the capacity of 500 checked below comes from here and not
    // from the machine running the test.
    services.mountedVolumes = [volume] { return std::vector<diskcore::MountedVolumeInfo>{volume}; };
    TreeBuilder tree("/");
    tree.file(0, "f", 100);
    scanTo(tree.build());
    ASSERT_TRUE(model().scanStorageAccounting());
    EXPECT_EQ(model().scanStorageAccounting()->capacity.total, 500);
    // "/home" is on the same volume but is not its mount point, so the accounting of the earlier
    // scan must go and none takes its place.
    TreeBuilder home("/home");
    home.file(0, "f", 100);
    scanTo(home.build());
    EXPECT_FALSE(model().scanStorageAccounting());
}

// --- Scan changes and exclusions ---

class ScanChanges : public ModelTest {};

TEST_F(ScanChanges, ReplacingTheScanInvalidatesEveryReview) {
    TreeBuilder tree("/root");
    tree.file(0, "f", 1);
    auto scan = tree.build();
    auto& m = model();
    m.setScan(scan, testSeam());
    m.feature<AgentAccessModel>().stagedRequests[7] = agentbridge::AgentSecurity::randomUUID();
    m.feature<DuplicateReviewModel>().setGroups({.value = {DuplicateGroup{"g", {1}, 1}}});
    m.feature<DuplicateReviewModel>().setSearched(true);
    m.feature<ProjectReviewModel>().setStatus({ProjectPurgeViewStatus::Kind::ready, ""});
    m.feature<ProjectReviewModel>().recoveryPlans()[1] = "plan";
    m.feature<AppDataReviewModel>().setReview({AppLeftoverReviewResult{}});
    m.setQuickCleanupCandidateIDs({1}, testSeam());
    m.setLastPermanentlyDeletedCount(3, testSeam());
    auto identity = m.filenameSearchIdentity();
    // Read after the review has been filled, so that a difference later can come only from setting
    // the scan.
    auto duplicateVersion = m.feature<DuplicateReviewModel>().version();

    // The reviews are dropped even though the pointer is the same. Only the agent's requests
    // depend on the scan's identity, so they survive here and go with the null scan at the end.
    m.setScan(scan, testSeam());  // the same scan again
    EXPECT_EQ(m.feature<AgentAccessModel>().stagedRequests.size(), 1u) << "same identity keeps the agent's requests";
    EXPECT_NE(m.filenameSearchIdentity(), identity);
    EXPECT_NE(m.feature<DuplicateReviewModel>().version(), duplicateVersion);
    EXPECT_TRUE(m.feature<DuplicateReviewModel>().groups().value.empty());
    EXPECT_FALSE(m.feature<DuplicateReviewModel>().searched());
    EXPECT_EQ(m.feature<ProjectReviewModel>().status().kind, ProjectPurgeViewStatus::Kind::idle);
    EXPECT_TRUE(m.feature<ProjectReviewModel>().recoveryPlans().empty());
    EXPECT_FALSE(m.feature<AppDataReviewModel>().review().value);
    EXPECT_TRUE(m.quickCleanupCandidateIDs().empty());
    EXPECT_EQ(m.lastPermanentlyDeletedCount(), 0);
    EXPECT_FALSE(m.allocationIndex());

    m.setScan(nullptr, testSeam());
    EXPECT_TRUE(m.feature<AgentAccessModel>().stagedRequests.empty());
}

TEST_F(ScanChanges, ExclusionsAreNormalisedPersistedAndClearTheQueue) {
    auto& m = model();
    m.setStaged({1, 2}, testSeam());
    // "/b/" loses its trailing slash, "/a/./x" becomes "/a/x", the relative path is dropped, and
    // the result is sorted.
    m.addExcludedFolders({"/b/", "/a/./x", "relative"});
    EXPECT_EQ(m.excludedFolders(), (StringList{"/a/x", "/b"}));
    EXPECT_EQ(defaults->value("excludedFolders"), nlohmann::json::array({"/a/x", "/b"}));
    EXPECT_TRUE(m.staged().empty());
    EXPECT_EQ(m.progress(), "Exclusions updated · Cleanup queue cleared · Nothing moved");
    EXPECT_FALSE(m.exclusionResultsStale()) << "no scan shown";

    // The queue is filled again to tell a call that does nothing from one that clears it.
    m.setStaged({3}, testSeam());
    m.addExcludedFolders({"/b"});
    EXPECT_EQ(m.staged(), (NodeIDSet{3})) << "an already excluded folder changes nothing";

    m.removeExcludedFolder("/not-there");
    EXPECT_TRUE(m.staged().empty()) << "removing clears the queue even without a match";
    EXPECT_EQ(m.excludedFolders(), (StringList{"/a/x", "/b"}));

    TreeBuilder tree("/root");
    tree.file(0, "f", 1);
    // From here on a scan is shown, so a change of the exclusions makes its results stale, which
    // it could not do before.
    m.setScan(tree.build(), testSeam());
    m.removeExcludedFolder("/b");
    EXPECT_TRUE(m.exclusionResultsStale());
    EXPECT_EQ(m.excludedFolders(), (StringList{"/a/x"}));

    // While the model is busy both calls are refused, so neither "/c" is added nor "/a/x" removed.
    m.setBusy(true, testSeam());
    m.addExcludedFolders({"/c"});
    m.removeExcludedFolder("/a/x");
    EXPECT_EQ(m.excludedFolders(), (StringList{"/a/x"}));
}

TEST_F(ScanChanges, RescanAfterCleanup) {
    // A real folder, because a rescan needs its location to exist; the last step below uses a
    // missing one.
    auto folder = temp.make("cleaned");
    defaults->set("cleanupRefreshPaths", nlohmann::json::array({folder}));
    auto& m = model();
    m.setStaged({1}, testSeam());
    m.rescanAfterCleanup();
    EXPECT_FALSE(m.isScanning()) << "nothing while items are staged";
    m.setStaged({}, testSeam());
    TreeBuilder tree(folder);
    tree.file(0, "f", 1);
    // The result has to be in place before the rescan starts the scanner.
    scanner->result = tree.build();
    m.rescanAfterCleanup();
    EXPECT_TRUE(m.isScanning());
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    // The scan of the cleaned folder was complete, so it has cleared the path that led to it.
    EXPECT_TRUE(m.cleanupRefreshPaths().empty());

    // Only a place of the scan shown is rescanned; one that is gone says so.
    m.setCleanupRefreshPaths({temp.path() + "/elsewhere"}, testSeam());
    // The path is outside the folder shown, so it is passed over without a scan and without a
    // message.
    m.rescanAfterCleanup();
    EXPECT_FALSE(m.isScanning());
    EXPECT_FALSE(m.message());
    // The second path is inside the folder shown but does not exist, so this time the user is
    // told.
    m.setCleanupRefreshPaths({temp.path() + "/elsewhere", folder + "/missing"}, testSeam());
    m.rescanAfterCleanup();
    EXPECT_EQ(m.message(),
              "The previous scan location is unavailable. Reconnect the disk or use Scan Folder to grant access again.");
}

}  // namespace
}  // namespace zizarer::test
