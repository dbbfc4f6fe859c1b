// SPDX-License-Identifier: MIT
// Reviewing Chrome's signing-copy store: each copy checked in turn, staged
// or kept, the status texts, refusals, a second run and cancellation. The
// scan names the macOS store; the check runs the real copy rules on a tree
// of the same shape in the test's folder.
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>

#include "ModelTestSupport.h"
#include "diskcore/cleanup/ChromeSigningClones.h"

namespace zizarer::test {
namespace {

namespace chrome = diskcore::ChromeSigningClones;

// Runs the model's staging of signing copies on a hand-built scan whose paths begin with
// kTemporaryArea, while a matching tree lies in the test's folder. The preflight installed in
// SetUp joins the two: it turns the node id it is handed into a scan path, then into the path on
// disk, and lets validateCopy accept the copy or throw. A throw ends up as a kept copy and a
// message. The callback shares the check counter and the hold flag with the tests, so the flag has
// to be set before a review starts.
const std::string kTemporaryArea = "/var/folders/ab/cdef/X";
const std::string kFramework = "Google Chrome.app/Contents/Frameworks/Google Chrome Framework.framework";

// Sets access and modification time to whole seconds in the past. Adding an entry to a folder
// moves its modification time to now, so call this once the folder is filled.
void setAge(const std::string& path, double seconds) {
    const auto when = static_cast<time_t>(diskcore::Date::now().addingSeconds(-seconds).unixSeconds());
    timespec times[2] = {{when, 0}, {when, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

class SigningCopyReview : public ModelTest {
protected:
    void SetUp() override {
        m_model.reset();
        // Each copy on disk: one framework version; the last one was
        // modified an hour ago.
        const char* names[] = {"code_sign_clone.aaaaaa", "code_sign_clone.bbbbbb", "code_sign_clone.cccccc"};
        for (int i = 0; i < 3; ++i) {
            const std::string copy = "com.google.Chrome.code_sign_clone/" + std::string(names[i]);
            temp.write(copy + "/" + kFramework + "/Versions/118.0/Google Chrome Framework", "binary");
            // 86400 + 60 puts two copies a minute past the 24-hour limit, and a slow test run only
            // takes them further from it; 3600 leaves the third 23 hours short. Only the copy's
            // own folder is backdated: the files inside stay new, and the first two copies still
            // pass.
            setAge(temp.path() + "/" + copy, i == 2 ? 3600 : 86400 + 60);
        }
        // Two users' temporary areas: one store with the copies, one empty.
        TreeBuilder tree("/var/folders/ab");
        // Node 0 is the tree's root, so this folder's path is exactly kTemporaryArea. The
        // preflight below depends on that when it cuts the prefix off.
        above = tree.folder(tree.folder(0, "cdef"), "X");
        store = tree.folder(above, "com.google.Chrome.code_sign_clone");
        for (int i = 0; i < 3; ++i) {
            copies[i] = tree.folder(store, names[i]);
            int64_t app = tree.folder(copies[i], "Google Chrome.app");
            int64_t contents = tree.folder(app, "Contents");
            frameworks[i] = tree.folder(contents, "Frameworks");
            tree.file(frameworks[i], "Google Chrome Framework", 100);
        }
        emptyStore = tree.folder(tree.folder(tree.folder(0, "ghij"), "X"), "com.google.Chrome.code_sign_clone");
        services.preflight = [this](const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                                    const AcknowledgedReviews& acknowledged, const std::vector<std::string>&,
                                    const std::set<int64_t>& regenerable, const std::string&,
                                    const diskcore::CancellationToken& cancel) {
            // Counted before the hold, so the flag stops the second call rather than the first,
            // and a waiting test sees 2 as soon as that call is under way.
            ++checks;
            EXPECT_EQ(ids.size(), 1u);
            EXPECT_TRUE(acknowledged.empty());
            EXPECT_TRUE(regenerable.empty()) << "a signing copy is never regenerable";
            if (holdSecondCheck && checks == 2) {
                while (!cancel.isCancelled()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                // Ends the held check with a throw, so it never reaches validateCopy and its copy
                // is not staged.
                cancel.throwIfCancelled();
            }
            const std::string path = scan.path(ids[0]);
            EXPECT_EQ(chrome::location(path), chrome::Location::copy);
            // Moves the path from the scan to the disk:
            // "/var/folders/ab/cdef/X/com.google.Chrome.code_sign_clone/code_sign_clone.aaaaaa"
            // loses its first 22 characters, and the rest, from "/com.google" on, is appended to
            // the test's folder.
            chrome::validateCopy(temp.path() + path.substr(kTemporaryArea.size()), diskcore::Date::now(), quiet());
        };
        scanTo(tree.build());
    }

    // Fixed answers keep a Chrome running on the test machine from changing the result, which
    // leaves the decision to the copy's place, shape and age.
    static chrome::Probes quiet() {
        chrome::Probes probes;
        probes.chromeIsRunning = [] { return false; };
        probes.isOpenElsewhere = [](const std::string&) { return false; };
        return probes;
    }

    // The model is already busy when a started review returns from the call, so waiting for it to
    // turn idle cannot end too early. A refused start would pass through here at once.
    void review(int64_t id) {
        model().stageChromeSigningCopies(id);
        ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
        settle();
    }

    int64_t above = 0, store = 0, emptyStore = 0;
    int64_t copies[3] = {}, frameworks[3] = {};
    // Atomic because the preflight runs off the test's thread: the cancellation test polls the
    // counter while a check is being held.
    std::atomic<int> checks{0};
    std::atomic<bool> holdSecondCheck{false};
};

TEST_F(SigningCopyReview, StagesTheCopiesThatPassAndKeepsTheYoungOne) {
    auto& m = model();
    // A framework folder staged by hand gives way to its copy.
    m.setStaged({frameworks[0]}, testSeam());
    m.setStorageSection(StorageSection::explore);
    m.setWorkspace(Workspace::developer);
    review(store);
    EXPECT_EQ(checks, 3);
    // frameworks[0] lies inside copies[0], so the set holds the copy in its place and not both.
    EXPECT_EQ(m.staged(), (NodeIDSet{copies[0], copies[1]}));
    EXPECT_EQ(m.progress(), "2 signing copies staged · 1 kept · Nothing moved");
    EXPECT_EQ(m.message(), "Kept 1 signing copies. Keep signing copies modified within the last 24 hours. Review "
                           "this copy later.");
    EXPECT_EQ(m.workspace(), Workspace::explore);
    EXPECT_EQ(m.storageSection(), StorageSection::cleanup);

    // Again: the staged copies are skipped unchecked, the young one is kept
    // again, and with nothing staged the cleanup section is not opened.
    checks = 0;
    // Cleared so that the text expected below can only come from the second run.
    m.setMessage(std::nullopt);
    m.setWorkspace(Workspace::developer);
    review(store);
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(m.staged(), (NodeIDSet{copies[0], copies[1]}));
    EXPECT_EQ(m.progress(), "0 signing copies staged · 1 kept · Nothing moved");
    EXPECT_EQ(m.message(), "Kept 1 signing copies. Keep signing copies modified within the last 24 hours. Review "
                           "this copy later.");
    EXPECT_EQ(m.workspace(), Workspace::developer);
}

TEST_F(SigningCopyReview, EveryCopyCoveredLeavesTheMessage) {
    auto& m = model();
    // The store itself on the list (as a hand-built set may have it) covers
    // every copy: none is checked, the message stays.
    m.setStaged({store}, testSeam());
    m.setMessage(std::string("before"));
    review(store);
    EXPECT_EQ(checks, 0);
    EXPECT_EQ(m.staged(), (NodeIDSet{store}));
    // Covered copies count neither as staged nor as kept, hence two zeros although the store holds
    // three.
    EXPECT_EQ(m.progress(), "0 signing copies staged · 0 kept · Nothing moved");
    EXPECT_EQ(m.message(), "before");
}

TEST_F(SigningCopyReview, AStoreWithoutCopiesAsksForARescan) {
    auto& m = model();
    review(emptyStore);
    EXPECT_EQ(m.progress(), "0 signing copies staged · 0 kept · Nothing moved");
    EXPECT_EQ(m.message(), "No signing copies were found in this scan. Rescan the folder to refresh it.");
    EXPECT_TRUE(m.staged().empty());
}

TEST_F(SigningCopyReview, RefusedStartsChangeNothing) {
    auto& m = model();
    struct Case {
        const char* name;
        int64_t id;
        std::function<void(bool)> hold;  // holds (true) and releases (false) what blocks the start
    };
    // The first five cases have no hold and meet an idle model, so the id alone causes the
    // refusal. The last two pass the valid store id, so only the held state can.
    const Case cases[] = {
        {"a copy", copies[0], {}},
        {"a path inside a copy", frameworks[1], {}},
        {"the folder above the store", above, {}},
        {"a negative id", -1, {}},
        {"an id past the scan", 10'000, {}},
        {"a busy model", store, [&](bool on) { m.setBusy(on, testSeam()); }},
        {"Easy Move running", store, [&](bool on) { m.feature<EasyMoveModel>().setBusy(on); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.setProgress("before", testSeam());
        m.setMessage(std::nullopt);
        if (c.hold) {
            c.hold(true);
        }
        m.stageChromeSigningCopies(c.id);
        settle();
        // Read while the block is still on, so that releasing it cannot alter the text being
        // compared.
        EXPECT_EQ(m.progress(), "before");
        if (c.hold) {
            c.hold(false);
        }
        EXPECT_FALSE(m.busy());
        EXPECT_FALSE(m.message());
        EXPECT_TRUE(m.staged().empty());
        EXPECT_EQ(checks, 0);
    }
}

TEST_F(SigningCopyReview, CancellingKeepsWhatWasStaged) {
    auto& m = model();
    holdSecondCheck = true;
    m.stageChromeSigningCopies(store);
    EXPECT_TRUE(m.busy());
    EXPECT_EQ(m.progress(), "Reviewing Chrome signing copies…");
    ASSERT_TRUE(waitUntil([&] { return checks == 2; }));
    m.cancel();
    ASSERT_TRUE(waitUntil([&] { return !m.busy(); }));
    settle();
    EXPECT_EQ(m.progress(), "Signing-copy review cancelled · 1 staged · Nothing moved");
    EXPECT_EQ(m.staged(), (NodeIDSet{copies[0]}));
    EXPECT_FALSE(m.message());
    // The first check passed and the second was interrupted; a count still at 2 shows that the
    // third copy was never started.
    EXPECT_EQ(checks, 2);
}

}  // namespace
}  // namespace zizarer::test
