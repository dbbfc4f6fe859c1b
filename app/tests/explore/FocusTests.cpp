// SPDX-License-Identifier: MIT
// The focus views, navigation and the map's items and size texts.
#include <QSignalSpy>

#include "ModelTestSupport.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/NameMatch.h"
#include "model/StorageLabels.h"

namespace zizarer::test {
namespace {

// These tests check the explorer model over a small scan built in memory, along with the name
// matching and label texts it shows. The fixture builds the tree and hands it to scanTo before
// each test. A test then changes the model through its setters, lets settle() run the pending work
// and reads the published lists. Node ids double as indexes into the scan's node list, so the
// fixture keeps the ones the tests name. The last few tests need no model and call the text and
// matching functions directly.
class Focus : public ModelTest {
protected:
    // The sizes fix the order that later tests expect: Photos adds up to 300 + 5 = 305, alpha.bin
    // and beta.bin tie at 100, and README has 1. With the root that makes seven nodes, five of
    // them files.
    void SetUp() override {
        TreeBuilder tree("/root");
        photos = tree.folder(0, "Photos");
        tree.file(photos, "beach.JPG", 300);
        tree.file(photos, "notes.txt", 5);
        alpha = tree.file(0, "alpha.bin", 100);
        beta = tree.file(0, "beta.bin", 100);
        readme = tree.file(0, "README", 1);
        scanTo(tree.build());
    }

    // Keeps the order and any duplicates, so comparing the result checks the sorting as well as
    // which nodes are present.
    std::vector<int64_t> ids(const NodeList& nodes) {
        std::vector<int64_t> out;
        for (const auto& node : nodes) {
            out.push_back(node.id);
        }
        return out;
    }

