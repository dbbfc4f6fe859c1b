// SPDX-License-Identifier: MIT
// The words a Linux owner reads: no place, setting or product of another
// system, and the file system and user folders of this one.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "model/ScanStorageAccounting.h"
#include "model/SizeExplanation.h"
#include "pages/welcome/ScanWelcomeView.h"
#include "shell/ExplorerView.h"
#include "shell/ShellRules.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using diskcore::FullDiskAccessStatus;

// The words that name another system's places, settings and storage.
QStringList foreignWords(const QString& text) {
    QStringList found;
    // Matching is by case and by substring, and the phrases are deliberately narrow: "your Mac" is
    // caught, while a name such as "Mac Controls" passes.
    for (const char* word : {"APFS", "Finder", "Full Disk Access", "your Mac", "macOS", "purgeable"}) {
        if (text.contains(QLatin1String(word))) {
            found << QLatin1String(word);
        }
    }
    // The words themselves are returned rather than a yes or no, so a failed comparison with the
    // empty list prints which ones were found.
    return found;
}

QString joined(const std::vector<SizeExplanation::Item>& items) {
    QString out;
    for (const auto& item : items) {
        // The line break keeps the end of one item and the start of the next from joining into a
        // word that neither contains.
        out += QString::fromStdString(item.text) + QLatin1Char('\n');
    }
    return out;
}

diskcore::ScanResult skippedScan() {
    diskcore::ScanResult scan;
    scan.rootPath = "/";
    diskcore::DiskNode root;
    root.isDirectory = true;
    // 70 GiB, chosen to lie between the 40 and 90 GiB of used space tried below, so one scan
    // serves both cases.
    root.allocatedBytes = 70LL << 30;
    scan.nodes.push_back(root);
    scan.skipped = 3;
    // Four different reasons for leaving something out, so the sentences about skipped places are
    // produced as well as those about sizes.
    scan.incompleteEvidence = std::vector<diskcore::ScanIncompleteEvidence>{
        {"/root", "unreadable directory"}, {"/home/ana/.gnupg", "excluded by sensitive path policy"},
        {"/srv/backup", "excluded by folder settings"}, {"/proc", "mount boundary (protected volume)"}};
    return scan;
}

// Every producer of sentences, with the inputs a Linux owner meets.
TEST(LinuxWords, TheSentenceProducersSpeakOfThisSystem) {
    const diskcore::ScanResult scan = skippedScan();
    const int64_t gib = int64_t{1} << 30;
    std::vector<std::pair<std::string, QString>> texts;
    for (const std::string fileSystem : {"btrfs", "ext4", ""}) {
        for (int64_t used : {40 * gib, 90 * gib}) {  // below and above the scanned allocations
            // The capacity is given as total and free space: 40 GiB used leaves 60 free, and 90
            // leaves 10. The scanned 70 GiB is thus more than the used space in the first case and
            // less in the second, which calls for different explanations.
            auto accounting = ScanStorageAccounting::make(scan, StartupCapacity{100 * gib, 100 * gib - used}, {});
            ASSERT_TRUE(accounting);
            accounting->fileSystem = fileSystem;
            // The label doubles as the key for the lookups further down, so its wording, commas
            // and number must match them exactly.
            texts.emplace_back("size explanation, " + fileSystem + ", " + std::to_string(used >> 30) + " GiB used",
                               joined(SizeExplanation::items(accounting, &scan, fileSystem)));
            texts.emplace_back("summary", QString::fromStdString(accounting->summary()));
        }
    }
    texts.emplace_back("welcome hint", ScanWelcomeView::homeHint({"Videos", "Music", "Pictures"}));
    texts.emplace_back("access title", ScanWelcomeView::accessTitle(FullDiskAccessStatus::accessible));
    texts.emplace_back("access detail", ScanWelcomeView::accessDetail(FullDiskAccessStatus::accessible));
    texts.emplace_back("access note", ScanWelcomeView::accessNote(FullDiskAccessStatus::accessible));
    // The status is taken for both session sections and the row help both dimmed and not, since
    // either input may change the sentence.
    for (Workspace workspace : allWorkspaces()) {
        const std::string name(rawValue(workspace));
        for (auto section : {AISessionsSection::sessions, AISessionsSection::archive}) {
            texts.emplace_back("status " + name, QString::fromStdString(statusText(workspace, section, "Ready")));
        }
        for (bool dimmed : {false, true}) {
            texts.emplace_back("row help " + name, QString::fromStdString(rowHelp(workspace, dimmed)));
        }
    }
    for (const auto& [producer, text] : texts) {
        EXPECT_EQ(foreignWords(text), QStringList()) << producer << ": " << text.toStdString();
    }

    const auto text = [&](const std::string& producer) {
        // Gives the first text with that label; labels such as "summary" occur more than once. An
        // unknown label yields a null string, so a mistyped key fails the contains checks instead
        // of passing unnoticed.
        for (const auto& [name, value] : texts) {
            if (name == producer) {
                return value;
            }
        }
        return QString();
    };
    // The file system is named where files can share extents; elsewhere the
    // texts speak of shared blocks.
    const QString btrfs = text("size explanation, btrfs, 40 GiB used");
    EXPECT_TRUE(btrfs.contains(QStringLiteral("Shared btrfs extents count for every file"))) << btrfs.toStdString();
    EXPECT_TRUE(btrfs.contains(QStringLiteral("On btrfs, clones and snapshots can share extents too")));
    for (const char* other : {"size explanation, ext4, 90 GiB used", "size explanation, , 90 GiB used"}) {
        const QString plain = text(other);
        EXPECT_TRUE(plain.contains(QStringLiteral("Shared blocks and changes since the scan"))) << other;
        EXPECT_TRUE(plain.contains(QStringLiteral("Clones and snapshots can share blocks too"))) << other;
    }
    // Pins how the folder names are joined: in the given order, with a comma and then "and" before
    // the last.
    EXPECT_TRUE(text("welcome hint").contains(QStringLiteral("including your Videos, Music and Pictures folders")));
}

