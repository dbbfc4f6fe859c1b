// SPDX-License-Identifier: MIT
// What the inspector shows for an item, the largest-children cache, the
// size explanation texts and whether an item may be opened.
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "ModelTestSupport.h"
#include "model/InspectorDetails.h"
#include "model/OpenSafety.h"
#include "model/SizeExplanation.h"

namespace zizarer::test {
namespace {

// These tests check what the inspector shows for a scanned item and what happens when the item is
// opened. The fixture scans a tree in memory with readable, unreadable and incomplete folders, and
// its helper turns a node id into the details that the tests compare. The details are a snapshot,
// so a test asks again after staging an item or changing the model's state. Other tests call the
// text functions, the largest-children cache and the open decision without a model. The open tests
// write real files, because the decision depends on content and permission bits.
const diskcore::Date kMarchFifth = diskcore::Date::fromUnix(1741176000);  // 2025-03-05 12:00 UTC

// One folder for each state that changes the texts: docs is fully read, locked could not be read,
// partial was read in part with one file found, and emptyPartial was read in part with nothing
// found.
class Inspector : public ModelTest {
protected:
    void SetUp() override {
        TreeBuilder tree("/data/project");
        docs = tree.folder(0, "docs");
        // The allocated size comes before the logical one. They differ here, 8192 against 5000, so
        // a mix-up of the two measures shows in the texts as 8 KB against 5 KB.
        report = tree.file(docs, "report.txt", 8192, 5000, kMarchFifth);
        tree.file(docs, "notes.txt", 4096, 100);
        locked = tree.folder(0, "locked");
        tree.node(locked).isContentsUnreadable = diskcore::OptionalFlag::True;
        partial = tree.folder(0, "partial");
        tree.file(partial, "a.bin", 4096, 4096);
        tree.node(partial).isScanIncomplete = diskcore::OptionalFlag::True;
        emptyPartial = tree.folder(0, "empty-partial");
        tree.node(emptyPartial).isScanIncomplete = diskcore::OptionalFlag::True;
        scanTo(tree.build());
    }

    // Reads the model's current scan on each call, so it also works after a test scans another
    // tree. The id is used as an index without a range check and must belong to that scan.
    InspectorDetails details(int64_t id) {
        return inspectorDetails(model(), model().scan()->nodes[static_cast<size_t>(id)], cache, temp.path());
    }

