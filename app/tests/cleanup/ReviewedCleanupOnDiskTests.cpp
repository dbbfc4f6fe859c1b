// SPDX-License-Identifier: MIT
// The whole destructive road on a real folder: staged items are confirmed,
// re-checked against the disk and moved to a private freedesktop Trash (its
// own XDG_DATA_HOME) or deleted for good.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "ModelTestSupport.h"
#include "OnDiskTestSupport.h"
#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "diskcore/duplicates/DuplicateRetention.h"
#include "model/CleanupLeg.h"
#include "model/DeveloperReportModel.h"
#include "model/appData/AppDataReviewModel.h"
#include "model/developer/DeveloperPageTexts.h"
#include "model/duplicates/DuplicateReviewModel.h"
#include "model/explore/FileAgeModel.h"
#include "model/findFiles/FilenameSearchModel.h"
#include "model/findFiles/SeekfoldEngine.h"
#include "model/projects/ProjectReviewModel.h"
#include "support/ChildRun.h"

namespace zizarer::test {
namespace {

// Uses lstat, so a symbolic link counts as present even when its target is gone, and the link
// itself is what is looked at. Any lstat error reads as absent.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A file that can't be opened gives an empty string, just as an empty file does. Comparing the
// result with non-empty text therefore also proves that the file is there.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process that holds `path` open until it is killed.
class Holder {
public:
    // Returns only after the child has tried its open: the child writes 'y' or 'n' into the pipe
    // and the parent blocks on the read. Without that handshake a test could start its cleanup
    // before the descriptor exists. If the pipe can't be made, no child is started and holding()
    // stays false.
    explicit Holder(const std::string& path) {
        int ready[2];
        if (::pipe(ready) != 0) {
            return;
        }
        // If fork fails, m_pid is -1 and the code goes on as the parent: with the write end closed
        // the read meets end of file, byte keeps its 0, and holding() is false.
        m_pid = ::fork();
        if (m_pid == 0) {
            int fd = ::open(path.c_str(), O_RDONLY);
            char byte = fd >= 0 ? 'y' : 'n';
            (void)!::write(ready[1], &byte, 1);
            // The child must not leave this loop. Returning would run the rest of the test a
            // second time in the copied process, and exiting would close the descriptor that has
            // to stay open. The loop is there because pause returns after a handled signal.
            for (;;) {
                ::pause();
            }
        }
        ::close(ready[1]);
        // Zero is neither 'y' nor 'n', so a read that delivers nothing leaves the holder marked as
        // not holding.
        char byte = 0;
        (void)!::read(ready[0], &byte, 1);
        ::close(ready[0]);
        m_holding = byte == 'y';
    }
    ~Holder() {
        // The guard matters because kill with -1 signals every process the user may signal, and -1
        // is what m_pid holds when no child was started. Waiting after the kill reaps the child,
        // so neither a zombie nor its entry under /proc outlives the holder.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool holding() const { return m_holding; }
    pid_t pid() const { return m_pid; }
    // Its command name, as the in-use refusal gives it.
    std::string command() const {
        // The child never calls exec, so it keeps the name of the thread that forked it. That can
        // be a worker's name rather than the test program's, which is why it is read from /proc
        // instead of being assumed. The kernel ends the text with a newline, which the loop
        // strips. The child must still be alive.
        std::string name = readAll("/proc/" + std::to_string(m_pid) + "/comm");
        while (!name.empty() && name.back() == '\n') {
            name.pop_back();
        }
        return name;
    }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

// What a deletion of node_modules does when a mount point inside stops it:
// the package goes, the folder holding the mount stays, and `reason` says so.
auto deletionStoppedByAMount(const std::string& reason) {
    // The reason is captured by value because the returned function outlives this call. Only the
    // file index.js and its folder left-pad are removed, which is the 2 reported; node_modules
    // itself and .bin/tool stay on disk, as they would after a deletion that stopped part way.
    return [reason](const std::string& path, const diskcore::FileIdentity&, const diskcore::CancellationToken&) {
        ::unlink((path + "/left-pad/index.js").c_str());
        ::rmdir((path + "/left-pad").c_str());
        return diskcore::PermanentDeletion::Removal{2, reason};
    };
}

// Gives each test a scanned folder, a Trash of its own and a model wired to both. Tests stage
// items by relative path, change the disk behind the model's back, run the cleanup and then
// compare the model's report with the disk. Derived fixtures change the Trash through trashFor and
// add files through writeMore, both called from SetUp before the scan.
class ReviewedCleanupOnDisk : public ModelTest {
protected:
    void SetUp() override {
        // The data home has to be in place before the Trash is looked up on the next line. The
        // helpers trashFiles and trashInfo rely on that Trash lying in data/Trash under the
        // temporary folder.
        dataHome.emplace(temp.make("data"));
        trash = homeTrashOfEnvironment();
        services.trash = trashFor(*trash);
        // Runs before the scan so that the added files become nodes that can be staged. It also
        // runs before root is set, so an override must name its files relative to the temporary
        // folder, as in "disk/many/f0".
        writeMore();

        root = temp.make("disk");
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
            // Each file's text holds its own name, so a later read from the Trash shows which file
            // arrived there and not merely that one did.
            temp.write(std::string("disk/") + name, std::string("content of ") + name + "\n");
        }
        temp.write("disk/swap/inner.txt", "inner\n");
        temp.write("disk/target/keep.txt", "keep\n");
        temp.write("disk/grow.txt", "1234\n");
        temp.write("disk/held.txt", "held\n");
        temp.write("disk/project/package.json", "{}\n");
        temp.write("disk/project/node_modules/left-pad/index.js", "module.exports = 1;\n");
        temp.write("disk/project/node_modules/.bin/tool", "#!/bin/sh\n");

        services.scan = ExplorerServices::standard().scan;
        // This is the check behind a single staging. It runs the real validation, and notes the
        // evidence carried by the sources themselves, marked as not belonging to a batch, so that
        // a test can tell stagings from runs.
        services.preflight = [this](const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                                    const AcknowledgedReviews& acknowledged, const std::vector<std::string>& excluded,
                                    const std::set<int64_t>& regenerable, const std::string& home,
                                    const diskcore::CancellationToken& cancel) {
            // The real process table, so that a child holding a file counts.
            auto sources = diskcore::CleanupActiveUse::systemSources();
            sources.temporaryFolder = temp.path();
            noteEvidence(false, sources.shared);
            CleanupPreflight::validate(ids, scan, acknowledged, excluded, regenerable, home, cancel, sources);
        };
        // The batch form used by a cleanup run: it gets several ids and returns a result for them
        // together, where the single form above returns nothing.
        services.preflightEach = [this](const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                                        const AcknowledgedReviews& acknowledged,
                                        const std::vector<std::string>& excluded, const std::set<int64_t>& regenerable,
                                        const std::string& home, const diskcore::CancellationToken& cancel) {
            auto sources = diskcore::CleanupActiveUse::systemSources();
            sources.temporaryFolder = temp.path();
            // Notes the evidence of the scope that is current at the time of the call, not the one
            // in sources. That is how a test sees whether the run brought its own evidence or fell
            // back on the one shared by stagings.
            noteEvidence(true, diskcore::SharedEvidenceScope::current());
            return CleanupPreflight::validateEach(ids, scan, acknowledged, excluded, regenerable, home, cancel,
                                                  sources);
        };
        model().start(root, std::nullopt, false, false, false);
        // Waits for both flags, since the end of the scan alone doesn't mean that the model is
        // ready to stage. The check after it prints the progress text, which says how far a failed
        // scan came.
        ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && !model().busy(); }));
        settle();
        ASSERT_TRUE(model().scan()) << model().progress();
    }

    // Looks the path up in the scan the model holds now. The lookup doesn't follow the disk, so a
    // renamed or removed item keeps its id until the next scan; after another start the ids must
    // be looked up again.
    int64_t nodeAt(const std::string& relative) { return nodeAtPath(*model().scan(), root + "/" + relative); }

