// SPDX-License-Identifier: MIT
// A run of changes killed at every step still leaves a journal that undoes
// everything it may have changed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "mactools/Plan.h"
#include "support/FaultyFileLayer.h"
#include "support/MacFixture.h"

namespace mactools {
namespace {

// Kills a run of tweaks at each successive step and checks that a new engine, working only from
// what is on disk, can undo it. For each k, crashEverywhere lays out a fresh sample root, notes
// its settings as text, lets a forked child die at step k, then loads the journal in the parent,
// reverts everything and compares the text again. The settings must be read before the child runs,
// because parent and child share nothing but the folder.
const char* kTweaks[] = {"file-extensions", "media-keys", "dock-apple-apps", "show-library", "music-launches",
                         "smart-punctuation"};

// Every setting the tweaks above touch, as text.
std::string settings(const std::string& root) {
    // Builds its own platform and engine, so the text reflects the folder and not the state of
    // objects a caller still holds.
    FolderMacPlatform mac(root);
    Engine engine(mac);
    std::string out;
    for (const char* id : kTweaks) {
        for (const auto& change : Tweaks::tweak(id)->changes) {
            if (change.kind != Change::Kind::pref) continue;
            auto value = mac.readUser(Prefs::applicationID(change.domain), change.key, false);
            // A missing key reads as "none", so an undo that writes a value where there was none
            // before shows up as a difference.
            out += change.key + "=" + (value ? PlistValue::from(&*value)->description() : "none") + "\n";
        }
    }
    for (const auto& tile : engine.dockTiles()) out += "dock " + *tile.find("tile-data")->find("bundle-identifier")->string() + "\n";
    for (const auto& label : engine.disabledServices()) out += "disabled " + label + "\n";
    out += std::string("library hidden ") + (engine.libraryHidden() ? "yes" : "no") + "\n";
    return out;
}

// A file layer that ends the process at its k-th call.
class DyingLayer final : public diskcore::test::ForwardingFileLayer {
public:
    explicit DyingLayer(long k) : m_k(k) {}
    int openAt(int d, const std::string& n, int f, mode_t m) override { step(); return ForwardingFileLayer::openAt(d, n, f, m); }
    ssize_t read(int fd, void* b, size_t s) override { step(); return ForwardingFileLayer::read(fd, b, s); }
    ssize_t write(int fd, const void* b, size_t s) override { step(); return ForwardingFileLayer::write(fd, b, s); }
    int fsync(int fd) override { step(); return ForwardingFileLayer::fsync(fd); }
    int fstat(int fd, struct stat& s) override { step(); return ForwardingFileLayer::fstat(fd, s); }
    int renameAt(int a, const std::string& b, int c, const std::string& d, unsigned f) override {
        step();
        return ForwardingFileLayer::renameAt(a, b, c, d, f);
    }
    int unlinkAt(int d, const std::string& n, int f) override { step(); return ForwardingFileLayer::unlinkAt(d, n, f); }
    int mkdirAt(int d, const std::string& n, mode_t m) override { step(); return ForwardingFileLayer::mkdirAt(d, n, m); }

private:
    void step() {
        // Counts before the call is forwarded, so call k itself does not take effect. With k = 0
        // the count starts at 1 and passes the mark at once, which makes the layer harmless. _exit
        // runs no destructors, so nothing gets tidied up on the way out.
        if (++m_count == m_k) ::_exit(9);
    }
    long m_k;
    long m_count = 0;
};

// Applies the tweaks in a child that dies at step k of the fake's writes
// (`fileSteps` false) or of the journal's file calls. True when it died.
bool applyDyingAt(const std::string& root, bool fileSteps, long k) {
    pid_t pid = ::fork();
    if (pid == 0) {
        FolderMacPlatform mac(root);
        DyingLayer layer(fileSteps ? k : 0);
        long writes = 0;
        if (fileSteps) {
            mac.setFileLayer(&layer);
        } else {
            mac.beforeWrite = [&](const std::string&) {
                if (++writes == k) ::_exit(9);
            };
        }
        Engine engine(mac);
        Plan plan;
        for (const char* id : kTweaks) plan.apply.push_back(*Tweaks::tweak(id));
        // The child must leave through _exit, or it would return into the test runner and go on
        // with the tests. It exits with 0 when finished, 1 when problems were reported and 9 when
        // killed.
        auto problems = engine.runLocal(plan);
        ::_exit(problems.empty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "k=" << k;
    EXPECT_NE(WEXITSTATUS(status), 1) << "the run reported problems, k=" << k;
    return WIFEXITED(status) && WEXITSTATUS(status) == 9;
}

void crashEverywhere(bool fileSteps) {
    long k = 1;
    // Starts at 1 because step 0 does not exist; 2000 only bounds the loop.
    for (; k < 2000; ++k) {
        test::TempFolder folder;
        FolderMacPlatform::layOutSample(folder.path());
        auto original = settings(folder.path());
        bool died = applyDyingAt(folder.path(), fileSteps, k);
        FolderMacPlatform mac(folder.path());
        Engine engine(mac);
        engine.loadJournal();
        ASSERT_FALSE(engine.journalBlocked()) << "k=" << k;
        ASSERT_FALSE(engine.takeWarning()) << "k=" << k;
        EXPECT_EQ(engine.revertAll(), std::vector<std::string>{}) << "k=" << k;
        EXPECT_EQ(settings(folder.path()), original) << "k=" << k;
        // A child that finished had fewer than k steps. Its complete run has been undone and
        // compared above as well. With 12 steps, the loop ends at k = 13.
        if (!died) break;
    }
    EXPECT_GT(k, 5) << "the run was expected to take several steps";
    EXPECT_LT(k, 2000);
}

TEST(CrashSafety, KilledAtEveryFakeWriteUndoEverythingRestoresEverySetting) { crashEverywhere(false); }

TEST(CrashSafety, KilledAtEveryJournalFileStepUndoEverythingRestoresEverySetting) { crashEverywhere(true); }

}  // namespace
}  // namespace mactools
