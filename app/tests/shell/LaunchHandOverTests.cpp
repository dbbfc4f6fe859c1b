// SPDX-License-Identifier: MIT
// Another launch's arguments: made absolute where they leave, applied as a
// new request where they arrive; and the notice for an unknown workspace.
#include <gtest/gtest.h>

#include <QDir>

#include "ModelTestSupport.h"
#include "shell/LaunchOptions.h"

namespace zizarer::test {
namespace {

// Follows a second launch's arguments from the process that sends them to the window that receives
// them. On the sending side each value after --scan is made absolute and cleaned while other
// arguments pass through unchanged. On the receiving side the arguments become a plan that is
// applied to the model as a new request, which may start a scan or leave a message saying why it
// did not. The workspace notice is checked on plain argument lists, without a model.
TEST(LaunchHandOver, ScanPathsLeaveAbsolute) {
    // Relative paths have to be resolved against the sender's current folder, because the
    // receiving process may have been started in another one.
    const QString here = QDir::currentPath();
    const QString program = QStringLiteral("zizarer");
    struct Case {
        const char* name;
        QStringList arguments;
        QStringList expected;
    };
    // Cleaning works on the text, so the folders need not exist: "some/folder/.." becomes "some"
    // under the current folder. Whatever follows --scan is its value, even "--mode". A --scan at
    // the end has no value and stays as it is, and the word "scan" given to --workspace is not
    // taken for the option.
    const std::vector<Case> cases = {
        {"relative", {program, "--scan", "some/folder/.."}, {program, "--scan", here + "/some"}},
        {"dot", {program, "--scan", "."}, {program, "--scan", here}},
        {"absolute kept", {program, "--scan", "/srv//data/"}, {program, "--scan", "/srv/data"}},
        {"every scan value", {program, "--scan", "a", "--workspace", "Explore", "--scan", "b"},
         {program, "--scan", here + "/a", "--workspace", "Explore", "--scan", here + "/b"}},
        {"a value that looks like an option", {program, "--scan", "--mode"}, {program, "--scan", here + "/--mode"}},
        {"scan last is left", {program, "--workspace", "scan", "--scan"}, {program, "--workspace", "scan", "--scan"}},
        {"other values untouched", {program, "--workspace", "some/folder", "--mode", "Treemap"},
         {program, "--workspace", "some/folder", "--mode", "Treemap"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LaunchOptions::forHandOver(c.arguments), c.expected) << c.name;
    }
}

TEST(LaunchHandOver, UnknownWorkspaceNamesTheAcceptedValues) {
    const QString program = QStringLiteral("zizarer");
    // No notice is due when the option is absent, when its value is missing, or when the name
    // matches in any letter case, including the alternative names.
    for (const QStringList& fine : {QStringList{program}, QStringList{program, "--workspace"},
                                    QStringList{program, "--workspace", "HISTORY"},
                                    QStringList{program, "--workspace", "Drive Monitoring"},
                                    QStringList{program, "--workspace", "system controls"},
                                    QStringList{program, "--workspace", "Mac Controls"}}) {
        EXPECT_FALSE(LaunchOptions::unknownWorkspaceNotice(fine)) << qPrintable(fine.join(' '));
    }
    const auto notice = LaunchOptions::unknownWorkspaceNotice({program, "--workspace", "Histroy"});
    ASSERT_TRUE(notice);
    EXPECT_TRUE(notice->startsWith(QStringLiteral("zizarer: ignoring --workspace \"Histroy\""))) << qPrintable(*notice);
    for (const char* name : {"Processes", "Snapshots (History)", "Explore (Storage)", "Cleanup (Quick Cleanup)",
                             "Dashboard", "System Controls", "in any case"}) {
        EXPECT_TRUE(notice->contains(QString::fromUtf8(name))) << name << ": " << qPrintable(*notice);
    }
    // The Mac's feature name is still taken, but this system lists the
    // workspace by its own name, here and in --help.
    EXPECT_FALSE(notice->contains(QStringLiteral("Mac"))) << qPrintable(*notice);
    EXPECT_FALSE(LaunchOptions::usage().contains(QStringLiteral("Mac"))) << qPrintable(LaunchOptions::usage());
}

diskcore::SharedScan tree(const std::string& root) {
    TreeBuilder builder(root);
    // Node 0 is the root; folder() gives back the new folder's index, which file() takes as its
    // parent.
    builder.file(builder.folder(0, "docs"), "a.txt", 4096);
    return builder.build();
}

class HandedOverScan : public ModelTest {};

TEST_F(HandedOverScan, StartsOverALoadedScanOrSaysWhyNot) {
    auto& m = model();
    scanTo(tree("/data"), Workspace::processes);
    ASSERT_TRUE(m.scan());
    const QStringList arguments{QStringLiteral("zizarer"), QStringLiteral("--scan"), QStringLiteral("/other")};

    // The window re-applying its own options leaves the loaded scan alone.
    LaunchOptions::apply(LaunchOptions::plan(arguments, true), m, true, {});
    // A scan of /data is already loaded, so /other is not started and the workspace stays where it
    // was.
    EXPECT_FALSE(m.isScanning());
    EXPECT_EQ(m.workspace(), Workspace::processes);

    // Handed over, the same option is a new request: the scan starts.
    scanner->result = tree("/other");
    // Holds the scan open, so the checks on a running scan below do not race its end. release()
    // has to follow before anything waits for it to finish.
    scanner->block();
    LaunchOptions::apply(LaunchOptions::handOverPlan(arguments), m, true, {});
    ASSERT_TRUE(m.isScanning());
    EXPECT_EQ(m.workspace(), Workspace::explore);
    EXPECT_FALSE(m.message());

    // While it runs, a further hand-over cannot start one: it says why.
    const auto running = m.activeScanVersion();
    LaunchOptions::apply(LaunchOptions::handOverPlan({"zizarer", "--scan", "/third"}), m, true, {});
    EXPECT_EQ(m.activeScanVersion(), running);
    EXPECT_EQ(m.message(), std::optional<std::string>("A scan, cleanup or package command is running."));

    scanner->release();
    ASSERT_TRUE(waitUntil([&] { return !m.isScanning(); }));
    settle();
    // The result is /other and not /third: the refused request did not take the running scan's
    // place.
    EXPECT_EQ(m.scan()->rootPath, "/other");
}

}  // namespace
}  // namespace zizarer::test