    // Stages one item at a time and lets each finish before the next, so every item has a
    // preflight of its own. A message left by the model counts as a refusal and stops the helper
    // with that text. A fatal check here ends this helper only, not the test that called it.
    void stageAll(const std::vector<std::string>& relatives) {
        for (const auto& relative : relatives) {
            bool finished = false;
            model().stage(nodeAt(relative), {}, {}, [&finished] { finished = true; });
            ASSERT_TRUE(waitUntil([&] { return finished && !model().busy(); }, 30000));
            settle();
            ASSERT_FALSE(model().message()) << *model().message();
        }
    }

    // Confirms the cleanup with the destructive button and waits for its end.
    void confirmAndWait() {
        // Answers are button positions. The alert's buttons are "Cancel" and then the destructive
        // one, so 1 confirms and 0 cancels. Assigning the list replaces answers left from an
        // earlier alert in the same test.
        platform.answers = {1};
        model().trashStaged();
        ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000));
        settle();
    }

    // Ends in a slash so that a name can be appended directly: "a.txt" gives
    // data/Trash/files/a.txt under the temporary folder. Its record is
    // data/Trash/info/a.txt.trashinfo, the layout of the freedesktop Trash.
    std::string trashFiles() const { return temp.path() + "/data/Trash/files/"; }
    std::string trashInfo(const std::string& name) const {
        return temp.path() + "/data/Trash/info/" + name + ".trashinfo";
    }

    // The Trash the model uses, and files the fixture adds before its scan.
    virtual TrashMover* trashFor(FreedesktopTrash& real) { return &real; }
    virtual void writeMore() {}

    // The shared process evidence each preflight had (`batch`: a run's).
    struct Evidence {
        bool batch = false;
        std::shared_ptr<diskcore::SharedProcessUse> shared;
    };
    // Holding the shared pointer keeps the evidence alive after its run has ended. Its address
    // can't be used again for another object meanwhile, so comparing pointers later tells two
    // walks apart reliably.
    void noteEvidence(bool batch, std::shared_ptr<diskcore::SharedProcessUse> shared) {
        std::lock_guard lock(evidenceMutex);
        evidence.push_back({batch, std::move(shared)});
    }
    // Guards the evidence list, which the preflight callbacks append to while a test may read it.
    // A test must not hold it while it waits for a cleanup, because the run's own preflight needs
    // it.
    std::mutex evidenceMutex;
    std::vector<Evidence> evidence;

    std::string root;
    // Optional because it is made in SetUp, once the temporary folder can supply the path. As a
    // member it stays in force for the whole test, including the runs that happen after SetUp.
    std::optional<ScopedDataHome> dataHome;
};

TEST_F(ReviewedCleanupOnDisk, ThreeFilesMoveToTheTrashWithTheirInfo) {
    stageAll({"a.txt", "b.txt", "c.txt"});
    confirmAndWait();
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].message, "Move 3 items to Trash?");
    EXPECT_EQ(platform.alerts[0].buttons, (std::vector<std::string>{"Cancel", "Move to Trash"}));
    EXPECT_EQ(model().progress(), "Cleanup complete · 3 moved to Trash · 0 skipped · Rescan to refresh totals");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        EXPECT_FALSE(exists(root + "/" + name)) << name;
        EXPECT_EQ(readAll(trashFiles() + name), std::string("content of ") + name + "\n");
        const std::string info = readAll(trashInfo(name));
        // Searching backwards from position 0 can only match at the start, so this is a test for a
        // prefix. The prefix stops before the deletion time, which differs from run to run, while
        // the original path must be there in its percent-encoded form.
        EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + FreedesktopTrash::percentEncoded(root + "/" + name) +
                                 "\nDeletionDate=",
                             0),
                  0u)
            << info;
    }
    EXPECT_EQ(model().lastTrashedURLs().size(), 3u);
    EXPECT_TRUE(model().staged().empty());
    EXPECT_TRUE(model().quickCleanupFailures().empty());
    EXPECT_EQ(model().cleanupRefreshPaths(), (StringList{root}));
    EXPECT_EQ(model().workspace(), Workspace::explore);
    EXPECT_EQ(model().storageSection(), StorageSection::cleanup);
}

// Items staged one after another share the program's staging evidence (one
// recent walk of /proc while no process starts or ends); the run's checks at
// the confirmation use the run's own evidence, walked after the run began.
TEST_F(ReviewedCleanupOnDisk, StagingsShareTheStagingWalkAndTheRunWalksItsOwn) {
    stageAll({"a.txt", "b.txt", "c.txt"});
    {
        // The lock is confined to this block. Kept any longer, it would block the preflight of the
        // run confirmed below and the wait for that run could not succeed.
        std::lock_guard lock(evidenceMutex);
        ASSERT_EQ(evidence.size(), 3u);
        for (const Evidence& staging : evidence) {
            EXPECT_FALSE(staging.batch);
            EXPECT_EQ(staging.shared, diskcore::StagingEvidenceScope::standard());
        }
        // Drops what the stagings left, so that every entry examined after the confirmation comes
        // from the run.
        evidence.clear();
    }
    confirmAndWait();
    EXPECT_EQ(model().progress(), "Cleanup complete · 3 moved to Trash · 0 skipped · Rescan to refresh totals");
    std::lock_guard lock(evidenceMutex);
    // Without this check the loop below would pass on an empty list and prove nothing about the
    // run.
    ASSERT_FALSE(evidence.empty());
    for (const Evidence& run : evidence) {
        EXPECT_TRUE(run.batch);
        EXPECT_NE(run.shared, nullptr);
        EXPECT_NE(run.shared, diskcore::StagingEvidenceScope::standard());
    }
}

// Four items are staged and three of them are then altered in different ways: replaced by a link,
// grown, and put in use. Only a.txt may move, and each of the others must stay with a reason under
// its own id.
TEST_F(ReviewedCleanupOnDisk, ItemsChangedSinceStagingAreKept) {
    stageAll({"a.txt", "swap", "grow.txt", "held.txt"});
    const int64_t swap = nodeAt("swap"), grow = nodeAt("grow.txt"), held = nodeAt("held.txt");

    // The staged folder becomes a link to another folder.
    ASSERT_EQ(::rename((root + "/swap").c_str(), (root + "/swap-away").c_str()), 0);
    // The link takes the exact name that was staged and points at a folder with a file in it. A
    // cleanup that followed the link, or trusted the name alone, would take target or its
    // contents, so keep.txt is checked after the run.
    ASSERT_EQ(::symlink((root + "/target").c_str(), (root + "/swap").c_str()), 0);
    // The staged file grows.
    std::ofstream(root + "/grow.txt", std::ios::app) << "5678\n";
    // A child process holds the third open.
    Holder holder(root + "/held.txt");
    ASSERT_TRUE(holder.holding());

    // Capturing begins after the stagings, so the texts compared at the end of the test are those
    // of the cleanup.
    LogCapture log;
    confirmAndWait();
    EXPECT_EQ(model().progress(), "Cleanup complete · 1 moved to Trash · 3 skipped · Rescan to refresh totals");
    EXPECT_FALSE(exists(root + "/a.txt"));

    EXPECT_TRUE(exists(root + "/target/keep.txt"));
    EXPECT_EQ(readAll(root + "/target/keep.txt"), "keep\n");
    struct stat link {};
    // With lstat the check sees the link itself. A plain stat would report the folder behind it,
    // and the test could not tell that the link was left in place.
    ASSERT_EQ(::lstat((root + "/swap").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode));
    EXPECT_TRUE(exists(root + "/swap-away/inner.txt"));
    EXPECT_EQ(readAll(root + "/grow.txt"), "1234\n5678\n");
    EXPECT_TRUE(exists(root + "/held.txt"));

    const auto& failures = model().quickCleanupFailures();
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_TRUE(failures.count(swap) && failures.count(grow) && failures.count(held));
    EXPECT_NE(failures.at(held).find("held.txt is in use by"), std::string::npos) << failures.at(held);
    EXPECT_NE(failures.at(held).find("(PID " + std::to_string(holder.pid()) + ")"), std::string::npos)
        << failures.at(held);
    EXPECT_TRUE(model().staged().empty()) << "a kept item leaves the list too";
    EXPECT_EQ(model().lastTrashedURLs().size(), 1u);

    // Each kept item is a warning of the cleanup's category with its reason.
    std::set<std::string> logged;
    for (const QString& text : log.texts(QStringLiteral("zizarer.cleanup"), QtWarningMsg)) {
        logged.insert(text.toStdString());
    }
    // Comparing whole sets ignores the order of the warnings but allows no extra text: a warning
    // for a.txt, which moved, would fail here. The reasons are taken from the failures, so the log
    // and the page must agree word for word.
    EXPECT_EQ(logged, (std::set<std::string>{"Kept: " + root + "/swap · " + failures.at(swap),
                                             "Kept: " + root + "/grow.txt · " + failures.at(grow),
                                             "Kept: " + root + "/held.txt · " + failures.at(held)}));
}