// The window walked workspace by workspace with a scan loaded: every text,
// tooltip and accessible name of what is on screen.
TEST(LinuxWords, EveryWorkspaceOnScreenSpeaksOfThisSystem) {
    QTemporaryDir tree;
    ASSERT_TRUE(tree.isValid());
    ASSERT_TRUE(uitest::writeFile(tree.path() + "/big/a.bin", 64 * 1024));
    ASSERT_TRUE(uitest::writeFile(tree.path() + "/notes.txt", 2000));
    HeadlessPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);
    MainWindow window(model);
    // Just the program name, so no scan is asked for and the first walk meets the welcome page.
    window.view()->setLaunchArguments({QStringLiteral("zizarer")});
    window.view()->setIntroductionSeen();
    window.show();
    model.setWorkspace(Workspace::explore);
    window.view()->refreshNow();
    uitest::settle();
    const auto walk = [&](const std::string& where) {
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            // Pages and panels hidden within the window are skipped here; their texts are read
            // when the loop below opens their workspace.
            if (!widget->isVisibleTo(&window)) {
                continue;
            }
            QStringList texts{widget->toolTip(), widget->accessibleName(), widget->accessibleDescription()};
            // Only labels and buttons have their own text read. Other widgets are judged by
            // tooltip, accessible name and description.
            if (auto* label = qobject_cast<QLabel*>(widget)) {
                texts << label->text();
            } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                texts << button->text();
            }
            for (const QString& text : texts) {
                EXPECT_EQ(foreignWords(text), QStringList()) << where << ": " << text.toStdString();
            }
        }
    };
    // Must come before the scan starts, as the loop below turns the welcome page off.
    walk("welcome");
    model.start(tree.path().toStdString(), Workspace::explore, false, false, false);
    // A loaded result is not enough: the model must also have stopped being busy, or the walk
    // could read pages still being filled.
    ASSERT_TRUE(uitest::waitFor([&] { return model.scan() && !model.busy(); }));
    for (Workspace workspace : allWorkspaces()) {
        model.setShowWelcome(false);
        if (workspace == Workspace::explore) {
            // Explore is opened through its storage section with node 0, the root, selected and an
            // inspector request made, so that the walk reaches the inspector's texts too.
            model.openStorage(StorageSection::explore);
            model.setSelected(0);
            // A new id on each request, so it differs from any earlier one.
            model.setStorageInspectorRequest(QUuid::createUuid());
        } else {
            model.setWorkspace(workspace);
        }
        // Refresh first, then let the event loop settle, so the walk reads the texts of the
        // workspace just chosen and not those of the one before.
        window.view()->refreshNow();
        uitest::settle();
        walk(std::string(rawValue(workspace)));
    }
    // Work still running is waited for while the model and the temporary folder exist; both are
    // destroyed when the test returns.
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