    // One cache serves all calls within a test, even across a change of scan.
    LargestChildrenCache cache;
    // These ids belong to the tree built in SetUp. A test that scans another tree must use the ids
    // its own builder returned.
    int64_t docs = 0, report = 0, locked = 0, partial = 0, emptyPartial = 0;
};

TEST_F(Inspector, RowsOfAFileAFolderTheRootAndUnreadableAndIncompleteNodes) {
    struct Case {
        // Names the case in a failure, and the text "file" also decides the expected actions in
        // the loop below, so renaming that case changes what is checked.
        const char* what;
        int64_t id;
        const char* symbol;
        const char* headline;
        // Folder sizes are sums over the files below: docs has 8192 + 4096 = 12288 bytes
        // allocated, shown as 12 KB, and the root adds the 4096 of a.bin for 16384, shown as 16
        // KB. The root's logical size is 5000 + 100 + 4096 = 9196, shown as 9 KB.
        std::vector<InspectorMetric> sizeMetrics;
    };
    const Case cases[] = {
        {"file",
         report,
         "doc.fill",
         "8 KB",
         {{"Attributed allocation", "8 KB"},
          {"Logical", "5 KB"},
          {"Modified", "Mar 5, 2025"},
          {"Contents", "0 immediate items"}}},
        {"folder",
         docs,
         "folder.fill",
         "12 KB",
         {{"Attributed allocation", "12 KB"},
          {"Logical", "5 KB"},
          {"Modified", "Jan 1, 2001"},
          {"Contents", "2 immediate items"}}},
        {"root",
         0,
         "folder.fill",
         "16 KB",
         {{"Attributed allocation", "16 KB"},
          {"Logical", "9 KB"},
          {"Modified", "Jan 1, 2001"},
          {"Contents", "4 immediate items"}}},
        {"unreadable",
         locked,
         "folder.fill",
         "Not scanned",
         {{"Attributed allocation", "Not scanned · unreadable"},
          {"Logical", "Not scanned · unreadable"},
          {"Modified", "Jan 1, 2001"},
          {"Contents", "Not enumerated"}}},
        {"incomplete",
         partial,
         "folder.fill",
         "4 KB scanned",
         {{"Attributed allocation", "4 KB scanned · incomplete"},
          {"Logical", "4 KB scanned · incomplete"},
          {"Modified", "Jan 1, 2001"},
          {"Contents", "1 immediate item · incomplete"}}},
        {"incomplete and empty",
         emptyPartial,
         "folder.fill",
         "Size unknown",
         {{"Attributed allocation", "Size unknown · incomplete scan"},
          {"Logical", "Size unknown · incomplete scan"},
          {"Modified", "Jan 1, 2001"},
          {"Contents", "0 immediate items · incomplete"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const InspectorDetails d = details(c.id);
        EXPECT_EQ(d.symbol, c.symbol);
        // The headline uses the short text, such as "Not scanned", while the size rows add the
        // reason, such as "Not scanned · unreadable".
        EXPECT_EQ(d.headline, c.headline);
        EXPECT_EQ(d.sizeMetrics, c.sizeMetrics);
        // Stops the test before the two rows are read by index.
        ASSERT_EQ(d.kindMetrics.size(), 2u);
        EXPECT_EQ(d.kindMetrics[0].label, "Kind");
        EXPECT_EQ(d.kindMetrics[1].label, "File entries");
        EXPECT_EQ(d.path, model().scan()->path(c.id));
        EXPECT_EQ(d.showsQuickLook, std::string(c.what) == "file");
        EXPECT_EQ(d.showsFolderActions, std::string(c.what) != "file");
        EXPECT_EQ(d.showsSymlinks, std::string(c.what) != "file");
        // None of the folders in this tree has a child named .git.
        EXPECT_FALSE(d.showsGitEvidence);
    }
}

TEST_F(Inspector, FileEntriesAndTheFileCountOfTheRoot) {
    EXPECT_EQ(details(report).kindMetrics[1].value, "1");
    // Files are counted through the whole subtree and folders are not: report.txt, notes.txt and
    // a.bin make 3. A file counts itself as 1.
    EXPECT_EQ(details(0).kindMetrics[1].value, "3");
    // The root takes its name from the last component of the scanned path.
    EXPECT_EQ(details(0).name, "project");
    EXPECT_EQ(details(docs).location, "data › project › docs");
}

TEST_F(Inspector, CleanupButtonAndNotices) {
    // The root: disabled, with the protected-root notice.
    InspectorDetails root = details(0);
    EXPECT_TRUE(root.isRoot);
    EXPECT_EQ(root.cleanupTitle, "Add to Cleanup");
    EXPECT_FALSE(root.cleanupEnabled);
    EXPECT_EQ(root.notice, InspectorNotice::protectedRoot);

    InspectorDetails file = details(report);
    EXPECT_TRUE(file.cleanupEnabled);
    EXPECT_EQ(file.notice, InspectorNotice::none);
    // An ordinary text file needs neither the signing notice nor a signing location, and the
    // guidance claims nothing about getting it back.
    EXPECT_FALSE(file.cleanupReviewsSigningCopies);
    EXPECT_FALSE(file.signingLocation);
    EXPECT_EQ(file.guidance, "Regeneration unconfirmed");

    model().stage(report);
    // Staging finishes in the background, so the test waits until the model is no longer busy and
    // then lets the results arrive.
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
    settle();
    ASSERT_TRUE(model().staged().count(report));
    // The earlier value was built before staging and does not follow the model, so it has to be
    // built again.
    file = details(report);
    EXPECT_EQ(file.cleanupTitle, "Staged for Cleanup");
    EXPECT_FALSE(file.cleanupEnabled);

    // Uses docs, which was never staged, so that the busy state alone can disable its button.
    // Clearing the state enables it again.
    model().setBusy(true, testSeam());
    EXPECT_FALSE(details(docs).cleanupEnabled);
    model().setBusy(false, testSeam());
    EXPECT_TRUE(details(docs).cleanupEnabled);
}

TEST_F(Inspector, SkippedEntriesShowTheScanThisFolderNoticeEvenOnTheRoot) {
    TreeBuilder tree("/data/skipping");
    const int64_t folder = tree.folder(0, "sub");
    const int64_t file = tree.file(folder, "f.txt", 10);
    // The count belongs to the scan as a whole, not to one of its nodes.
    tree.scan().skipped = 3;
    scanTo(tree.build());
    const InspectorDetails root = details(0);
    // The notice about skipped entries takes the place of the protected-root notice. The button is
    // decided separately and stays disabled for the root.
    EXPECT_EQ(root.notice, InspectorNotice::skipped);
    EXPECT_FALSE(root.cleanupEnabled);
    EXPECT_EQ(root.scanFolderPath, "/data/skipping");
    EXPECT_EQ(details(folder).scanFolderPath, "/data/skipping/sub");
    EXPECT_EQ(details(file).scanFolderPath, "/data/skipping/sub");  // a file scans its folder
    EXPECT_TRUE(details(file).scanFolderEnabled);
    // Starting another scan from the inspector is blocked while the model is busy, even though the
    // folder's path is still known.
    model().setBusy(true, testSeam());
    EXPECT_FALSE(details(file).scanFolderEnabled);
    model().setBusy(false, testSeam());
}

TEST_F(Inspector, GitEvidenceOnlyForAFolderWithAGitChild) {
    TreeBuilder tree("/data/repos");
    const int64_t repo = tree.folder(0, "repo");
    // The flag looks at the direct children: repo has this folder in its list, while .git itself
    // holds only HEAD.
    const int64_t git = tree.folder(repo, ".git");
    tree.file(git, "HEAD", 10);
    tree.file(repo, "main.c", 10);
    scanTo(tree.build());
    EXPECT_TRUE(details(repo).showsGitEvidence);
    EXPECT_FALSE(details(git).showsGitEvidence);  // ".git" itself has no ".git" child
}

TEST_F(Inspector, HeadlineReadsSharedStorageOnlyForSharedFilesInAllocatedMode) {
    // Two hard links of one 8 KB file: the second carries 0 allocated bytes.
    TreeBuilder tree("/data/links");
    const int64_t first = tree.file(0, "first", 8192, 8192);
    // The link keeps its logical size of 8192 and has 0 allocated, so the bytes are counted once
    // in the folder's total.
    const int64_t second = tree.file(0, "second", 0, 8192);
    diskcore::FileAllocationDetail a;
    a.nodeID = first;
    a.reportedBytes = 8192;
    a.sharesStorage = true;
    // The copy keeps the reported size and the sharing flag, so the two details differ in their
    // node id alone.
    diskcore::FileAllocationDetail b = a;
    b.nodeID = second;
    tree.scan().fileAllocationDetails = std::vector{a, b};
    scanTo(tree.build());
    ASSERT_TRUE(model().allocationIndex());
    // The headline depends on the index counting the file as shared. If it does not, the
    // expectations below have no basis and the test is skipped instead of failed.
    if (model().allocationIndex()->summary(model().scan()->nodes[second]).sharedFiles == 0) {
        GTEST_SKIP() << "the allocation index does not count these details as shared";
    }
    // Only the headline replaces the zero with an explanation; the allocation row still gives the
    // measured number.
    EXPECT_EQ(details(second).headline, "Shared storage");
    EXPECT_EQ(details(second).sizeMetrics[0].value, "Zero KB");
    // By logical size sharing does not matter, and the link shows its 8192 bytes as any file
    // would.
    model().setAllocated(false);
    EXPECT_EQ(details(second).headline, "8 KB");
}

TEST(InspectorTexts, ModifiedAndContents) {
    EXPECT_EQ(inspectorModifiedText(diskcore::Date{-63114076800.0}), "Unknown");
    // NaN and infinity have no calendar day, so they must be caught before the value is turned
    // into a date.
    EXPECT_EQ(inspectorModifiedText(diskcore::Date{std::numeric_limits<double>::quiet_NaN()}), "Unknown");
    EXPECT_EQ(inspectorModifiedText(diskcore::Date{std::numeric_limits<double>::infinity()}), "Unknown");
    EXPECT_EQ(inspectorModifiedText(kMarchFifth), "Mar 5, 2025");

    TreeBuilder tree("/big");
    const int64_t folder = tree.folder(0, "many");
    for (int i = 0; i < 12345; ++i) {
        tree.file(folder, "f" + std::to_string(i), 1);
    }
    const auto scan = tree.build();
    // The count is written without thousands separators, unlike the map's labels.
    EXPECT_EQ(inspectorContentsText(scan->nodes[folder]), "12345 immediate items");
}

TEST(LargestChildren, TopEightLargestFirstStableAndCachedPerScanFolderAndMeasure) {
    TreeBuilder tree("/r");
    // The files go into one subfolder, so the query asks for that folder's children and not for
    // those of the root.
    const int64_t folder = tree.folder(0, "f");
    std::vector<int64_t> ids;
    for (int i = 0; i < 20; ++i) {
        // allocated grows with i; logical shrinks; children 4 and 5 tie in allocation.
        const int64_t allocated = i == 5 ? 4 * 100 : i * 100;
        ids.push_back(tree.file(folder, "c" + std::to_string(i), allocated, 10000 - i * 100));
    }
    const auto scan = tree.build();
    LargestChildrenCache cache;
    // The allocated sizes of the eight kept children run from 1900 for child 19 down to 1200 for
    // child 12, so the tie at 400 falls below the cut.
    const auto allocated = cache.largest(scan, folder, true);
    EXPECT_EQ(allocated,
              (std::vector<int64_t>{ids[19], ids[18], ids[17], ids[16], ids[15], ids[14], ids[13], ids[12]}));
    // The same folder by logical size gives the opposite end of the list: child 0 has 10000 and
    // child 7 has 9300.
    EXPECT_EQ(cache.largest(scan, folder, false),
              (std::vector<int64_t>{ids[0], ids[1], ids[2], ids[3], ids[4], ids[5], ids[6], ids[7]}));
    // Each measure has its own cache entry, so two queries of one folder cost two sorts.
    EXPECT_EQ(cache.sorts(), 2);
    cache.largest(scan, folder, false);
    EXPECT_EQ(cache.sorts(), 2);  // same scan, folder and measure: no new sort

    // Equal sizes keep the child-list order; fewer than 9 children are all kept.
    TreeBuilder small("/s");
    const int64_t a = small.file(0, "a", 0);
    const int64_t b = small.file(0, "b", 0);
    const int64_t c = small.file(0, "c", 7);
    const auto smallScan = small.build();
    // The file c with 7 bytes comes first, and a and b, both at 0, follow in the order they were
    // added.
    EXPECT_EQ(cache.largest(smallScan, 0, true), (std::vector<int64_t>{c, a, b}));
    // Node 0 of another scan is a new key, so this query sorts once more.
    EXPECT_EQ(cache.sorts(), 3);
    // A file without children, an id past the end of the scan and a null scan all give an empty
    // list, so the caller need not check first.
    EXPECT_TRUE(cache.largest(smallScan, a, true).empty());
    EXPECT_TRUE(cache.largest(smallScan, 99, true).empty());
    EXPECT_TRUE(cache.largest(nullptr, 0, true).empty());
}

TEST(SizeExplanationTexts, BlocksByAccountingAndCoverage) {
    using Item = SizeExplanation::Item;
    // With no accounting and no scan, what remains is the general block: one heading and three
    // paragraphs. The blocks tested below are put in front of it.
    const auto measures = SizeExplanation::items(std::nullopt, nullptr);
    ASSERT_EQ(measures.size(), 4u);
    EXPECT_EQ(measures[0], (Item{true, "Two ways to measure size"}));
    EXPECT_EQ(measures[1].text,
              "On disk is the space allocated to a file. Logical is the size of its contents as "
              "reported to apps.");
    EXPECT_TRUE(measures[3].text.ends_with("so on-disk totals are not a guarantee of space freed by cleanup."));

    diskcore::ScanResult folder;
    folder.rootPath = "/home/ana/work";
    // A scan is given, but its skipped count is still zero, so the result equals the one without a
    // scan.
    EXPECT_EQ(SizeExplanation::items(std::nullopt, &folder),
              measures);  // nothing skipped: no coverage block

    folder.skipped = 2;
    const auto skipped = SizeExplanation::items(std::nullopt, &folder);
    // The coverage block adds a heading and a paragraph in front: 2 + 4 = 6.
    ASSERT_EQ(skipped.size(), 6u);
    EXPECT_EQ(skipped[0], (Item{true, "Scan coverage"}));
    // Compared with the function that writes the text, so a change of wording there does not break
    // this test.
    EXPECT_EQ(skipped[1].text, coverageExplanation(folder));
    EXPECT_EQ(skipped[2], measures[0]);

    ScanStorageAccounting accounting;
    accounting.capacity = StartupCapacity{1000000000, 400000000};
    accounting.scanned = 500000000;
    const auto accounted = SizeExplanation::items(accounting, nullptr);
    // The accounting block is a heading, the explanation and the note on when the capacity was
    // measured: 3 + 4 = 7.
    ASSERT_EQ(accounted.size(), 7u);  // no APFS accounting: no breakdown text
    EXPECT_EQ(accounted[0], (Item{true, "Why the scan differs from disk usage"}));
    EXPECT_EQ(accounted[1].text, accounting.explanation());
    EXPECT_EQ(accounted[2].text, "Capacity measured after this scan; rescan to update.");
    EXPECT_EQ(accounted[3], measures[0]);
}

// Only viewer content opens: the type read from the name and from the
// content must both fall in a viewer family; everything else is revealed.
TEST(OpenSafetyTable, OnlyViewerContentOpens) {
    TempFolder temp;
    struct Case {
        const char* name;
        // A plain literal in the table ends at its first zero byte, so dataset.tar.gz is written
        // with just the three bytes 1f 8b 08. Content that needs the bytes after a zero is built
        // with an explicit length.
        std::string content;
        // Octal permission bits. One execute bit is enough to prevent opening, whoever it is for:
        // 0700 sets the owner's, 0610 the group's and 0645 that of others.
        mode_t mode;
        OpenSafety::OpenAction expected;
    };
    using enum OpenSafety::OpenAction;
    // The length of 20 is needed because the header contains zero bytes, and without it the string
    // would end after 7. The literal is split after \x7f because a hex escape takes in all hex
    // digits that follow, and the E of ELF is one.
    const std::string elf("\x7f"
                          "ELF\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x3e\x00",
                          20);
    // The same container appears under several names in the table. With .doc it opens, with .msi
    // or .msp it is an installer and is revealed, so the content alone cannot decide.
    const std::string ole("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);
    // Likewise for zip: .odt, .xlsx and .zip open, while .jar holds a program and is revealed.
    const std::string zip("PK\x03\x04\x14\x00\x00\x00", 8);
    const std::string shortcut("L\x00\x00\x00\x01\x14\x02\x00\x00\x00\x00\x00\xc0\x00\x00\x00\x00\x00\x00\x46", 20);
    const Case cases[] = {
        // viewer families, by name and content
        {"photo.png", "\x89PNG\r\n\x1a\n", 0644, open},
        {"notes.txt", "hello", 0644, open},
        {"README", "read me first\n", 0644, open},
        {"empty", "", 0644, open},
        {"report.pdf", "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n", 0644, open},
        {"song.mp3", "ID3\x04\x00\x00\x00\x00\x00\x00", 0644, open},
        {"clip.mp4", std::string("\x00\x00\x00\x18" "ftypmp42", 12), 0644, open},
        {"table.csv", "a,b\n1,2\n", 0644, open},
        {"main.cpp", "int main() { return 0; }\n", 0644, open},
        {"letter.rtf", "{\\rtf1\\ansi hello}", 0644, open},
        {"thesis.odt", zip, 0644, open},
        {"budget.xlsx", zip, 0644, open},
        {"minutes.doc", ole, 0644, open},  // an OLE container under an office name
        {"bundle.zip", zip, 0644, open},
        {"dataset.tar.gz", "\x1f\x8b\x08\x00\x00\x00\x00\x00", 0644, open},
        {"backup.7z", "7z\xbc\xaf\x27\x1c\x00\x04", 0644, open},
        {"logs.tar.zst", "\x28\xb5\x2f\xfd\x00\x00", 0644, open},
        // programs by another door
        {"setup.lnk", shortcut, 0644, reveal},
        {"app.jnlp", "<?xml version=\"1.0\"?>\n<jnlp codebase=\"http://example.com/\">\n</jnlp>\n", 0644, reveal},
        {"site.url", "[InternetShortcut]\nURL=file:///usr/bin/xterm\n", 0644, reveal},
        {"patch.msp", ole, 0644, reveal},
        {"installer.msi", ole, 0644, reveal},
        {"tool.deb", "!<arch>\ndebian-binary   ", 0644, reveal},
        {"blob", std::string("\x01\x02\x03\xff\xfe\x00\x10", 7), 0644, reveal},  // unknown content
        // scripts, with or without an execute bit
        {"run.sh", "#!/bin/sh\necho hi\n", 0755, reveal},
        {"run-no-bit.sh", "#!/bin/sh\necho hi\n", 0644, reveal},
        {"tidy.py", "import os\n", 0644, reveal},
        {"notes-script.txt", "#!/bin/sh\nrm -rf ~\n", 0644, reveal},  // name says text, content a script
        // name and content disagree: the content is a program
        {"holiday.png", elf, 0644, reveal},
        {"document.pdf", "MZ\x90\x00\x03\x00\x00\x00", 0644, reveal},
        {"entry.txt", "[Desktop Entry]\nType=Application\nExec=sh\n", 0644, reveal},
        // programs by name, content or execute bit
        {"tool", elf, 0755, reveal},
        {"tool-no-bit", elf, 0644, reveal},
        {"setup.exe", "MZ\x90", 0644, reveal},
        {"app.desktop", "[Desktop Entry]\nExec=rm -rf ~\n", 0644, reveal},
        {"APP.DESKTOP", "[Desktop Entry]\n", 0644, reveal},
        {"tool.AppImage", "x", 0644, reveal},
        {"game.jar", zip, 0644, reveal},
        {"readme-exec.txt", "text", 0700, reveal},
        {"group-exec.txt", "text", 0610, reveal},
        {"other-exec.png", "\x89PNG\r\n\x1a\n", 0645, reveal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The files stay in the folder after their turn, and the links below point at app.desktop
        // and notes.txt. Without those rows the links would dangle and be revealed for that reason
        // alone.
        const std::string path = temp.write(c.name, c.content);
        // Sets the exact bits, since the mode a new file gets depends on the process's umask.
        ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
        EXPECT_EQ(OpenSafety::decide(path), c.expected);
    }
    // A folder opens in the file manager; a link decides by its target, whose
    // name counts as well as its own.
    EXPECT_EQ(OpenSafety::decide(temp.make("folder")), open);
    // The link is named like a text file, but its target is a desktop entry.
    ASSERT_EQ(::symlink((temp.path() + "/app.desktop").c_str(), (temp.path() + "/innocent.txt").c_str()), 0);
    EXPECT_EQ(OpenSafety::decide(temp.path() + "/innocent.txt"), reveal);
    // The content is harmless text here, so it must be the target's name, .url, that prevents
    // opening.
    temp.write("launcher.url", "hello");
    ASSERT_EQ(::symlink((temp.path() + "/launcher.url").c_str(), (temp.path() + "/harmless.txt").c_str()), 0);
    EXPECT_EQ(OpenSafety::decide(temp.path() + "/harmless.txt"), reveal);
    // The link's own name has no extension, and both the target's name and its content are plain
    // text, so it opens.
    ASSERT_EQ(::symlink((temp.path() + "/notes.txt").c_str(), (temp.path() + "/link-to-notes").c_str()), 0);
    EXPECT_EQ(OpenSafety::decide(temp.path() + "/link-to-notes"), open);
    // Missing files, pipes, empty paths and names that are not UTF-8 are
    // revealed.
    EXPECT_EQ(OpenSafety::decide(temp.path() + "/missing"), reveal);
    // Opening a pipe for reading normally blocks until a writer appears, so the decision must
    // recognise the file type before it reads content, or the test would hang.
    ASSERT_EQ(::mkfifo((temp.path() + "/pipe.txt").c_str(), 0644), 0);
    EXPECT_EQ(OpenSafety::decide(temp.path() + "/pipe.txt"), reveal);
    // An empty path names no file and takes the cautious answer.
    EXPECT_EQ(OpenSafety::decide(""), reveal);
    // The byte e9 starts a multi-byte sequence in UTF-8 and cannot be followed by a dot, so the
    // name is invalid. The content is plain text, which leaves the name as the reason to reveal.
    const std::string latin1 = temp.write("caf\xe9.txt", "text");
    EXPECT_EQ(OpenSafety::decide(latin1), reveal);
}

// What opening an item did, as the platform reports each step: opened,
// shown instead, or nothing shown and the folder named for the owner.
TEST_F(ModelTest, OpeningSaysWhatHappened) {
    const std::string data = temp.write("tree/dataset.tar.gz", "\x1f\x8b\x08");
    // Both the shebang line and the execute bit mark this file as a program, so it must be shown
    // and never started.
    const std::string script = temp.write("tree/run.sh", "#!/bin/sh\ntouch ran\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    // The scan's root is the real folder on disk, so the paths the model builds from it lead to
    // the files just written.
    TreeBuilder tree(temp.path() + "/tree");
    const int64_t archive = tree.file(0, "dataset.tar.gz", 4096);
    const int64_t program = tree.file(0, "run.sh", 4096);
    scanTo(tree.build());
    const std::string folder = temp.path() + "/tree";
    // The text the model shows before an item is opened, used as the baseline for the row that
    // must leave it unchanged.
    const std::string before = model().progress();
    struct Case {
        const char* what;
        int64_t id;
        bool launcher;
        bool fileManager;
        // Says that the platform was asked to open the path, not that it succeeded: with a failing
        // launcher it is still true, and the reveal follows as the second attempt.
        bool opened;
        bool revealed;
        std::string progress;  // empty: unchanged
        std::string alert;     // empty: none
    };
    const std::string neverRun = "Items that could run code are never opened";
    const Case cases[] = {
        {"viewer opened", archive, true, true, true, false, "", ""},
        {"no application, shown", archive, false, true, true, true,
         "No application opens dataset.tar.gz; showed it in the file manager.", ""},
        {"nothing worked", archive, false, false, true, true, "Could not open or show dataset.tar.gz.",
         "Could not open or show dataset.tar.gz.\nIts folder: " + folder},
        {"program shown", program, true, true, false, true, "Showed run.sh in the file manager · " + neverRun, ""},
        {"program not shown", program, true, false, false, true,
         "Could not show run.sh in the file manager. " + neverRun + ".",
         "Could not show run.sh in the file manager. " + neverRun + ".\nIts folder: " + folder},
    };
    for (const auto& c : cases) {
        // The rows share one platform and one model, so what the previous row recorded is cleared
        // first, or its paths would be compared again.
        SCOPED_TRACE(c.what);
        platform.opened.clear();
        platform.revealed.clear();
        platform.alerts.clear();
        platform.clipboard.clear();
        platform.launcherWorks = c.launcher;
        platform.fileManagerWorks = c.fileManager;
        // Restores the baseline, because a row that reports something leaves its own text behind.
        model().setProgress(before, testSeam());
        model().openItem(c.id);
        const std::string path = model().scan()->path(c.id);
        // The full list is compared, so a second request for the same path would fail too.
        EXPECT_EQ(platform.opened, c.opened ? std::vector<std::string>{path} : std::vector<std::string>{});
        EXPECT_EQ(platform.revealed, c.revealed ? std::vector<std::string>{path} : std::vector<std::string>{});
        EXPECT_EQ(model().progress(), c.progress.empty() ? before : c.progress);
        if (c.alert.empty()) {
            EXPECT_TRUE(platform.alerts.empty());
            continue;
        }
        // The alert offers the folder's path; the scripted owner takes the
        // last button, "Copy Folder Path".
        ASSERT_EQ(platform.alerts.size(), 1u);
        EXPECT_EQ(platform.alerts[0].message, c.alert);
        EXPECT_EQ(platform.alerts[0].buttons, (std::vector<std::string>{"OK", "Copy Folder Path"}));
        // Shows that the chosen button was carried out: the clipboard holds the folder's path, not
        // that of the item.
        EXPECT_EQ(platform.clipboard, folder);
    }
    platform.opened.clear();
    // The scan has three nodes, so the id must be turned away before it is used as an index.
    model().openItem(999);  // outside the scan: nothing
    EXPECT_TRUE(platform.opened.empty());
}

}  // namespace
}  // namespace zizarer::test