// The items of a batch pass their preflight together before the first of
// them moves. An item that changes after its preflight and before its own
// removal is still kept: the safety check and the identity right before the
// move see it.
TEST_F(ReviewedCleanupOnDisk, AnItemChangedAfterItsChecksRanAheadIsKept) {
    // The first item is moved for real, and the callback that moves it alters the other three.
    // Item ids[0] is expected in the Trash, while ids[1] to ids[3] each suffer one of the changes
    // and must be kept.
    stageAll({"a.txt", "b.txt", "c.txt", "grow.txt"});
    const NodeIDList ids(model().staged().begin(), model().staged().end());
    ASSERT_EQ(ids.size(), 4u);
    struct Change {
        const char* name;
        std::function<void(const std::string&)> apply;
        std::function<bool(const std::string&)> done;  // what the file is afterwards
    };
    // The replacement is prepared outside the scanned folder and then renamed over the item. The
    // item keeps its path, size and content but becomes another file, so only its identity can
    // give the change away.
    const std::string replacement = temp.path() + "/replacement";
    const std::vector<Change> changes = {
        {"grown", [](const std::string& path) { std::ofstream(path, std::ios::app) << "more\n"; },
         [](const std::string& path) { return readAll(path).find("more\n") != std::string::npos; }},
        {"replaced by a file of the same size",
         [&](const std::string& path) {
             const std::string same = readAll(path);
             // The temporary stream is destroyed at the end of this statement, which writes out
             // and closes the file before the rename puts it in place.
             std::ofstream(replacement) << same;
             ::rename(replacement.c_str(), path.c_str());
         },
         [](const std::string& path) { return exists(path); }},
        {"replaced by a link to a folder",
         [&](const std::string& path) {
             ::unlink(path.c_str());
             (void)!::symlink((root + "/target").c_str(), path.c_str());
         },
         [](const std::string& path) {
             struct stat link {};
             return ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
         }},
    };
    // While the first item moves, the other three have passed their
    // preflight already (the four share a batch): they change then.
    const auto& scan = *model().scan();
    // Lives outside the callback so that the changes happen once. The first call counts from 0 to
    // 3 and alters ids[1], ids[2] and ids[3]; should the callback run again, the loop has nothing
    // left to do.
    size_t changed = 0;
    model().performReviewedCleanup(ids, {}, {}, [&](const std::string& path, const diskcore::FileIdentity& identity) {
        auto moved = trash->moveToTrash(path, identity);
        for (; changed < changes.size(); ++changed) {
            changes[changed].apply(scan.path(ids[changed + 1]));
        }
        return std::optional<std::string>(moved);
    });
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000));
    settle();
    // Shows that the changes were really applied; otherwise the expectations below would say
    // nothing about them.
    EXPECT_EQ(changed, changes.size());
    EXPECT_EQ(model().progress(), "Cleanup complete · 1 moved to Trash · 3 skipped · Rescan to refresh totals");
    EXPECT_FALSE(exists(scan.path(ids[0])));
    for (size_t at = 0; at < changes.size(); ++at) {
        SCOPED_TRACE(changes[at].name);
        const std::string path = scan.path(ids[at + 1]);
        EXPECT_TRUE(changes[at].done(path)) << path;
        EXPECT_EQ(model().lastCleanupOutcomes().at(ids[at + 1]).kind, CleanupOutcome::Kind::kept);
        EXPECT_EQ(model().quickCleanupFailures().count(ids[at + 1]), 1u);
        // A file under the item's name in the Trash would mean that it was moved and only reported
        // as kept, so the disk is checked as well as the outcome.
        EXPECT_FALSE(exists(trashFiles() + std::string(scan.nodes[static_cast<size_t>(ids[at + 1])].name)));
    }
    EXPECT_TRUE(exists(root + "/target/keep.txt"));
}

TEST_F(ReviewedCleanupOnDisk, RecordsWrittenAheadForKeptItemsDoNotStayInTheTrash) {
    stageAll({"a.txt", "b.txt", "c.txt"});
    // The run goes in id order and the Trash writes the records of the items
    // after the first move ahead: the last item has one before it is checked.
    std::string last;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        // Finds the name with the highest id, which the run reaches last. The test for an empty
        // name comes first, so nodeAt is not asked for the empty path on the first turn.
        if (last.empty() || nodeAt(name) > nodeAt(last)) {
            last = name;
        }
    }
    // The growth happens after the staging, so this item fails its check in the run while a record
    // for it may already lie in the Trash.
    std::ofstream(root + "/" + last, std::ios::app) << "grown\n";
    confirmAndWait();
    EXPECT_EQ(model().progress(), "Cleanup complete · 2 moved to Trash · 1 skipped · Rescan to refresh totals");
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
        // Exactly the two unchanged files must have arrived: for each name the presence in the
        // Trash has to equal whether it is a name other than the grown one.
        EXPECT_EQ(exists(trashFiles() + name), name != last) << name;
    }
    // The kept item's record goes when the run ends, off the interface thread.
    EXPECT_TRUE(waitUntil([&] { return !exists(trashInfo(last)); }, 5000)) << last;
    EXPECT_TRUE(exists(root + "/" + last));
}

// The cancel is timed by the test itself, not by a delay: the first move can't return before the
// model has taken the cancel in. So one item is moved, two are not processed, and these two stay
// staged for another run.
TEST_F(ReviewedCleanupOnDisk, CancellingAfterTheFirstItemLeavesTheRest) {
    stageAll({"a.txt", "b.txt", "c.txt"});
    const NodeIDList ids(model().staged().begin(), model().staged().end());
    std::atomic<int> moves = 0;
    ExplorerModel* m = &model();
    model().performReviewedCleanup(ids, {}, {}, [&, m](const std::string& path, const diskcore::FileIdentity& identity) {
        auto moved = trash->moveToTrash(path, identity);
        if (++moves == 1) {
            // The owner cancels while the first item moves (the move runs on
            // a worker; the cancel arrives on the interface thread, and this
            // move ends once it was taken in).
            std::promise<void> cancelled;
            // Queues the cancel for the thread the model lives on and then blocks the worker until
            // it has run. This works because the test's own thread handles events inside
            // waitUntil; a callback run on that same thread would wait for itself. The wait also
            // keeps the promise alive while the queued call refers to it.
            QMetaObject::invokeMethod(m, [m, &cancelled] {
                m->cancel();
                cancelled.set_value();
            }, Qt::QueuedConnection);
            cancelled.get_future().wait();
        }
        return std::optional<std::string>(moved);
    });
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000));
    settle();
    EXPECT_EQ(moves.load(), 1);
    EXPECT_EQ(model().progress(), "Cleanup cancelled · 1 moved to Trash · 0 skipped · 2 not processed");
    EXPECT_EQ(model().staged().size(), 2u) << "items not processed stay staged";
    // Adds up the files still on disk rather than naming them, so the test doesn't depend on which
    // one the run took first.
    EXPECT_EQ(int(exists(root + "/a.txt")) + int(exists(root + "/b.txt")) + int(exists(root + "/c.txt")), 2);
    EXPECT_TRUE(model().quickCleanupFailures().empty());
}

