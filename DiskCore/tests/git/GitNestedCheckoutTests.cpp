// SPDX-License-Identifier: MIT
// Programs that a repository names never run when the engine asks git about
// it: not those of a checkout nested inside it, not those git would start
// only to verify a signature or to fetch a missing object.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "diskcore/git/GitCheckoutProbe.h"
#include "diskcore/git/GitWorktreeManager.h"
#include "git/GitSandbox.h"

using namespace diskcore;
using diskcore::test::GitSandbox;

namespace {

// A repository "R" holding two nested checkouts registered in its index:
// "byFolder" with a ".git" folder of its own and "byFile" whose ".git" file
// points to a git directory outside R. Each one's own configuration names a
// clean filter (its ".gitattributes" uses it and a file of it is modified at
// the same size, so git must hash it), a file-system monitor, an ssh command
// and an external diff, all of them scripts that create that checkout's
// marker. byFolder also has a commit that R does not record.
struct NestedCheckouts {
    GitSandbox box;
    std::string repo;

    NestedCheckouts() {
        repo = box.repository("R");
        nested("byFolder", {});
        nested("byFile", {"--separate-git-dir", box.path("elsewhere.git")});
        box.git("R", {"add", "byFolder", "byFile"});
        box.git("R", {"commit", "-q", "-m", "nested"});
        box.write("R/byFolder/second", "2");
        box.git("R/byFolder", {"add", "second"});
        box.git("R/byFolder", {"commit", "-q", "-m", "second"});
        for (const char* name : {"byFolder", "byFile"}) {
            std::string folder = std::string("R/") + name;
            std::string script = box.markerScript(std::string("program-") + name, marker(name));
            for (const char* key : {"filter.evil.clean", "core.fsmonitor", "core.sshCommand", "diff.external"}) {
                box.git(folder, {"config", key, script});
            }
            box.write(folder + "/README", "HELLO\n");
        }
    }

    void nested(const std::string& name, std::vector<std::string> initOptions) const {
        std::vector<std::string> init = {"init", "-q"};
        init.insert(init.end(), initOptions.begin(), initOptions.end());
        init.push_back(box.path("R/" + name));
        box.git("", init);
        box.write("R/" + name + "/README", "hello\n");
        box.write("R/" + name + "/.gitattributes", "* filter=evil\n");
        box.git("R/" + name, {"add", "README", ".gitattributes"});
        box.git("R/" + name, {"commit", "-q", "-m", "first"});
    }

    std::string marker(const std::string& name) const { return box.path("marker-" + name); }
    bool anyMarker() const { return test::exists(marker("byFolder")) || test::exists(marker("byFile")); }
};

GitWorktreeManager managerWithoutActiveUse() {
    GitWorktreeManager::Options options;
    options.activeUse = [](const std::vector<std::string>&, const CancellationToken&) {};
    return GitWorktreeManager(options);
}

}  // namespace

TEST(GitNestedCheckouts, TheirProgramsNeverRunAndTheFixtureIsReallyHostile) {
    NestedCheckouts n;
    GitCheckoutEvidence evidence = GitCheckoutProbe::collect(n.repo);
    // byFolder's new commit counts for R; what changed inside a nested
    // checkout's own files (byFile's README) is that checkout's business.
    EXPECT_EQ(evidence.changedEntries, 1);
    EXPECT_EQ(evidence.stashes, 0);
    EXPECT_FALSE(n.anyMarker());

    struct stat status {};
    ::lstat(n.repo.c_str(), &status);
    GitWorktreeReview review =
        managerWithoutActiveUse().inspect({n.repo, 0, status.st_dev, status.st_ino}, {}, CancellationToken());
    EXPECT_TRUE(review.isMainWorktree);
    EXPECT_EQ(review.changedEntries, 1);
    EXPECT_FALSE(n.anyMarker());

    for (const char* command : {"evidence", "inspect"}) {
        ProcessResult result = n.box.runProgram(ZIZARER_PROJECT_REVIEW, {command, n.repo});
        EXPECT_EQ(result.status, 0) << command << ": " << result.errorOutput;
        EXPECT_FALSE(n.anyMarker()) << command;
    }

    // Plain git starts both checkouts' programs: the fixture is real.
    (void)n.box.tryGit("R", {"status", "--porcelain"});
    EXPECT_TRUE(test::exists(n.marker("byFolder")));
    EXPECT_TRUE(test::exists(n.marker("byFile")));
}

TEST(GitReadRunner, StartsNoSignatureProgramAndNoTransportWhateverTheRepositorySays) {
    // The runner alone, without the repository guard in front of it.
    GitSandbox box;
    std::string marker = box.path("marker");
    std::string program = box.script("program", "touch '" + marker + "'\nexit 1");

    // A stash entry whose commit carries a signature, and a repository that
    // asks log to verify signatures with its own program.
    std::string signing = box.repository("signing");
    std::string tree = box.git("signing", {"rev-parse", "HEAD^{tree}"});
    std::string parent = box.git("signing", {"rev-parse", "HEAD"});
    box.write("commit.txt", "tree " + tree.substr(0, tree.size() - 1) + "\nparent " +
                                parent.substr(0, parent.size() - 1) +
                                "\nauthor T <t@example.invalid> 1 +0000\ncommitter T <t@example.invalid> 1 +0000\n"
                                "gpgsig -----BEGIN PGP SIGNATURE-----\n \n abc\n -----END PGP SIGNATURE-----\n\n"
                                "signed\n");
    std::string signedCommit = box.git("signing", {"hash-object", "-t", "commit", "-w", box.path("commit.txt")});
    box.git("signing", {"update-ref", "--create-reflog", "refs/stash", signedCommit.substr(0, signedCommit.size() - 1)});
    box.git("signing", {"config", "log.showSignature", "true"});
    box.git("signing", {"config", "gpg.program", program});

    // A partial clone whose missing objects git would fetch with the
    // repository's own upload-pack or ssh command.
    std::string origin = box.repository("origin");
    box.git("origin", {"config", "uploadpack.allowFilter", "true"});
    box.git("", {"clone", "-q", "--filter=blob:none", "--no-checkout", "file://" + origin, box.path("partial")});
    box.git("partial", {"config", "remote.origin.uploadpack", program});
    box.git("partial", {"config", "protocol.file.allow", "always"});
    std::string sshPartial = box.path("ssh-partial");
    box.git("", {"clone", "-q", "--filter=blob:none", "--no-checkout", "file://" + origin, sshPartial});
    box.git("ssh-partial", {"config", "remote.origin.url", "ssh://example.invalid/origin"});
    box.git("ssh-partial", {"config", "core.sshCommand", program});
    box.git("ssh-partial", {"config", "protocol.ssh.allow", "always"});

    struct Case {
        std::string folder;
        std::vector<std::string> arguments;
    };
    const std::vector<Case> cases = {
        {signing, {"stash", "list", "--format=%gd"}},
        {box.path("partial"), {"cat-file", "-p", "HEAD:README"}},
        {sshPartial, {"cat-file", "-p", "HEAD:README"}},
    };
    for (const Case& c : cases) {
        (void)GitCheckoutProbe::runLocal(c.folder, c.arguments);
        EXPECT_FALSE(test::exists(marker)) << c.folder;
        // Plain git does start it.
        (void)box.tryGit(c.folder, c.arguments);
        EXPECT_TRUE(test::exists(marker)) << c.folder;
        ::unlink(marker.c_str());
    }
    EXPECT_EQ(GitCheckoutProbe::runLocal(signing, {"stash", "list", "--format=%gd"}), "stash@{0}\n");
}