    int64_t photos = 0, alpha = 0, beta = 0, readme = 0;
};

TEST_F(Focus, VisibleChildrenFilteredAndSortedStably) {
    auto& m = model();
    // The two files of 100 bytes keep the order in which they were added, which is what a stable
    // sort promises.
    EXPECT_EQ(ids(m.visible()), (std::vector<int64_t>{photos, alpha, beta, readme}));
    // The search is typed in capitals while the names are in lower case, so a match also shows
    // that case is ignored.
    m.setSearch("BIN");
    settle();
    EXPECT_EQ(ids(m.visible()), (std::vector<int64_t>{alpha, beta}));
    m.setSearch("");
    settle();
    EXPECT_EQ(m.visible().size(), 4u);
}

TEST_F(Focus, TopAndTypesWalkTheSubtreeAndFilterFilesOnly) {
    auto& m = model();
    m.setMode(MapMode::top);
    m.setSearch("jpg");
    settle();
    ASSERT_EQ(m.ranked().size(), 1u) << "the folder Photos is walked although its name does not match";
    EXPECT_EQ(m.ranked()[0].name, "beach.JPG");
    m.setSearch("");
    m.setMode(MapMode::types);
    settle();
    // The ranked list belongs to the top mode, and switching to types clears it.
    EXPECT_TRUE(m.ranked().empty());
    ASSERT_TRUE(m.feature<FileTypesModel>().summary());
    EXPECT_EQ(m.feature<FileTypesModel>().summary()->totalFiles, 5);
    ASSERT_FALSE(m.feature<FileTypesModel>().rows().empty());
    // Rows go by bytes, not by number of files: .jpg has 300 in one file, .bin has 200 in two. The
    // extension is shown in lower case although the file is named beach.JPG.
    EXPECT_EQ(m.feature<FileTypesModel>().rows()[0].name, ".jpg");
    m.setMode(MapMode::folders);
    settle();
    EXPECT_TRUE(m.feature<FileTypesModel>().rows().empty());
    ASSERT_TRUE(m.feature<FileTypesModel>().summary()) << "an empty table, present";
    EXPECT_EQ(m.feature<FileTypesModel>().summary()->totalFiles, 0);
}

TEST_F(Focus, AFocusOutsideTheScanEmptiesTheViewsButKeepsRanked) {
    auto& m = model();
    m.setMode(MapMode::top);
    settle();
    auto ranked = m.ranked().size();
    ASSERT_GT(ranked, 0u);
    // Ids run from 0 to size - 1, so the size itself is the first id outside the scan.
    m.setFocus(static_cast<int64_t>(m.scan()->nodes.size()));
    settle();
    EXPECT_TRUE(m.visible().empty());
    EXPECT_TRUE(m.feature<FileTypesModel>().rows().empty());
    // No summary at all, unlike leaving the types mode, which publishes a summary counting zero
    // files.
    EXPECT_FALSE(m.feature<FileTypesModel>().summary());
    EXPECT_EQ(m.ranked().size(), ranked);
}

TEST_F(Focus, ABurstOfSearchChangesPublishesOnlyTheLast) {
    auto& m = model();
    // Publishes what SetUp left pending before the spy is attached; otherwise that signal could be
    // counted with the burst.
    settle();
    QSignalSpy published(&m, &ExplorerModel::visibleChanged);
    // Nothing runs the event loop between these calls, so the 101 changes are all pending when
    // settle() starts.
    for (int i = 0; i < 100; ++i) {
        m.setSearch(i % 2 ? "alpha" : "beta");
    }
    m.setSearch("README");
    settle();
    EXPECT_EQ(published.count(), 1);
    EXPECT_EQ(ids(m.visible()), (std::vector<int64_t>{readme}));
}

TEST_F(Focus, Navigation) {
    auto& m = model();
    // Opening a file selects it and leaves the focus on its parent folder, while opening a folder
    // moves the focus into it and clears the search.
    m.open(m.scan()->nodes[static_cast<size_t>(alpha)]);
    EXPECT_EQ(m.selected(), alpha);
    EXPECT_EQ(m.focus(), 0);
    m.setSearch("x");
    m.open(m.scan()->nodes[static_cast<size_t>(photos)]);
    EXPECT_EQ(m.focus(), photos);
    EXPECT_EQ(m.search(), "");
    m.goUp();
    EXPECT_EQ(m.focus(), 0);
    EXPECT_FALSE(m.selected());
    // The root has no parent, so going up from it leaves the focus where it is.
    m.goUp();
    EXPECT_EQ(m.focus(), 0);

    // Starts from another workspace, so that the switch to explore below is the work of
    // inspectSearchResult.
    m.setWorkspace(Workspace::dashboard);
    auto request = m.storageInspectorRequest();
    m.inspectSearchResult(readme);
    EXPECT_EQ(m.focus(), 0);
    EXPECT_EQ(m.selected(), readme);
    EXPECT_EQ(m.workspace(), Workspace::explore);
    // The request value has to change, not reach a particular number, so the test compares it with
    // the one read before the call.
    EXPECT_NE(m.storageInspectorRequest(), request);
    // An id outside the scan is ignored, and the earlier selection stays.
    m.inspectSearchResult(-4);
    EXPECT_EQ(m.selected(), readme);

    m.copyPath(alpha);
    EXPECT_EQ(platform.clipboard, "/root/alpha.bin");
    m.reveal(photos);
    EXPECT_EQ(platform.revealed, (std::vector<std::string>{"/root/Photos"}));
}

TEST_F(Focus, AgeHistogramAndItsFailure) {
    auto& m = model();
    m.setMode(MapMode::age);
    // Read before settle(): the loading state is set within setMode itself, while the histogram
    // arrives later.
    EXPECT_TRUE(m.feature<FileAgeModel>().histogram().loading);
    settle();
    EXPECT_FALSE(m.feature<FileAgeModel>().histogram().loading);
    ASSERT_TRUE(m.feature<FileAgeModel>().histogram().value);
    EXPECT_EQ(m.feature<FileAgeModel>().histogram().value->totalFiles, 5);
    m.setMode(MapMode::folders);
    // Leaving the age mode drops the histogram at once, with no settle() in between.
    EXPECT_FALSE(m.feature<FileAgeModel>().histogram().value);
}

TEST_F(Focus, MapItemsWeightsAndLabels) {
    auto& m = model();
    auto items = m.mapItems();
    EXPECT_EQ(ids(items), (std::vector<int64_t>{photos, alpha, beta, readme}));
    m.setMapMeasure(MapMeasure::files);
    // Without an index a file counts as 1 entry and a folder as 0, so Photos falls from first
    // place to last and the three files keep their order among themselves.
    m.setMapIndex(nullptr, testSeam());
    EXPECT_EQ(ids(m.mapItems()), (std::vector<int64_t>{alpha, beta, readme, photos})) << "folders weigh 0";
    // With the files measure the label takes the singular for exactly 1 and groups the digits by
    // thousands.
    EXPECT_EQ(m.mapLabel(1), "1 file entry");
    EXPECT_EQ(m.mapLabel(0), "0 file entries");
    EXPECT_EQ(m.mapLabel(1234567), "1,234,567 file entries");
    EXPECT_EQ(m.storageKind(m.scan()->nodes[0]), StorageKind::generic);
    // The published index: file entries per node from the engine.
    m.setMapIndex(std::make_shared<StorageMapIndex>(*m.scan(), std::vector<DeveloperGroup>{}), testSeam());
    EXPECT_EQ(m.fileEntries(m.scan()->nodes[0]), 5);
    EXPECT_EQ(m.fileEntries(m.scan()->nodes[static_cast<size_t>(photos)]), 2);
    // An index of a smaller scan: ids beyond its lists fall back.
    TreeBuilder small("/root");
    // This index knows the root alone, while alpha and Photos have higher ids. The lookups must
    // check the range and give the same answers as with no index: generic, 1 for a file and 0 for
    // a folder.
    m.setMapIndex(std::make_shared<StorageMapIndex>(*small.build(), std::vector<DeveloperGroup>{}), testSeam());
    EXPECT_EQ(m.storageKind(m.scan()->nodes[static_cast<size_t>(alpha)]), StorageKind::generic);
    EXPECT_EQ(m.fileEntries(m.scan()->nodes[static_cast<size_t>(alpha)]), 1);
    EXPECT_EQ(m.fileEntries(m.scan()->nodes[static_cast<size_t>(photos)]), 0);
    m.setFocus(-1);
    EXPECT_TRUE(m.mapItems().empty());
    // The selected node is found even though the focus is still the invalid -1.
    m.setSelected(alpha);
    ASSERT_TRUE(m.node());
    EXPECT_EQ(m.node()->id, alpha);
    // The scan has seven nodes, so 99 must yield no node instead of being used as an index.
    m.setSelected(99);
    EXPECT_FALSE(m.node());
}

TEST_F(Focus, SizeDescriptions) {
    TreeBuilder tree("/root");
    int64_t folder = tree.folder(0, "shared-folder");
    int64_t clone = tree.file(folder, "clone", 0, 4096);
    // Has 0 allocated bytes like clone but no allocation detail, so zero bytes alone must not read
    // as shared.
    int64_t plain = tree.file(0, "plain", 0, 10);
    int64_t partial = tree.folder(0, "partial", 0);
    tree.node(partial).isScanIncomplete = diskcore::OptionalFlag::True;
    tree.scan().fileAllocationDetails = std::vector<diskcore::FileAllocationDetail>{
        {clone, 0, std::nullopt, true, 1}};
    scanTo(tree.build());
    auto& m = model();
    const auto& nodes = m.scan()->nodes;
    EXPECT_EQ(m.itemSizeDescription(nodes[static_cast<size_t>(clone)]), "Shared");
    EXPECT_NE(m.itemSizeDescription(nodes[static_cast<size_t>(plain)]), "Shared");
    EXPECT_EQ(m.folderSizeDescription(nodes[static_cast<size_t>(folder)]), "Unknown exclusive · Shared storage");
    // The word Shared explains a size on disk; by logical size the clone has 4096 bytes of its own
    // to show.
    m.setAllocated(false);
    EXPECT_NE(m.itemSizeDescription(nodes[static_cast<size_t>(clone)]), "Shared");
    m.setAllocated(true);
    // With the allocation index removed, the folder's text rests on the node itself, here zero
    // bytes and an incomplete scan.
    m.setAllocationIndex(nullptr, testSeam());
    EXPECT_EQ(m.folderSizeDescription(nodes[static_cast<size_t>(partial)]), "Size unknown · incomplete scan in this folder");
}

TEST(StorageLabelsSize, Texts) {
    diskcore::DiskNode node;
    node.allocatedBytes = 2048;
    node.logicalBytes = 1000;
    node.isContentsUnreadable = diskcore::OptionalFlag::True;
    // The unreadable flag wins over the recorded 2048 bytes. The last argument picks the short
    // form, which leaves out the reason.
    EXPECT_EQ(StorageLabels::size(node, true, true), "Not scanned");
    EXPECT_EQ(StorageLabels::size(node, true, false), "Not scanned · unreadable");
    node.isContentsUnreadable = diskcore::OptionalFlag::False;
    std::string full = diskcore::DiskFormat::bytes(2048);
    EXPECT_EQ(StorageLabels::size(node, true, false), full);
    node.isScanIncomplete = diskcore::OptionalFlag::True;
    EXPECT_EQ(StorageLabels::size(node, true, true), full + " scanned");
    EXPECT_EQ(StorageLabels::size(node, true, false), full + " scanned · incomplete");
    // Zero bytes from an incomplete scan say nothing about the real size, so the text gives no
    // number. The logical size of 1000 is still known and is shown as scanned.
    node.allocatedBytes = 0;
    EXPECT_EQ(StorageLabels::size(node, true, true), "Size unknown");
    EXPECT_EQ(StorageLabels::size(node, true, false), "Size unknown · incomplete scan");
    EXPECT_EQ(StorageLabels::size(node, false, true), diskcore::DiskFormat::bytes(1000) + " scanned");
}

// The explorer's search compares names by their characters, not by how the
// bytes happen to compose them: a name written decomposed (e + combining
// acute, as copies from some systems arrive) matches a search typed
// precomposed, and the other way round.
TEST(SearchRule, CaseAndCompositionDoNotMatter) {
    struct Case {
        const char* search;
        const char* name;
        bool matches;
    };
    // A search matches anywhere in the name, and an empty one matches every name here. In UTF-8 a
    // precomposed é takes two bytes and e with a combining accent three, so comparing bytes would
    // fail on the mixed rows.
    const Case cases[] = {
        {"BIN", "alpha.bin", true},
        {"", "anything", true},
        {"jpg", "notes.txt", false},
        {"\u00C4", "b\u00E4r.txt", true},                 // Ä in bär
        {"CAF\u00C9", "Cafe\u0301 menu.txt", true},        // CAFÉ in Café, decomposed
        {"cafe\u0301", "CAF\u00C9.txt", true},             // café decomposed in CAFÉ
        {"cafe\u0301", "the caf\u00E9 list", true},        // café decomposed in café
        {"\u00E9t\u00E9", "E\u0301TE\u0301 photos", true},  // été in ÉTÉ, decomposed
        {"\u00E9t\u00E9", "hiver", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NameMatch(c.search).matches(c.name), c.matches) << c.search << " in " << c.name;
    }
}

TEST(StorageLabelsLocation, HomeAndTemporaryFolders) {
    EXPECT_EQ(StorageLabels::location("/home/me", "/home/me"), "Home");
    EXPECT_EQ(StorageLabels::location("/home/me/Documents", "/home/me"), "Home › Documents");
    // The home folder must match whole path components: /home/meadow starts with the letters of
    // /home/me but lies outside it.
    EXPECT_EQ(StorageLabels::location("/home/meadow", "/home/me"), "home › meadow");
    // The prefix of the macOS data volume is dropped, so the location starts at the folder below
    // it.
    EXPECT_EQ(StorageLabels::location("/System/Volumes/Data/srv", "/home/me"), "srv");
    EXPECT_EQ(StorageLabels::location("/tmp/x", "/home/me"), "Temporary files › x");
    // Only the tmp component is renamed; the var before it stays.
    EXPECT_EQ(StorageLabels::location("/var/tmp/x", "/home/me"), "var › Temporary files › x");
}

}  // namespace
}  // namespace zizarer::test