// The run compares the staging set with its own list only after something
// else touched the set: a change from outside while an item moves still
// stops the run before the next item, and an assignment of the same list
// lets it go on.
TEST_F(ReviewedCleanupOnDisk, AStagingChangeDuringTheRunStopsItBeforeTheNextItem) {
    stageAll({"a.txt", "b.txt", "c.txt"});
    // A copy, not a reference: the cases below change the model's set, and each of them has to
    // begin with the same three items.
    const NodeIDSet staged = model().staged();
    const NodeIDList ids(staged.begin(), staged.end());
    struct Case {
        const char* name;
        std::function<void(ExplorerModel&)> change;
        const char* progress;
    };
    // What decides is the set as it stands before the next item, not the number of changes. Taking
    // ids[2] out, or adding grow.txt, stops the run after one move with two items left. Taking
    // ids[2] out and putting it back ends with an equal set, so all three are processed.
    const std::vector<Case> cases = {
        {"a later item unstaged", [&](ExplorerModel& m) { m.unstage(ids[2]); },
         "Cleanup cancelled · 1 moved to Trash · 0 skipped · 2 not processed"},
        {"another item staged",
         [&](ExplorerModel& m) {
             // setStaged replaces the whole set, so the new one is built from the current one with
             // the extra item added.
             NodeIDSet more = m.staged();
             more.insert(nodeAt("grow.txt"));
             m.setStaged(more, testSeam());
         },
         "Cleanup cancelled · 1 moved to Trash · 0 skipped · 2 not processed"},
        {"a later item unstaged and staged again",
         [&](ExplorerModel& m) {
             m.unstage(ids[2]);
             NodeIDSet again = m.staged();
             again.insert(ids[2]);
             m.setStaged(again, testSeam());
         },
         "Cleanup complete · 3 moved to Trash · 0 skipped · Rescan to refresh totals"},
        {"the same list assigned", [](ExplorerModel& m) { m.setStaged(m.staged(), testSeam()); },
         "Cleanup complete · 3 moved to Trash · 0 skipped · Rescan to refresh totals"},
    };
    for (const Case& test : cases) {
        // Earlier cases leave the set changed or emptied, so each one stages the three items
        // again.
        model().setStaged(staged, testSeam());
        std::atomic<int> moves = 0;
        ExplorerModel* m = &model();
        // The move itself is left out, so that every case finds the files.
        model().performReviewedCleanup(ids, {}, {}, [&, m](const std::string& path, const diskcore::FileIdentity&) {
            // Only the first call makes the change. Later calls, in the cases where the run goes
            // on, return at once.
            if (++moves == 1) {
                // The change is taken in while the first item moves.
                std::promise<void> changed;
                QMetaObject::invokeMethod(m, [m, &test, &changed] {
                    test.change(*m);
                    changed.set_value();
                }, Qt::QueuedConnection);
                changed.get_future().wait();
            }
            // A returned place is what makes the run count an item as moved, although nothing was
            // touched here. The files are still on disk for the next case.
            return std::optional<std::string>(path + " (not moved)");
        });
        ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000)) << test.name;
        settle();
        EXPECT_EQ(model().progress(), test.progress) << test.name;
    }
}

// A Trash that takes its time to prepare records and notes whether an item
// moved before the batch announcing it was ready, or a batch was still being
// prepared when the run released the Trash.
class SlowPreparingTrash final : public TrashMover {
public:
    explicit SlowPreparingTrash(TrashMover& real) : m_real(real) {}
    std::string moveToTrash(const std::string& path, std::optional<diskcore::FileIdentity> expected) override {
        {
            // The lock covers only the lookup and is released before the real move, so a batch
            // prepared on another thread can be noted while a slow move is under way.
            std::lock_guard lock(m_mutex);
            if (!m_ready.count(path)) {
                ++movedBeforeReady;
            }
        }
        return m_real.moveToTrash(path, expected);
    }
    void prepare(const std::vector<std::string>& paths) override {
        // Sleeps without holding the lock. The delay widens the time in which an item could move
        // too early or the Trash could be released too soon, so a run that didn't wait would be
        // caught by the counters.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The real preparation comes first and the paths are marked ready only after it returns.
        // The other way round, a move could pass as ready while its record was still being
        // written.
        m_real.prepare(paths);
        std::lock_guard lock(m_mutex);
        m_ready.insert(paths.begin(), paths.end());
        ++prepared;
        preparedAfterRelease += released ? 1 : 0;
    }
    void release() override {
        {
            // The flag is set under the same mutex that prepare holds when it reads it, and before
            // the real release starts. A batch that finishes after this point is therefore counted
            // in preparedAfterRelease.
            std::lock_guard lock(m_mutex);
            released = true;
        }
        m_real.release();
    }
    // The counters are atomic because the test reads them without taking the mutex while other
    // threads may still be at work.
    std::atomic<int> movedBeforeReady = 0;
    std::atomic<int> prepared = 0;
    std::atomic<int> preparedAfterRelease = 0;
    std::atomic<bool> released = false;

private:
    // Only a reference, so the real Trash must outlive this wrapper.
    TrashMover& m_real;
    std::mutex m_mutex;
    std::set<std::string> m_ready;
};

// Puts the slow Trash between the model and the real one and adds enough files for several batches
// of records. The tests then read the wrapper's counters and compare the records on disk with the
// moves reported.
class ReviewedCleanupOfManyFiles : public ReviewedCleanupOnDisk {
protected:
    // Called from SetUp, when the real Trash first exists, hence the optional. The returned
    // pointer refers to a member, so it stays valid as long as the fixture does.
    TrashMover* trashFor(FreedesktopTrash& real) override {
        slow.emplace(real);
        return &*slow;
    }
    void writeMore() override {
        for (int i = 0; i < kFiles; ++i) {
            temp.write("disk/many/f" + std::to_string(i), "x");
        }
    }
    // Sets the whole list in one call. Staging 400 files through stageAll would run and wait for
    // 400 separate preflights, which these tests are not about.
    void stageMany() {
        NodeIDSet many;
        for (int i = 0; i < kFiles; ++i) {
            many.insert(nodeAt("many/f" + std::to_string(i)));
        }
        model().setStaged(many, testSeam());
    }
    // Counts the records in the Trash's info folder, whether a move used them or not. A count
    // above the number of moved items means that records written ahead were left behind. The
    // folder must exist, as the directory iterator throws otherwise.
    size_t records() const {
        size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path() + "/data/Trash/info")) {
            count += entry.path().extension() == ".trashinfo" ? 1 : 0;
        }
        return count;
    }
    // Three batches of records: 64, 256 and the last 80 (two are prepared
    // at once).
    static constexpr int kFiles = 400;
    std::optional<SlowPreparingTrash> slow;
};

// Past the first batch, the next batch of records is prepared while the
// current one moves: an item still waits until its record is ready, and the
// run's end waits for a batch still being prepared before the Trash removes
// the records no move used.
TEST_F(ReviewedCleanupOfManyFiles, ABatchPreparedAheadIsReadyBeforeItsItemsMoveAndBeforeTheRelease) {
    stageMany();
    confirmAndWait();
    EXPECT_EQ(model().progress(), "Cleanup complete · 400 moved to Trash · 0 skipped · Rescan to refresh totals");
    EXPECT_EQ(slow->movedBeforeReady.load(), 0);
    EXPECT_EQ(slow->prepared.load(), 3) << "batches of 64, 256 and the last 80";
    // The release may come after the model stops being busy, so it is waited for before the
    // counters that depend on it are read.
    ASSERT_TRUE(waitUntil([&] { return slow->released.load(); }, 10000));
    EXPECT_EQ(slow->preparedAfterRelease.load(), 0);
    EXPECT_EQ(records(), 400u);
}

