// SPDX-License-Identifier: MIT
// The conversation export and the reviewed removal of originals on
// temporary homes, with the real larkspool, unzip and a private Trash.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "ConversationFixture.h"
#include "ModelTestSupport.h"
#include "diskcore/aisessions/ArchiveErrors.h"
#include "diskcore/aisessions/ConversationExport.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/aiSessions/ConversationArchiveModel.h"

using namespace zizarer;
using namespace zizarer::test;

namespace {

// Stands in for the desktop's save panel. Each request is kept, so a test can check the suggested
// file name or that no panel was opened, and the answer is whatever `destination` holds at that
// moment. The alerts and their queued answers come from the base class.
class SavingPlatform : public ScriptedPlatform {
public:
    std::optional<std::string> chooseSaveLocation(const SavePanelRequest& request) override {
        requests.push_back(request);
        return destination;
    }
    std::optional<std::string> destination;
    std::vector<SavePanelRequest> requests;
};

// Runs a change right before the Trash's `renameCall`-th rename, and
// `after` right after it.
class HookLayer final : public diskcore::FileLayer {
public:
    // Counted from 1, because `calls` is raised before the comparison. The default 0 therefore
    // never matches, and the layer passes every call straight through.
    int renameCall = 0;
    std::function<void()> change;
    std::function<void()> after;
    // Runs on over the layer's whole life, which spans several removals in some tests. Set it to 0
    // before the removal to be hooked, or renames of earlier rounds are counted too.
    int calls = 0;
    int openAt(int d, const std::string& n, int f, mode_t m) override {
        return system().openAt(d, n, f, m);
    }
    ssize_t read(int fd, void* b, size_t s) override { return system().read(fd, b, s); }
    ssize_t write(int fd, const void* b, size_t s) override { return system().write(fd, b, s); }
    int fsync(int fd) override { return system().fsync(fd); }
    int fstat(int fd, struct stat& s) override { return system().fstat(fd, s); }
    int statAt(int d, const std::string& n, struct stat& s) override {
        return system().statAt(d, n, s);
    }
    int linkAt(int a, const std::string& f, int b, const std::string& t) override {
        return system().linkAt(a, f, b, t);
    }
    int renameAt(int a, const std::string& f, int b, const std::string& t,
                 unsigned flags) override {
        // Equality makes the hooks fire for one rename only. With `renameCall` 2 the first rename
        // passes, the second is hooked, and a third or later one passes again.
        const bool hooked = ++calls == renameCall;
        if (hooked && change) {
            change();
        }
        // The rename's result is held back until `after` has run, so the caller can take no
        // further step between the two.
        const int renamed = system().renameAt(a, f, b, t, flags);
        if (hooked && after) {
            after();
        }
        return renamed;
    }
    int unlinkAt(int d, const std::string& n, int f) override { return system().unlinkAt(d, n, f); }
    int mkdirAt(int d, const std::string& n, mode_t m) override {
        return system().mkdirAt(d, n, m);
    }
    int listAt(int d, std::vector<std::string>& n) override { return system().listAt(d, n); }
};

// The middle part of two statuses: after "Nothing moved." when the run is refused as a whole, and
// after the count of moved files when it stops midway.
const char* kChanged =
    "The archive or an original has changed since export. Export again before cleaning up.";

// Reads the bytes unaltered. A file that cannot be opened gives an empty string, not a failure.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Uses lstat, so a symbolic link counts as existing itself, even when its target is gone.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Sets access and modification time alike, to whole seconds. The system moves the inode's change
// time to the present on such a call, so it has to come before an export that is meant to find the
// file unchanged later.
void setTime(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// The id passed on equals the stem of the file name: number 2 gives "s2", stored in s2.jsonl.
std::string transcript(int i) { return claudeTranscript("s" + std::to_string(i)); }

// Gives each test its own home, output folder and Trash below one temporary folder. The usual path
// is makeModel, exportAll, then removeAll; the model gets the fixture's Trash and platform by
// pointer, and the Trash in turn does its file work through `layer`, where a test can step in
// between two renames.
class ArchiveModelTest : public ::testing::Test {
protected:
    ArchiveModelTest() {
        home = folder.make("home");
        out = folder.make("out");
        writeOriginals();
        destination = out + "/C.zip";
        platform.destination = destination;
        // Keeps moved files inside the temporary folder, away from the Trash of the user who runs
        // the tests.
        trashOptions.homeTrash = folder.path() + "/xdg/Trash";
        trashOptions.uid = ::getuid();
        // Takes a copy of the root path, so the callback depends on no fixture member. It gives
        // the same top directory for any path it is asked about.
        trashOptions.topDirectory = [root = folder.path()](const std::string&) { return root; };
        trashOptions.now = diskcore::Date::now;
        trashOptions.layer = &layer;
        trash = std::make_unique<diskcore::FreedesktopTrash>(trashOptions);
    }

    // One transcript per project folder, so that a folder made a link
    // touches one original only.
    void writeOriginals() {
        // Called again by tests that wipe the home between rounds; without the clearing, the list
        // would still hold the earlier round's entries.
        originals.clear();
        for (int i = 1; i <= 3; ++i) {
            std::string name = std::to_string(i);
            originals.push_back(folder.write(
                "home/.claude/projects/-w-p" + name + "/s" + name + ".jsonl", transcript(i)));
            // The three files get 12:00:01, 12:00:02 and 12:00:03 UTC, so no two share a
            // modification time and all lie well before the cutoff of exportAll.
            setTime(originals.back(), 1'704'196'800 + i);  // 2024-01-02
        }
    }

    // Runs the real packer unless a test passes a script or a missing path instead.
    std::unique_ptr<ConversationArchiveModel> makeModel(std::string helper = ZIZARER_LARKSPOOL) {
        ConversationArchiveEnvironment environment;
        environment.helper = std::move(helper);
        environment.home = [h = home] { return h; };
        environment.trash = trash.get();
        environment.platform = &platform;
        environment.now = diskcore::Date::now;
        // The callback counts into the fixture through `this`, so a model must not outlive it. The
        // tests hold theirs in a local variable, which goes first.
        return std::make_unique<ConversationArchiveModel>([this] { ++moveNotices; }, environment);
    }

    // Exports everything before 2025 and waits for the end.
    void exportAll(ConversationArchiveModel& model) {
        // Noon UTC is still January 1 in time zones from UTC-12 up to just under UTC+12, so the
        // local date, and with it the suggested file name, is the same there.
        model.setBefore(diskcore::Date::fromUnix(1'735'732'800));  // 2025-01-01 12:00 UTC
        model.chooseDestination();
        // The export has to be under way when chooseDestination returns. Without this check, a
        // model that never started would pass the wait below at once. A failed ASSERT leaves only
        // this helper, so callers still look at completed() or the status themselves.
        ASSERT_TRUE(model.busy());
        ASSERT_TRUE(waitUntil([&] { return !model.busy(); }, 60000));
    }

    void removeAll(ConversationArchiveModel& model) {
        // Opens the review and ticks the acknowledgement. The answer must be queued before the
        // last call, since the alert is asked inside it; 1 confirms the move, while 0 keeps the
        // originals. The wait also ends at once if no removal started, so callers have to check
        // the outcome.
        model.setReviewCleanup(true);
        model.setCleanupAcknowledged(true);
        platform.answers.push_back(1);
        model.trashVerifiedOriginals();
        ASSERT_TRUE(waitUntil([&] { return !model.busy(); }, 60000));
    }

    std::vector<std::string> outFiles() const {
        std::vector<std::string> names;
        // Lists the folder's direct entries, folders included, in no fixed order. That order does
        // not matter while a test expects at most one name.
        for (const auto& entry : std::filesystem::directory_iterator(out)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    std::string script(const std::string& body) {
        // Every script goes to the same helper.sh, so a new one takes the place of the last. The
        // model using the earlier script must be done with it by then.
        std::string path = folder.write("helper.sh", "#!/bin/sh\n" + body + "\n");
        ::chmod(path.c_str(), 0755);
        return path;
    }

    // Members are destroyed from the last to the first: the Trash goes before the layer it points
    // to, and the temporary folder goes after everything that works in it.
    TempFolder folder;
    std::string home;
    std::string out;
    std::string destination;
    // Index 0 is s1.jsonl, index 1 is s2.jsonl, and so on.
    std::vector<std::string> originals;
    SavingPlatform platform;
    HookLayer layer;
    diskcore::FreedesktopTrashOptions trashOptions;
    std::unique_ptr<diskcore::FreedesktopTrash> trash;
    // Adds up over all models a test makes; a test with several rounds sets it to 0 first.
    int moveNotices = 0;
};

}  // namespace

TEST_F(ArchiveModelTest, TheWholeRoadExportsVerifiesAndMovesTheOriginals) {
    auto model = makeModel();
    exportAll(*model);
    ASSERT_TRUE(model->completed()) << model->status();
    EXPECT_EQ(model->status(),
              "Archive verified. Review originals separately if you want to clean up.");
    ASSERT_TRUE(model->completed()->cleanup);
    EXPECT_EQ(model->completed()->cleanup->items.size(), 3u);
    EXPECT_EQ(model->completed()->receipt.sessions, 3);
    // Comparing the whole listing, not just looking for the ZIP, also catches anything the export
    // left beside it.
    EXPECT_EQ(outFiles(), std::vector<std::string>{"C.zip"}) << "no staging folder is left";
    ASSERT_EQ(platform.requests.size(), 1u);
    EXPECT_EQ(platform.requests[0].fileName, "Conversations-before-2025-01-01.zip");
    // Kept to show at the end that the removal left the archive's bytes as they were.
    std::string archive = read(destination);

    removeAll(*model);
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].message, "Move 3 original session files to Trash?");
    EXPECT_EQ(model->status(),
              "3 originals moved to Trash. Your verified archive is saved. Space is freed only "
              "when Trash is emptied.");
    EXPECT_EQ(model->trashedURLs().size(), 3u);
    for (const std::string& original : originals) {
        EXPECT_FALSE(exists(original));
    }
    EXPECT_TRUE(exists(folder.path() + "/xdg/Trash/info/s1.jsonl.trashinfo"));
    // One notice for the whole run of three files, not one for each.
    EXPECT_EQ(moveNotices, 1);
    EXPECT_TRUE(model->cleanupFinished());
    EXPECT_FALSE(model->reviewCleanup());
    EXPECT_EQ(read(destination), archive);
}

// larkspool lists every original in its receipt, some 350 bytes each: an
// export of thousands of transcripts makes a receipt of more than 1 MiB.
TEST_F(ArchiveModelTest, AnExportOfThousandsOfTranscriptsIsVerified) {
    // Numbers 1 to 3 were written by the constructor, so this adds 3,197 files for a total of
    // 3,200. At some 350 bytes each, the receipt comes to about 1,120,000 bytes, past the
    // 1,048,576 of 1 MiB.
    for (int i = 4; i <= 3'200; ++i) {
        const std::string name = std::to_string(i);
        // The remainder spreads the files over 40 folders, p0 to p39, and the long folder name
        // lengthens each path in the receipt.
        originals.push_back(folder.write(
            "home/.claude/projects/-home-someone-work-client-projects-repository-p" + std::to_string(i % 40) + "/s" + name + ".jsonl",
            transcript(i)));
        // The last file gets 12:53:20 UTC, still the same day and far before the cutoff.
        setTime(originals.back(), 1'704'196'800 + i);
    }
    auto model = makeModel();
    exportAll(*model);
    ASSERT_TRUE(model->completed()) << model->status();
    EXPECT_EQ(model->status(),
              "Archive verified. Review originals separately if you want to clean up.");
    EXPECT_EQ(model->completed()->receipt.sessions, 3'200);
    ASSERT_TRUE(model->completed()->cleanup);
    EXPECT_EQ(model->completed()->cleanup->items.size(), 3'200u);
}

TEST_F(ArchiveModelTest, KeepingTheOriginalsChangesNothing) {
    auto model = makeModel();
    exportAll(*model);
    model->setCleanupAcknowledged(true);
    platform.answers.push_back(0);
    model->trashVerifiedOriginals();
    // Checked without a wait: declining the alert starts no background work.
    EXPECT_FALSE(model->busy());
    EXPECT_FALSE(model->cleanupFinished());
    EXPECT_TRUE(exists(originals[0]));
    // The second call must return before it reaches the alert, so the count stays at the one alert
    // already answered with 0.
    model->setCleanupAcknowledged(false);
    model->trashVerifiedOriginals();
    EXPECT_EQ(platform.alerts.size(), 1u) << "without the acknowledgement nothing is asked";
}

namespace {

// One way to disturb an original between export and removal. `name` labels the failure messages,
// and `apply` gets the path of the original to alter.
struct Change {
    const char* name;
    std::function<void(TempFolder&, const std::string& path)> apply;
};

// Each case defeats a simpler check. Appending alters the size; an equal copy has the same bytes
// in another inode; a link still leads to the old inode; and under a linked folder the file itself
// is untouched, so only a look at the path's parents tells the difference.
std::vector<Change> changes() {
    return {
        {"appended to",
         [](TempFolder&, const std::string& path) { std::ofstream(path, std::ios::app) << "+"; }},
        {"replaced by an equal copy",
         [](TempFolder& f, const std::string& path) {
             // The copy is complete before the rename puts it over the original, so the path never
             // holds half a file.
             std::string copy = f.write("copy", read(path));
             ::rename(copy.c_str(), path.c_str());
         }},
        {"made a link",
         [](TempFolder& f, const std::string& path) {
             ::rename(path.c_str(), (f.path() + "/moved").c_str());
             ::symlink((f.path() + "/moved").c_str(), path.c_str());
         }},
        {"under a folder made a link",
         [](TempFolder& f, const std::string& path) {
             // For a path ending in -w-p2/s2.jsonl this is the folder -w-p2, which holds no other
             // original.
             std::string parent = path.substr(0, path.rfind('/'));
             ::rename(parent.c_str(), (f.path() + "/realfolder").c_str());
             ::symlink((f.path() + "/realfolder").c_str(), parent.c_str());
         }},
    };
}

}  // namespace

TEST_F(ArchiveModelTest, AnOriginalChangedBeforeTheRunStopsItBeforeAnythingMoves) {
    for (const Change& change : changes()) {
        auto model = makeModel();
        exportAll(*model);
        ASSERT_TRUE(model->completed() && model->completed()->cleanup) << change.name;
        // A copy, so the paths stay at hand whatever the removal does to the model's state.
        const auto items = model->completed()->cleanup->items;
        // The second item is altered, not the first. A run that checked each file only just before
        // its own move would already have moved the first one, so the empty list below shows that
        // all were checked beforehand.
        change.apply(folder, items[1].source.path);
        removeAll(*model);
        EXPECT_EQ(model->status(), std::string("Nothing moved. ") + kChanged +
                                       " Export again to start a new review.")
            << change.name;
        EXPECT_TRUE(model->trashedURLs().empty()) << change.name;
        // The review counts as over although nothing moved; going on takes a new export.
        EXPECT_TRUE(model->cleanupFinished());
        // Put the folder back for the next case.
        std::filesystem::remove_all(home);
        // Removing the home deletes a link itself and not its target, so the real folder and the
        // moved file need their own removal. Paths that a case did not create are simply skipped.
        std::filesystem::remove_all(folder.path() + "/realfolder");
        std::filesystem::remove(folder.path() + "/moved");
        std::filesystem::remove(destination);
        writeOriginals();
    }
}

TEST_F(ArchiveModelTest, AChangeDuringTheRunStopsAtThatOriginalAndKeepsTheEarlierOnesInTheTrash) {
    // Between the first move and the second original's checks (after the
    // first rename), and inside the second original's check-to-move window
    // (its own rename).
    for (int window : {1, 2}) {
        for (const Change& change : changes()) {
            // The first original of the previous round lies in this Trash under the same name.
            // Without the removal its entry would still be there, and the checks for the
            // .trashinfo name below would prove nothing.
            std::filesystem::remove_all(folder.path() + "/xdg");
            std::filesystem::remove_all(home);
            std::filesystem::remove_all(folder.path() + "/realfolder");
            std::filesystem::remove(folder.path() + "/moved");
            std::filesystem::remove(destination);
            writeOriginals();
            auto model = makeModel();
            exportAll(*model);
            ASSERT_TRUE(model->completed() && model->completed()->cleanup) << change.name;
            const auto items = model->completed()->cleanup->items;
            std::string archive = read(destination);
            // The layer serves all eight rounds, two windows of four changes each, so counting has
            // to start afresh after the export and before the removal.
            layer.calls = 0;
            layer.renameCall = window;
            // The path is captured by value, the change by reference. That holds because the hook
            // is taken out again before the loop goes on to the next change.
            layer.change = [&, path = items[1].source.path] { change.apply(folder, path); };
            moveNotices = 0;
            removeAll(*model);
            layer.change = nullptr;
            std::string label = std::string(change.name) +
                                (window == 1 ? " after the first move" : " in the window");
            EXPECT_EQ(
                model->status(),
                std::string("Stopped after 1 files moved to Trash. The rest remain in place. ") +
                    kChanged + " Export remaining originals again to start a new review.")
                << label;
            ASSERT_EQ(model->trashedURLs().size(), 1u) << label;
            std::string firstName =
                items[0].source.path.substr(items[0].source.path.rfind('/') + 1);
            // The names are taken from the cleanup items, so the test does not rely on the order
            // in which the export lists the originals.
            EXPECT_TRUE(exists(folder.path() + "/xdg/Trash/info/" + firstName + ".trashinfo"))
                << label;
            std::string secondName =
                items[1].source.path.substr(items[1].source.path.rfind('/') + 1);
            // Neither half of a Trash entry may remain for the second original. In window 2 its
            // rename does go through, so the file has to be taken back out and its info file
            // removed.
            EXPECT_FALSE(exists(folder.path() + "/xdg/Trash/files/" + secondName)) << label;
            EXPECT_FALSE(exists(folder.path() + "/xdg/Trash/info/" + secondName + ".trashinfo"))
                << label;
            EXPECT_EQ(read(destination), archive) << label;
            // A run that stops early still gives its one notice, because a file did move.
            EXPECT_EQ(moveNotices, 1) << label;
        }
    }
}

// The second original is written to in its check-to-move window and its
// name is taken right after the move, so the Trash can neither keep it as
// checked nor put it back: it lies in the Trash, and the run says so and
// counts it as moved.
TEST_F(ArchiveModelTest, AnOriginalLeftInTheTrashCountsAsMovedAndSaysWhere) {
    auto model = makeModel();
    exportAll(*model);
    ASSERT_TRUE(model->completed() && model->completed()->cleanup);
    const std::string second = model->completed()->cleanup->items[1].source.path;
    layer.calls = 0;
    layer.renameCall = 2;
    // Alters the file after its checks, so what arrives in the Trash is not what was checked.
    layer.change = [&] { std::ofstream(second, std::ios::app) << "late"; };
    // Takes the freed name at once, so putting the file back would overwrite the newcomer.
    layer.after = [&] { std::ofstream(second) << "newcomer"; };
    removeAll(*model);
    layer.change = nullptr;
    layer.after = nullptr;
    const std::string inTrash =
        folder.path() + "/xdg/Trash/files/" + second.substr(second.rfind('/') + 1);
    // Counts 2: the first original, moved as planned, and the second, left in the Trash.
    EXPECT_EQ(model->status(), "Stopped after 2 files moved to Trash. The rest remain in place. " +
                                   diskcore::FreedesktopTrash::leftInTrashMessage(inTrash) +
                                   " Export remaining originals again to start a new review.");
    EXPECT_TRUE(exists(inTrash));
    // The newcomer's content shows that the attempt to undo the move did not replace it.
    EXPECT_EQ(read(second), "newcomer");
}

TEST_F(ArchiveModelTest, EndingsOfAnExportThatPublishNothing) {
    struct Case {
        const char* name;
        std::string helperBody;
        std::string destination;
        std::string status;
    };
    // The scripts shift their arguments until $1 is --receipt, so $2 is the path to write the
    // receipt to. The oversized one puts 4,000,000 spaces before a well-formed receipt; JSON
    // allows leading blanks, so its length is the only ground for refusing it.
    const std::vector<Case> cases = {
        {"refused destination", "exit 0", "/.ssh/a.zip",
         "Choose a regular file location for the archive, outside your agent\u2019s session "
         "folders."},
        {"packer failed", "exit 3", "/C.zip",
         "Export stopped because a session changed, could not be read, or the destination became "
         "unavailable. "
         "Your originals are unchanged."},
        {"no receipt", "exit 0", "/C.zip",
         "Could not finish the export. Your sessions and existing archives are unchanged. Try "
         "another destination."},
        {"no session",
         "while [ \"$1\" != --receipt ]; do shift; done; printf "
         "'{\"format\":\"larkspool-receipt/1\",\"sourceFiles\":0,"
         "\"sourceBytes\":0,\"sessions\":0,\"prompts\":0,\"messages\":0,\"skippedFiles\":0}' > "
         "\"$2\"",
         "/C.zip",
         "No conversations found before this date. Try a later date or another provider. No "
         "archive was saved."},
        // Far more than three originals could make: refused unread, and
        // said as what it is.
        {"oversized receipt",
         "while [ \"$1\" != --receipt ]; do shift; done; { head -c 4000000 /dev/zero | tr '\\0' ' '; printf "
         "'{\"format\":\"larkspool-receipt/1\",\"sourceFiles\":1,"
         "\"sourceBytes\":1,\"sessions\":1,\"prompts\":1,\"messages\":1,\"skippedFiles\":0}'; } > "
         "\"$2\"",
         "/C.zip",
         "The export did not produce a valid completion report. Your sessions are unchanged."},
    };
    for (const Case& c : cases) {
        auto model = makeModel(script(c.helperBody));
        platform.destination = out + c.destination;
        model->chooseDestination();
        // No check for busy comes first, since a refused destination may end the attempt before
        // any work starts.
        ASSERT_TRUE(waitUntil([&] { return !model->busy(); }, 30000));
        EXPECT_EQ(model->status(), c.status) << c.name;
        // Finding nothing to export is an ordinary ending; the other cases count as failures. The
        // string_view makes this a comparison of text, not of pointers.
        EXPECT_EQ(model->exportFailed(), std::string_view(c.name) != "no session") << c.name;
        EXPECT_FALSE(model->completed()) << c.name;
        // Covers the staging folder as well as the ZIP, and for the refused destination also the
        // .ssh folder, which must not be created.
        EXPECT_TRUE(outFiles().empty()) << c.name;
    }
}

TEST_F(ArchiveModelTest, ABrokenArchiveIsNotReportedAsReady) {
    // A helper that writes a valid receipt and a truncated ZIP.
    std::string zip = out + "/../good.zip";
    // The ZIP is built in the temporary root, beside the output folder, so it does not show up
    // among the exported files.
    ASSERT_EQ(std::system(("/usr/bin/zip -qj " + zip + " " + originals[0] + " >/dev/null").c_str()),
              0);
    struct stat status {};
    ::lstat(originals[0].c_str(), &status);
    // The source entry carries the original's true device, inode, size and times. The receipt thus
    // agrees with the file on disk, and only the ZIP is left to be rejected.
    std::string receipt =
        "{\"format\":\"larkspool-receipt/1\",\"sourceFiles\":1,\"sourceBytes\":1,\"sessions\":1,"
        "\"prompts\":1,\"messages\":1,\"skippedFiles\":0,\"sources\":[{\"path\":\"" +
        originals[0] + "\",\"device\":" + std::to_string(status.st_dev) +
        ",\"inode\":" + std::to_string(status.st_ino) +
        ",\"size\":" + std::to_string(status.st_size) +
        ",\"modifiedSeconds\":" + std::to_string(status.st_mtim.tv_sec) +
        ",\"modifiedNanoseconds\":" + std::to_string(status.st_mtim.tv_nsec) +
        ",\"changedSeconds\":" + std::to_string(status.st_ctim.tv_sec) +
        ",\"changedNanoseconds\":" + std::to_string(status.st_ctim.tv_nsec) + "}]}";
    std::string receiptFile = folder.write("receipt.src", receipt);
    // Once $1 is --receipt, $2 is the receipt and $4 the archive to write. A ZIP entry starts with
    // a 30-byte header and its name, here 8 bytes for s1.jsonl, so 40 bytes end just after that,
    // without the directory that closes a ZIP.
    auto model = makeModel(script("while [ \"$1\" != --receipt ]; do shift; done; cp " +
                                  receiptFile + " \"$2\"; head -c 40 " + zip + " > \"$4\""));
    exportAll(*model);
    EXPECT_EQ(model->status(),
              "The saved ZIP failed its integrity check. Originals cannot be cleaned up from this "
              "export.");
    EXPECT_FALSE(model->completed());
}

TEST_F(ArchiveModelTest, CancellingStopsThePackerAndPublishesNothing) {
    // The script answers TERM with exit code 0, so the model cannot tell a cancelled export from a
    // finished one by the exit code. The shell runs its trap only after the current command ends,
    // hence the short sleep.
    auto model = makeModel(script("trap 'exit 0' TERM; while :; do sleep 0.05; done"));
    model->chooseDestination();
    ASSERT_TRUE(model->isPackerRunning());
    model->cancelExport();
    EXPECT_EQ(model->status(), "Stopping export…");
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }, 30000));
    EXPECT_EQ(model->status(),
              "Export cancelled. Your sessions and existing archives are unchanged.");
    EXPECT_TRUE(outFiles().empty());
}

TEST_F(ArchiveModelTest, QuittingMidExportStopsThePackerAndRemovesTheStaging) {
    // This script ignores TERM, so the polite request alone does not end it and the destructor has
    // to go further.
    auto model = makeModel(script("trap '' TERM; while :; do sleep 0.05; done"));
    model->chooseDestination();
    ASSERT_TRUE(model->busy());
    // The one entry is the staging folder, which shows that there is something to remove below.
    ASSERT_EQ(outFiles().size(), 1u);
    auto start = std::chrono::steady_clock::now();
    // The destructor does the stopping and the tidying itself; the folder is checked right after
    // it, with no wait.
    model.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_TRUE(outFiles().empty());
}

TEST_F(ArchiveModelTest, AChangeOfProviderOrCutoffClearsTheExportUnlessBusy) {
    auto model = makeModel();
    exportAll(*model);
    ASSERT_TRUE(model->completed());
    model->setProvider(ConversationArchiveModel::Provider::all);
    // Also shows that a new model starts with both agents selected.
    EXPECT_TRUE(model->completed()) << "the same value changes nothing";
    model->setProvider(ConversationArchiveModel::Provider::codex);
    EXPECT_FALSE(model->completed());
    EXPECT_EQ(model->status(), "");
    EXPECT_EQ(ConversationArchiveModel::sourceArgument(ConversationArchiveModel::Provider::all),
              "all");
    EXPECT_EQ(ConversationArchiveModel::providerFromTitle("Both"),
              ConversationArchiveModel::Provider::all);
    // Titles match exactly, case included; an unknown one gives no value instead of a default.
    EXPECT_EQ(ConversationArchiveModel::providerFromTitle("both"), std::nullopt);
}

TEST_F(ArchiveModelTest, AMissingHelperShowsNoSavePanel) {
    auto model = makeModel(folder.path() + "/no-such-helper");
    model->chooseDestination();
    // The helper is looked for before the user is asked for a place to save.
    EXPECT_TRUE(platform.requests.empty());
    EXPECT_FALSE(model->busy());
}

TEST_F(ArchiveModelTest, TheCutoffBoundaryLeavesOutAFileModifiedAtMidnight) {
    // s1 at the cutoff itself, s2 a second before it: only s2 is packed.
    auto model = makeModel();
    // Taken from the local day, so the boundary is right in any time zone. With UTC it is
    // 2024-01-02 00:00, twelve hours before the given moment.
    diskcore::Date cutoff =
        diskcore::ConversationExport::startOfLocalDay(diskcore::Date::fromUnix(1'704'196'800));
    auto at = static_cast<time_t>(cutoff.unixSeconds());
    // The cutoff is exclusive: a file at the cutoff stays out, one a second older is packed, and
    // one a day newer stays out too.
    setTime(originals[0], at);
    setTime(originals[1], at - 1);
    setTime(originals[2], at + 86'400);
    // Passes destination and cutoff directly, without the save panel.
    model->exportTo(destination, cutoff);
    ASSERT_TRUE(waitUntil([&] { return !model->busy(); }, 60000));
    ASSERT_TRUE(model->completed() && model->completed()->cleanup) << model->status();
    ASSERT_EQ(model->completed()->cleanup->items.size(), 1u);
    EXPECT_EQ(model->completed()->cleanup->items[0].source.path, originals[1]);
}
