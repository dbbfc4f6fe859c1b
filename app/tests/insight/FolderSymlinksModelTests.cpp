// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <QCoreApplication>

#include "ModelTestSupport.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/insight/FolderSymlinksModel.h"

using namespace zizarer;
using namespace zizarer::test;

namespace {

// A scanned folder with `links` links l00 … pointing at a file inside it.
class SymlinkSection : public ::testing::Test {
protected:
    // Fills f with one file and the links, scans it and builds the model on the result. It returns
    // void because ASSERT_EQ can only leave a void function.
    void scanWith(int links) {
        temp.write("f/file", "x");
        for (int i = 0; i < links; ++i) {
            // Padded below ten so that name order equals number order: 3 gives l03 and 10 gives
            // l10.
            const std::string name = (i < 10 ? "f/l0" : "f/l") + std::to_string(i);
            // The target is relative, so it resolves inside f itself, which is what makes the
            // links count as inside.
            ASSERT_EQ(::symlink("file", (temp.path() + "/" + name).c_str()), 0);
        }
        diskcore::ScanOptions options;
        options.root = temp.path() + "/f";
        scan = std::make_shared<const diskcore::ScanResult>(
            diskcore::DiskScanner::scan(options, diskcore::CancellationToken()));
        // Node 0 is the scan's root, f, so shown paths are relative to it: "l00", not "f/l00".
        model = std::make_unique<FolderSymlinksModel>(scan, 0, jobs);
    }
    std::vector<std::string> shownLinks() const {
        std::vector<std::string> out;
        for (const auto& detail : model->details().value) {
            out.push_back(detail.relativePath);
        }
        return out;
    }
    // Both halves are needed: ready() covers the index and loading covers the page check. A
    // collapsed section settles with the index alone.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return model->ready() && !model->details().loading; }));
    }

    // Members are destroyed in reverse order, so the model goes before the jobs it runs on, and
    // the jobs before their context.
    TempFolder temp;
    QObject context;
    BackgroundJobs jobs{&context};
    diskcore::SharedScan scan;
    std::unique_ptr<FolderSymlinksModel> model;
};

}  // namespace

TEST_F(SymlinkSection, TheIndexIsBuiltWhenShownAndOnlyAnOpenSectionChecksItsPage) {
    scanWith(10);
    model->start();
    settle();
    EXPECT_EQ(model->index()->totalCount, 10);
    EXPECT_TRUE(model->details().value.empty()) << "collapsed: nothing touches the disk";
    model->setExpanded(true);
    // Loading is set within the call, so settle() below can't pass before the check has begun.
    EXPECT_TRUE(model->details().loading);
    settle();
    EXPECT_EQ(shownLinks(), (std::vector<std::string>{"l00", "l01", "l02", "l03"}));
    EXPECT_EQ(model->details().value[0].status, FolderSymlinkStatus::inside);
    // Ten links at four to a page make 1–4, 5–8 and 9–10, so the last page has index 2.
    EXPECT_EQ(model->rangeText(), "1\u20134 of 10");
    EXPECT_FALSE(model->hasPreviousPage());
    // No settling between the two steps: the middle page's check is overtaken, and its rows must
    // not turn up on the last page.
    model->nextPage();
    model->nextPage();
    settle();
    EXPECT_EQ(model->rangeText(), "9\u201310 of 10");
    EXPECT_EQ(shownLinks(), (std::vector<std::string>{"l08", "l09"}));
    EXPECT_FALSE(model->hasNextPage());
    model->nextPage();
    EXPECT_EQ(model->page(), 2);

    // Refresh on the third page: rebuilt, back on the first, checked again.
    model->refresh();
    // The page and ready() fall back inside the call, so settle() waits for the rebuilt index and
    // not the old one.
    EXPECT_EQ(model->page(), 0);
    EXPECT_FALSE(model->ready());
    settle();
    EXPECT_EQ(shownLinks(), (std::vector<std::string>{"l00", "l01", "l02", "l03"}));
    EXPECT_EQ(model->revision(), 1);
}

TEST_F(SymlinkSection, ClosingOrLeavingDropsTheRunningCheckAndOpeningChecksAgain) {
    scanWith(5);
    model->start();
    settle();
    model->setExpanded(true);
    model->setExpanded(false);  // closed while its page is being checked
    EXPECT_FALSE(model->details().loading);
    // The worker finishes and its queued events are delivered, so a late result had its chance to
    // arrive before the list is found empty.
    jobs.waitForIdle();
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->details().value.empty()) << "the dropped check publishes nothing";
    model->setExpanded(true);
    settle();
    EXPECT_EQ(model->details().value.size(), 4u);
    model->stop();
    model->start();  // back on screen: the same page is checked again
    EXPECT_TRUE(model->details().loading);
    settle();
    EXPECT_EQ(model->details().value.size(), 4u);
}

TEST_F(SymlinkSection, AFolderThatCannotBeIndexedSaysSoUntilRebuilt) {
    scanWith(1);
    // The model is pointed at a plain file's node, which has no folder to index. The assertion
    // guards the assumption that node 1 is one.
    const int64_t file = 1;
    ASSERT_FALSE(scan->nodes[static_cast<size_t>(file)].isDirectory);
    FolderSymlinksModel broken(scan, file, jobs);
    broken.start();
    // settle() won't do here: a failed index reports through the error while ready() stays false.
    ASSERT_TRUE(waitUntil([&] { return broken.details().error.has_value(); }));
    EXPECT_EQ(*broken.details().error, "These links couldn\u2019t be checked. Rescan this folder or try again.");
    EXPECT_FALSE(broken.ready());
    broken.refresh();
    EXPECT_FALSE(broken.details().error) << "cleared while it is built again";
    ASSERT_TRUE(waitUntil([&] { return broken.details().error.has_value(); }));
}

TEST(SymlinkSectionTexts, ReadablePathsAndTheTruncationNote) {
    const std::string home = "/home/ann";
    // Home is shortened at a whole path component, so /home/annex stays as it is. Line breaks and
    // tabs become visible signs, and a byte that isn't valid UTF-8 becomes the replacement
    // character.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"/home/ann", "~"},
        {"/home/ann/src/x", "~/src/x"},
        {"/home/annex/x", "/home/annex/x"},
        {"a\nb\rc\td", "a\u21B5b\u21B5c\u21E5d"},
        {"bad\xff", "bad\uFFFD"},
    };
    for (const auto& [text, shown] : rows) {
        EXPECT_EQ(FolderSymlinksModel::readable(text, home), shown) << text;
    }
    TreeBuilder tree("/f");
    const int64_t folder = tree.folder(0, "d");
    // One link more than the 1,000 the model keeps, and all in a subfolder, so links below the
    // root's own level count too.
    for (int i = 0; i < 1001; ++i) {
        const int64_t link = tree.file(folder, "l" + std::to_string(i), 0);
        tree.node(link).isSymlink = true;
    }
    QObject context;
    BackgroundJobs jobs(&context);
    FolderSymlinksModel model(tree.build(), 0, jobs);
    model.start();
    ASSERT_TRUE(waitUntil([&] { return model.ready(); }));
    EXPECT_EQ(model.truncationText(),
              "Showing the first 1,000 links of 1,001. Explore a smaller folder to see the rest.");
    // 1,000 links at four a page are 250 pages, so 249 steps reach the last, 997 to 1000. The
    // range counts the links kept, not the 1,001 found.
    for (int i = 0; i < 249; ++i) {
        model.nextPage();
    }
    EXPECT_EQ(model.rangeText(), "997\u20131000 of 1000");
}