TEST_F(ReviewedCleanupOfManyFiles, ARunCancelledWhileABatchIsPreparedLeavesNoRecordBehind) {
    stageMany();
    // Cancelled once the first moves were taken in: the first two batches
    // were prepared together (300 ms each), the third is still being
    // prepared then, so its items cannot have moved.
    ExplorerModel* m = &model();
    // The signal cancels as soon as the first non-empty list of places is published. How many
    // items have moved by then varies, so the test reads the number afterwards and checks it
    // against bounds.
    QObject::connect(m, &ExplorerModel::lastTrashedURLsChanged, m, [m] {
        if (!m->lastTrashedURLs().empty()) {
            m->cancel();
        }
    });
    confirmAndWait();
    const size_t moved = model().lastTrashedURLs().size();
    ASSERT_GE(moved, 1u);
    // The first two batches hold 64 + 256 = 320 items. More moves than that would mean that items
    // of the third batch went ahead without a finished record.
    ASSERT_LE(moved, 320u);
    // Moved and unprocessed items must add up to all 400: with 64 moved, for example, the text has
    // to say that 336 were not processed.
    EXPECT_EQ(model().progress(), "Cleanup cancelled · " + std::to_string(moved) + " moved to Trash · 0 skipped · " +
                                      std::to_string(kFiles - moved) + " not processed");
    ASSERT_TRUE(waitUntil([&] { return slow->released.load(); }, 10000));
    EXPECT_EQ(slow->preparedAfterRelease.load(), 0);
    EXPECT_EQ(slow->movedBeforeReady.load(), 0);
    // Each moved item keeps its record and each record written ahead without a move is removed, so
    // the two counts meet in the end. The wait allows for the removal going on after the run.
    EXPECT_TRUE(waitUntil([&] { return records() == moved; }, 5000)) << records();
}

// More staged files than the run's first batch holds.
class ReviewedCleanupOfTwoBatches : public ReviewedCleanupOnDisk {
protected:
    void writeMore() override {
        for (int i = 0; i < kFiles; ++i) {
            temp.write("disk/two/f" + std::to_string(i), "x");
        }
    }
    // Taken from the run's own constant, so the fixture still spans two batches if that size
    // changes. With 8 files more than the first batch holds, ids[kFirst] is the first item of the
    // second.
    static constexpr int kFirst = static_cast<int>(CleanupLegState::kFirstBatch);
    static constexpr int kFiles = kFirst + 8;
};

// The items of a batch share one walk of the processes, taken after all of
// their earlier checks: an item that a process opens after an earlier
// batch's walk, before its own batch is checked, is seen and kept.
TEST_F(ReviewedCleanupOfTwoBatches, AnItemPutInUseAfterAnEarlierBatchsWalkIsKept) {
    NodeIDSet staged;
    for (int i = 0; i < kFiles; ++i) {
        staged.insert(nodeAt("two/f" + std::to_string(i)));
    }
    model().setStaged(staged, testSeam());
    const NodeIDList ids(staged.begin(), staged.end());
    const auto& scan = *model().scan();
    // While the first item of the first batch moves, a process opens the
    // first item of the second batch.
    const std::string opened = scan.path(ids[kFirst]);
    std::optional<Holder> holder;
    model().performReviewedCleanup(ids, {}, {}, [&](const std::string& path, const diskcore::FileIdentity& identity) {
        // The optional makes this happen in the first call only. The holder's constructor waits
        // for the child's open, so the file is in use before the first item moves, and long before
        // the second batch is reached.
        if (!holder) {
            holder.emplace(opened);
        }
        return std::optional<std::string>(trash->moveToTrash(path, identity));
    });
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000));
    settle();
    // If the child failed to open the file, nothing was in use and the expectations below would
    // fail for the wrong reason, so this is checked first.
    ASSERT_TRUE(holder && holder->holding());
    EXPECT_EQ(model().progress(), "Cleanup complete · " + std::to_string(kFiles - 1) +
                                      " moved to Trash · 1 skipped · Rescan to refresh totals");
    ASSERT_EQ(model().quickCleanupFailures().count(ids[kFirst]), 1u);
    // Compares the whole sentence, with the command name and the PID of the live child, so the
    // refusal must name the process that holds the file and not just say that one does.
    EXPECT_EQ(model().quickCleanupFailures().at(ids[kFirst]),
              std::string(scan.nodes[static_cast<size_t>(ids[kFirst])].name) + " is in use by " + holder->command() +
                  " (PID " + std::to_string(holder->pid()) + "). Quit that process before cleanup.");
    EXPECT_TRUE(exists(opened));
}

TEST_F(ReviewedCleanupOnDisk, NodeDependenciesAreDeletedForGoodOnlyWhileTheSwitchIsOn) {
    stageAll({"project/node_modules", "a.txt"});
    const int64_t modules = nodeAt("project/node_modules");
    // Only the dependency folder is on the permanent list; a.txt, staged in the same go, is to be
    // moved to the Trash.
    EXPECT_EQ(model().permanentCleanupIDs(), (NodeIDSet{modules}));

    platform.answers = {0};  // Cancel: nothing happens
    model().trashStaged();
    settle();
    ASSERT_EQ(platform.alerts.size(), 1u);
    // The wording differs from "Move 3 items to Trash?" because one of the two items would not go
    // to the Trash. The button says "Clean Up" for the same reason.
    EXPECT_EQ(platform.alerts[0].message, "Clean up 2 items?");
    EXPECT_EQ(platform.alerts[0].buttons, (std::vector<std::string>{"Cancel", "Clean Up"}));
    EXPECT_EQ(model().staged().size(), 2u);
    EXPECT_TRUE(exists(root + "/project/node_modules/left-pad/index.js"));

    confirmAndWait();
    EXPECT_EQ(model().progress(),
              "Cleanup complete · 1 permanently deleted · 1 moved to Trash · 0 skipped · Rescan to refresh totals");
    EXPECT_FALSE(exists(root + "/project/node_modules"));
    // The folder must be gone from the disk and absent from the Trash too, which tells a permanent
    // deletion from a move.
    EXPECT_FALSE(exists(trashFiles() + "node_modules"));
    EXPECT_TRUE(exists(root + "/project/package.json"));
    EXPECT_EQ(model().lastPermanentlyDeletedCount(), 1);
}

TEST_F(ReviewedCleanupOnDisk, DeepDependenciesAreDeletedWholeWithTheDefaultOpenFileLimit) {
    // A package beside a chain of folders deeper than the open-file limit
    // allows descriptors: the deletion holds a few at a time and finishes.
    diskcore::test::DeepChain chain(root + "/project/node_modules", "chain", 1500);
    // The chain was created after the scan in SetUp, so the folder is scanned again before it is
    // staged. Otherwise the staged node would describe a tree without it.
    model().start(root, std::nullopt, false, false, false);
    ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && !model().busy(); }, 60000));
    settle();
    stageAll({"project/node_modules"});
    const int64_t modules = nodeAt("project/node_modules");
    ASSERT_EQ(model().permanentCleanupIDs(), (NodeIDSet{modules}));

    struct rlimit before {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    struct rlimit lowered = before;
    // Takes the smaller value so that the limit is only ever lowered: 4096 becomes 1024, while 256
    // stays 256. Against a chain of 1500, keeping one descriptor open for each level would run
    // out.
    lowered.rlim_cur = std::min<rlim_t>(before.rlim_cur, 1024);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    // The lower limit applies to the whole process, so it surrounds the cleanup alone and the old
    // value is restored before the results are checked.
    confirmAndWait();
    ::setrlimit(RLIMIT_NOFILE, &before);

    EXPECT_EQ(model().progress(),
              "Cleanup complete · 1 permanently deleted · 0 moved to Trash · 0 skipped · Rescan to refresh totals");
    EXPECT_FALSE(exists(root + "/project/node_modules"));
    EXPECT_TRUE(model().quickCleanupFailures().empty());
    EXPECT_EQ(model().lastCleanupOutcomes().at(modules).kind, CleanupOutcome::Kind::deleted);
}

TEST_F(ReviewedCleanupOnDisk, ADeletionThatStopsPartWayIsReportedPartlyDeletedNeverKept) {
    stageAll({"project/node_modules", "a.txt"});
    const int64_t modules = nodeAt("project/node_modules");
    const int64_t a = nodeAt("a.txt");
    const std::string reason = "node_modules holds another volume at " + root + "/project/node_modules/m, so that "
                               "part was kept.";
    // The second argument lists the ids to delete for good, and the third stands in for the
    // deletion. It removes part of the folder and returns a reason, while a.txt takes the normal
    // way to the Trash in the same run.
    model().performReviewedCleanup({modules, a}, {modules}, deletionStoppedByAMount(reason));
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000));
    settle();
    EXPECT_EQ(model().progress(),
              "Cleanup complete · 1 partly deleted · 1 moved to Trash · 0 skipped · Rescan to refresh totals");
    EXPECT_EQ(model().quickCleanupFailures().at(modules),
              "Partly deleted: 2 items removed before it stopped. " + reason);
    // The outcome keeps the count and the bare reason apart, whereas the failure text above joins
    // them into one sentence. The equality covers the kind, the 2 and the reason together.
    EXPECT_EQ(model().lastCleanupOutcomes().at(modules), (CleanupOutcome{CleanupOutcome::Kind::partlyDeleted, 2, reason}));
    EXPECT_EQ(model().lastCleanupOutcomes().at(a).kind, CleanupOutcome::Kind::movedToTrash);
    // The folder still exists, so it must not count among the permanently deleted items, although
    // part of its contents is gone.
    EXPECT_EQ(model().lastPermanentlyDeletedCount(), 0);
    EXPECT_TRUE(model().staged().empty());
    EXPECT_FALSE(exists(root + "/project/node_modules/left-pad"));
}

// A run in no particular order with every kind of outcome: what the pages
// and tools read after it (each item's outcome, where each moved item lies
// in the Trash, in the run's order, a name the Trash had to change
// included, and the removed nodes) is exactly what happened.
TEST_F(ReviewedCleanupOnDisk, AMixedRunLeavesEachOutcomeAndEachTrashPlaceAsItHappened) {
    stageAll({"a.txt", "b.txt", "c.txt", "grow.txt", "project/node_modules"});
    const int64_t a = nodeAt("a.txt"), b = nodeAt("b.txt"), c = nodeAt("c.txt"), grow = nodeAt("grow.txt");
    const int64_t modules = nodeAt("project/node_modules");
    // The Trash already holds a "b.txt": the moved one gets another name.
    temp.write("data/Trash/files/b.txt", "an earlier b\n");
    // The record goes with the file so that the Trash holds a complete earlier item, from another
    // path, under the name that the moved file would take.
    temp.write("data/Trash/info/b.txt.trashinfo", "[Trash Info]\nPath=/elsewhere/b.txt\nDeletionDate=2026-01-01T00:00:00\n");
    std::ofstream(root + "/grow.txt", std::ios::app) << "5678\n";
    const std::string reason = "node_modules holds another volume, so that part was kept.";
    // The ids are given out of order on purpose. Of c, modules, a, grow and b, the run moves c, a
    // and b, so the places must come back in exactly that order and not sorted by id.
    model().performReviewedCleanup({c, modules, a, grow, b}, {modules}, deletionStoppedByAMount(reason));
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000));
    settle();
    EXPECT_EQ(model().progress(),
              "Cleanup complete · 1 partly deleted · 3 moved to Trash · 1 skipped · Rescan to refresh totals");

    const StringList places = model().lastTrashedURLs().paths();
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[0], trashFiles() + "c.txt");
    EXPECT_EQ(places[1], trashFiles() + "a.txt");
    // The new name is the Trash's choice, so the test asks only that the place lies in its files
    // folder and isn't the taken name. The contents read below then show that the right file is
    // there and that the earlier one was not overwritten.
    EXPECT_EQ(places[2].rfind(trashFiles(), 0), 0u) << places[2];
    EXPECT_NE(places[2], trashFiles() + "b.txt");
    EXPECT_EQ(readAll(places[2]), "content of b.txt\n");
    EXPECT_EQ(readAll(trashFiles() + "b.txt"), "an earlier b\n");
    for (size_t at = 0; at < places.size(); ++at) {
        EXPECT_EQ(model().lastTrashedURLs()[at], places[at]);
    }

    // The reason's wording is not what is tested here. It is read from the failures and used in
    // the expected outcome, so both lists must carry the same text.
    const std::string kept = model().quickCleanupFailures().at(grow);
    EXPECT_FALSE(kept.empty());
    std::vector<std::pair<int64_t, CleanupOutcome>> expected = {
        {a, {CleanupOutcome::Kind::movedToTrash, 0, {}}},
        {b, {CleanupOutcome::Kind::movedToTrash, 0, {}}},
        {c, {CleanupOutcome::Kind::movedToTrash, 0, {}}},
        {grow, {CleanupOutcome::Kind::kept, 0, kept}},
        {modules, {CleanupOutcome::Kind::partlyDeleted, 2, reason}},
    };
    // The outcomes are listed by ascending id whatever the order of the run, and the ids depend on
    // the scan, so the expected list is sorted before the comparison.
    std::sort(expected.begin(), expected.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    const auto& outcomes = model().lastCleanupOutcomes();
    EXPECT_EQ((std::vector<std::pair<int64_t, CleanupOutcome>>(outcomes.begin(), outcomes.end())), expected);
    for (const auto& [id, outcome] : expected) {
        EXPECT_EQ(outcomes.at(id), outcome) << id;
    }
    // Only whole items count as removed. The kept file and the partly deleted folder are left out,
    // since both are still on disk.
    EXPECT_EQ(model().removedByCleanup(), (NodeIDSet{a, b, c}));
    EXPECT_TRUE(model().wasRemovedByCleanup(b));
    EXPECT_FALSE(model().wasRemovedByCleanup(modules));
}

TEST_F(ReviewedCleanupOnDisk, WithTheSwitchOffDependenciesGoToTheTrash) {
    // The switch is turned off before the staging, so the same folder that other tests delete for
    // good is expected on no permanent list and ends up whole in the Trash.
    model().setDeleteNodeCachesPermanently(false);
    stageAll({"project/node_modules"});
    EXPECT_TRUE(model().permanentCleanupIDs().empty());
    confirmAndWait();
    EXPECT_EQ(platform.alerts.back().message, "Move 1 item to Trash?");
    EXPECT_EQ(model().progress(), "Cleanup complete · 1 moved to Trash · 0 skipped · Rescan to refresh totals");
    EXPECT_TRUE(exists(trashFiles() + "node_modules/left-pad/index.js"));
}

// The Trash moved the item, its check after the move failed and the item
// could not be put back: the run counts it as moved, never as kept, and its
// note says where it lies.
TEST_F(ReviewedCleanupOnDisk, AnItemLeftInTheTrashCountsAsMovedWithItsPlace) {
    stageAll({"a.txt", "b.txt"});
    const int64_t a = nodeAt("a.txt");
    std::string message;
    model().performReviewedCleanup(
        NodeIDList{a, nodeAt("b.txt")}, {}, {},
        [&](const std::string& path, const diskcore::FileIdentity& identity) {
            // The file is really moved before the error is thrown, so when the run sees the
            // failure the item is already in the Trash.
            std::string moved = trash->moveToTrash(path, identity);
            if (path == root + "/a.txt") {
                message = FreedesktopTrash::leftInTrashMessage(moved);
                // The error carries the domain and code of the Trash along with the message. Other
                // failures of a move mean that the item was kept; this one has to be told apart
                // because the item is no longer at its old place.
                throw diskcore::EngineError(std::string(FreedesktopTrash::kDomain),
                                            FreedesktopTrash::kLeftInTrashCode, message);
            }
            return std::optional<std::string>(moved);
        });
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000));
    settle();
    EXPECT_EQ(model().progress(),
              "Cleanup complete · 2 moved to Trash · 0 skipped · Rescan to refresh totals");
    // An entry among the failures doesn't mean that the item was kept: this one counts as moved,
    // and the entry is its note.
    ASSERT_EQ(model().quickCleanupFailures().count(a), 1u);
    EXPECT_EQ(model().quickCleanupFailures().at(a), message);
    EXPECT_EQ(message,
              "The item changed while it was moved to the Trash and its name was taken before it "
              "could be "
              "put back, so it was left in the Trash at " +
                  trashFiles() + "a.txt.");
}

TEST_F(ReviewedCleanupOnDisk, AFileOnThePermanentListIsKeptNotTrashed) {
    stageAll({"a.txt"});
    const int64_t a = nodeAt("a.txt");
    // The file is named both as an item and as one to delete for good. Being on the permanent list
    // gives it no fallback: it is refused with a reason and not sent to the Trash instead.
    model().performReviewedCleanup({a}, {a});
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000));
    settle();
    EXPECT_TRUE(exists(root + "/a.txt"));
    EXPECT_EQ(model().quickCleanupFailures().at(a),
              "Permanent deletion is limited to verified Node dependencies and package caches. Item kept.");
    EXPECT_EQ(model().progress(), "Cleanup complete · 0 moved to Trash · 1 skipped · Rescan to refresh totals");
}

}  // namespace
}  // namespace zizarer::test

namespace zizarer::test {
namespace {

// Keep the newest copy, stage the other, then change the kept copy before
// the cleanup: the staged copy stays on disk, leaves the list, and carries
// the survivor check's sentence.
TEST_F(ReviewedCleanupOnDisk, AKeptDuplicateChangedAfterStagingKeepsTheStagedCopy) {
    // Each turn writes both copies anew and scans again, because the turn before removed them. The
    // first deletes the surviving copy and the second edits it, two ways in which the staged copy
    // becomes the last one of its content.
    for (const bool deleteKept : {true, false}) {
        SCOPED_TRACE(deleteKept ? "kept copy deleted" : "kept copy edited");
        const std::string older = root + "/dups/older.bin", newer = root + "/dups/newer.bin";
        temp.write("disk/dups/older.bin", std::string(6000, 'd'));
        temp.write("disk/dups/newer.bin", std::string(6000, 'd'));
        // The entries are access and modification time, both 1,000,000 seconds after the epoch, in
        // January 1970. The other file keeps the time at which it was just written, so which copy
        // is the newest can't depend on how fast the two were created.
        struct timespec times[2] = {{1'000'000, 0}, {1'000'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, older.c_str(), times, 0), 0);
        model().start(root, std::nullopt, false, false, false);
        ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && !model().busy(); }));
        settle();

        model().feature<DuplicateReviewModel>().findDuplicates();
        ASSERT_TRUE(waitUntil([&] { return !model().feature<DuplicateReviewModel>().groups().loading; }));
        ASSERT_FALSE(model().feature<DuplicateReviewModel>().groups().error) << *model().feature<DuplicateReviewModel>().groups().error;
        const auto removals =
            diskcore::DuplicateRetention::removals(model().feature<DuplicateReviewModel>().groups().value, *model().scan(), true);
        // Confirms the starting point: with the newest copy kept, the older one is the only file
        // proposed for removal.
        ASSERT_EQ(removals, (std::vector<int64_t>{nodeAt("dups/older.bin")}));
        model().feature<DuplicateReviewModel>().stageDuplicateCopies(removals);
        ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 30000));
        settle();
        ASSERT_EQ(model().staged(), (NodeIDSet{removals[0]}));

        if (deleteKept) {
            ASSERT_EQ(::unlink(newer.c_str()), 0);
        } else {
            std::ofstream(newer, std::ios::app) << "edited";
        }
        confirmAndWait();
        EXPECT_TRUE(exists(older)) << "the last copy is never removed";
        EXPECT_TRUE(model().staged().empty());
        const auto& failures = model().quickCleanupFailures();
        ASSERT_EQ(failures.count(removals[0]), 1u);
        // The reason must give the path of the surviving copy, since that is the file that
        // changed; the staged one is as it was.
        EXPECT_NE(failures.at(removals[0]).find(newer), std::string::npos) << failures.at(removals[0]);
        ::unlink(older.c_str());
        ::unlink(newer.c_str());
    }
}

// The reviews published before a cleanup lose what it removed: a project's
// removed artefact (with its bytes), a project left without artefacts, an
// App Data record of a removed item.
TEST_F(ReviewedCleanupOnDisk, ReviewsLeaveOutWhatTheCleanupRemoved) {
    const int64_t project = nodeAt("project"), modules = nodeAt("project/node_modules"), swap = nodeAt("swap");
    const int64_t grow = nodeAt("grow.txt"), a = nodeAt("a.txt"), b = nodeAt("b.txt");
    auto artifact = [](int64_t id, DeveloperCategory category, int64_t bytes, int64_t owner) {
        ProjectPurgeArtifact made;
        made.finding.id = id;
        made.finding.category = category;
        made.finding.allocatedBytes = bytes;
        made.finding.projectID = owner;
        return made;
    };
    // Builds the project's totals from its artefacts, so they agree before the cleanup. With
    // artefacts of 100 and 5 bytes the project starts at 105 and has one entry for each of the two
    // categories.
    auto record = [](int64_t id, std::vector<ProjectPurgeArtifact> artifacts) {
        ProjectPurgeRecord made;
        made.project.id = id;
        for (const auto& one : artifacts) {
            made.project.allocatedBytes += one.allocatedBytes();
            made.project.categoryBytes[one.finding.category] += one.allocatedBytes();
            made.project.findingIDs.push_back(one.id());
        }
        // The move comes last because the loop above still reads the list.
        made.artifacts = std::move(artifacts);
        return made;
    };
    auto& projects = model().feature<ProjectReviewModel>();
    // One project has an artefact that is removed and one that stays; the other has only a.txt,
    // which is removed. The two together cover both a shrinking record and one that has to
    // disappear.
    projects.setRecords({record(project, {artifact(modules, DeveloperCategory::nodeModules, 100, project),
                                          artifact(grow, DeveloperCategory::temporary, 5, project)}),
                         record(swap, {artifact(a, DeveloperCategory::temporary, 7, swap)})});
    AppDataReviewState apps;
    AppLeftoverReviewResult leftovers;
    for (int64_t id : {a, b}) {
        AppLeftoverRecord leftover;
        leftover.id = id;
        leftover.path = model().scan()->path(id);
        leftovers.records.push_back(leftover);
    }
    apps.succeed(leftovers);
    model().feature<AppDataReviewModel>().setReview(apps);

    stageAll({"project/node_modules", "a.txt"});
    confirmAndWait();
    ASSERT_EQ(model().removedByCleanup(), (NodeIDSet{a, modules}));

    const auto& records = projects.records();
    ASSERT_EQ(records.size(), 1u) << "the other project had only the removed file";
    EXPECT_EQ(records[0].id(), project);
    ASSERT_EQ(records[0].artifacts.size(), 1u);
    EXPECT_EQ(records[0].artifacts[0].id(), grow);
    // From 105 bytes the removed 100 are taken away, which leaves the 5 of the remaining artefact.
    // The category of the removed one has to vanish altogether, not stay behind with zero bytes.
    EXPECT_EQ(records[0].project.allocatedBytes, 5);
    EXPECT_EQ(records[0].project.findingIDs, std::vector<int64_t>{grow});
    EXPECT_EQ(records[0].project.categoryBytes.count(DeveloperCategory::nodeModules), 0u);
    EXPECT_EQ(projects.publication().stageableIDs, std::set<int64_t>{grow});
    const auto& review = model().feature<AppDataReviewModel>().review();
    ASSERT_TRUE(review.value);
    ASSERT_EQ(review.value->records.size(), 1u);
    EXPECT_EQ(review.value->records[0].id, b);
}

// Disk images: one in Downloads with a copy elsewhere, and another. The views
// derived from the scan are read before and after the first moves to the
// Trash, with no rescan between.
class ReviewedCleanupOfAnImage : public ReviewedCleanupOnDisk {
protected:
    // The two ubuntu images have equal content of 3 MiB each and form a duplicate pair;
    // debian.iso, with 2 MiB, has no twin. All three are above the 1 MB that the search below asks
    // for. The standard duplicate search is also put in place here, before SetUp first uses the
    // model.
    void writeMore() override {
        temp.write("disk/Downloads/ubuntu.iso", std::string(3 << 20, 'u'));
        temp.write("disk/images/ubuntu-copy.iso", std::string(3 << 20, 'u'));
        temp.write("disk/images/debian.iso", std::string(2 << 20, 'd'));
        services.engines.edit(DuplicateSearchEngine{}).find = DuplicateSearchEngine::standard().find;
    }
    std::string nameOf(int64_t id) { return std::string(model().scan()->nodes[static_cast<size_t>(id)].name); }
    // The rows of "Worth reviewing", each with the name of its file.
    std::string worthReviewing() {
        // The rows keep the order in which the candidates are given, so the expected texts check
        // the ranking as well as the membership.
        std::string rows;
        for (const DeveloperFinding* finding :
             DeveloperPageTexts::cleanupCandidates(model().developerReport().report().get())) {
            rows += DeveloperPageTexts::candidateName(*model().scan(), *finding) + " (" + finding->tool + "); ";
        }
        return rows;
    }
    // Hands the removed ids to the search along with the scan, since without a rescan the scan
    // still contains those files. The names are sorted, so the order of the hits plays no part. An
    // empty result gives an empty text.
    std::string found(FilenameSearchModel& search, const QString& query) {
        search.update(model().scan(), model().filenameSearchIdentity(), query, 0, model().removedByCleanup());
        EXPECT_TRUE(waitUntil([&] { return !search.busy(); }, 30000));
        EXPECT_FALSE(search.error()) << search.error()->toStdString();
        std::vector<std::string> names;
        for (const auto& hit : search.hits()) {
            names.push_back(nameOf(hit.id));
        }
        std::sort(names.begin(), names.end());
        std::string text;
        for (const auto& name : names) {
            text += name + "; ";
        }
        return text;
    }
    std::string duplicates() {
        std::string text;
        for (const auto& group : model().feature<DuplicateReviewModel>().groups().value) {
            for (int64_t id : group.nodeIDs()) {
                text += nameOf(id) + " ";
            }
            text += "(" + std::to_string(group.wastedBytes()) + " wasted); ";
        }
        return text;
    }
    // Gives 0 when there is no installers group, so a group that vanished can be compared like one
    // without bytes.
    int64_t installerBytes() {
        for (const auto& group : model().developerReport().groups()) {
            if (group.category == DeveloperCategory::installers) {
                return group.allocatedBytes;
            }
        }
        return 0;
    }
};

TEST_F(ReviewedCleanupOfAnImage, EveryViewLeavesOutWhatTheCleanupRemoved) {
    const int64_t image = nodeAt("Downloads/ubuntu.iso");
    // Read before the cleanup because every total below is expected to drop by exactly this
    // number. It is the allocated size, not the length of the file, as that is what the totals add
    // up.
    const int64_t imageBytes = model().scan()->nodes[static_cast<size_t>(image)].allocatedBytes;
    const int64_t copyBytes = model().scan()->nodes[static_cast<size_t>(nodeAt("images/ubuntu-copy.iso"))].allocatedBytes;
    FilenameSearchModel search(std::make_unique<SeekfoldEngine>(std::string(QUARRYD_PATH)));
    auto& review = model().feature<DuplicateReviewModel>();
    review.findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return review.searched() && !review.groups().loading; }, 30000));

    EXPECT_EQ(worthReviewing(), "ubuntu.iso (ISO image); ubuntu-copy.iso (ISO image); debian.iso (ISO image); "
                                "target (Build tool); ");
    EXPECT_EQ(found(search, "ext:iso size:>1mb"), "debian.iso; ubuntu-copy.iso; ubuntu.iso; ");
    // With two equal copies one is surplus, so the waste is the size of a single copy and not of
    // both.
    EXPECT_EQ(duplicates(), "ubuntu.iso ubuntu-copy.iso (" + std::to_string(copyBytes) + " wasted); ");
    const int64_t installersBefore = installerBytes();
    auto ranks = [&](int64_t id) {
        const auto& ranked = model().ranked();
        return std::any_of(ranked.begin(), ranked.end(), [&](const auto& node) { return node.id == id; });
    };
    model().setMode(MapMode::top);
    ASSERT_TRUE(waitUntil([&] { return ranks(image); })) << "the largest files list the image";
    // Gives no value while the histogram is loading or absent. A missing value equals no number,
    // so the waits that compare it with a total go on until a finished histogram is there.
    auto agedBytes = [&]() -> std::optional<int64_t> {
        const auto& histogram = model().feature<FileAgeModel>().histogram();
        if (histogram.loading || !histogram.value) {
            return std::nullopt;
        }
        return histogram.value->totalBytes;
    };
    model().setMode(MapMode::age);
    ASSERT_TRUE(waitUntil([&] { return agedBytes().has_value(); }));
    // The total is kept before the cleanup and the mode is switched back, so that the age view has
    // to be asked for again afterwards.
    const int64_t agedBefore = *agedBytes();
    model().setMode(MapMode::top);

    stageAll({"Downloads/ubuntu.iso"});
    confirmAndWait();
    ASSERT_FALSE(exists(root + "/Downloads/ubuntu.iso"));
    ASSERT_TRUE(exists(trashFiles() + "ubuntu.iso"));
    EXPECT_EQ(model().removedByCleanup(), NodeIDSet{image});

    EXPECT_EQ(worthReviewing(), "ubuntu-copy.iso (ISO image); debian.iso (ISO image); target (Build tool); ");
    EXPECT_FALSE(model().developerReport().findingsByID().count(image));
    EXPECT_EQ(installerBytes(), installersBefore - imageBytes);
    EXPECT_EQ(found(search, "ext:iso size:>1mb"), "debian.iso; ubuntu-copy.iso; ");
    EXPECT_EQ(found(search, "ubuntu"), "ubuntu-copy.iso; ");
    EXPECT_EQ(duplicates(), "") << "one copy is left: no duplicate";
    // Asks for both facts at once: a list that is empty because it is just being rebuilt doesn't
    // contain the image either, and would pass if only its absence were checked.
    EXPECT_TRUE(waitUntil([&] { return !ranks(image) && ranks(nodeAt("images/ubuntu-copy.iso")); }))
        << "the largest files are listed again without it";
    model().setMode(MapMode::age);
    EXPECT_TRUE(waitUntil([&] { return agedBytes() == agedBefore - imageBytes; })) << "the age map counts it no more";
    model().setMode(MapMode::top);
    for (const auto& node : model().quickWinNodes()) {
        EXPECT_NE(node.id, image);
    }
    for (int64_t id : model().rootLeaders()) {
        EXPECT_NE(id, image);
    }

    // Another scan starts from what is on disk.
    model().start(root, std::nullopt, false, false, false);
    ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && !model().busy(); }));
    settle();
    // The set of removed ids belongs to one scan. The new one no longer contains the file, so
    // nothing has to be filtered, and the rows must equal those shown before the rescan.
    EXPECT_TRUE(model().removedByCleanup().empty());
    EXPECT_EQ(worthReviewing(), "ubuntu-copy.iso (ISO image); debian.iso (ISO image); target (Build tool); ");
}

}  // namespace
}  // namespace zizarer::test
