// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/projects/ProjectGitTrackingProbe.h"
#include "diskcore/scan/DiskScanner.h"
#include "git/GitSandbox.h"
#include "projects/ProjectFixtures.h"

using namespace diskcore;
using diskcore::test::projectFixture;
namespace Probe = diskcore::ProjectGitTrackingProbe;

namespace {

// A git that is inside a work tree and lists `listing`; records ls-files.
struct ListingGit {
    std::optional<std::string> inside = "true\n";
    std::optional<std::string> listing;
    std::vector<std::string> lsFiles;
    GitRunner runner() {
        return [this](const std::string&, const std::vector<std::string>& arguments) -> std::optional<std::string> {
            if (arguments[0] == "rev-parse") {
                return inside;
            }
            lsFiles = arguments;
            return listing;
        };
    }
};

std::string z(std::initializer_list<std::string> pieces) { return test::nulSeparated(pieces); }

}  // namespace

TEST(ProjectGitTrackingProbe, ListingsAreMatchedStrictlyToTheScan) {
    auto f = projectFixture({{"p/package.json"}, {"p/build/a.o"}, {"p/build/sub/b.o"}, {"p/buildx/c"},
                             {"p/node_modules/caf\xC3\xA9.js"}});
    int64_t p = f.id("p");
    std::vector<int64_t> artifacts = {f.id("p/build"), f.id("p/node_modules")};
    struct Case {
        std::optional<std::string> listing;
        ProjectPurgeGitEvidence expected;
    };
    const std::vector<Case> cases = {
        {"", ProjectPurgeGitEvidence::verified({}, {p})},
        {z({"build/a.o", "build/sub/b.o"}), ProjectPurgeGitEvidence::verified({f.id("p/build/a.o"), f.id("p/build/sub/b.o")}, {p})},
        {z({"build/sub"}), ProjectPurgeGitEvidence::verified({f.id("p/build/sub")}, {p})},
        // A decomposed spelling of the same name matches.
        {z({"node_modules/cafe\xCC\x81.js"}), ProjectPurgeGitEvidence::verified({f.id("p/node_modules/caf\xC3\xA9.js")}, {p})},
        {std::nullopt, ProjectPurgeGitEvidence::failed(Probe::kIndexUnreadable)},
        {std::string("build/a.o"), ProjectPurgeGitEvidence::failed(Probe::kIndexUnreadable)},
        {z({"build//a.o"}), ProjectPurgeGitEvidence::failed(Probe::kInvalidPath)},
        {z({"build/../package.json"}), ProjectPurgeGitEvidence::failed(Probe::kInvalidPath)},
        {z({"build/missing.o"}), ProjectPurgeGitEvidence::failed(Probe::kAbsentPath)},
        {z({"buildx/c"}), ProjectPurgeGitEvidence::failed(Probe::kOutsidePath)},
        {z({"package.json"}), ProjectPurgeGitEvidence::failed(Probe::kOutsidePath)},
        // Outside and absent: the absence is what is reported.
        {z({"elsewhere/x"}), ProjectPurgeGitEvidence::failed(Probe::kAbsentPath)},
        {z({"build/a.o", "buildx/c"}), ProjectPurgeGitEvidence::failed(Probe::kOutsidePath)},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        ListingGit git;
        git.listing = cases[i].listing;
        EXPECT_EQ(Probe::collect(f.scan, p, artifacts, git.runner()), cases[i].expected) << "case " << i;
        EXPECT_EQ(git.lsFiles, (std::vector<std::string>{"ls-files", "--cached", "-z", "--", "build", "node_modules"}));
    }
}

TEST(ProjectGitTrackingProbe, UnavailableWithoutACleanProjectOrWorkTree) {
    auto f = projectFixture({{"p/package.json"}, {"p/build/a.o"}, {"q/x"}, {"p/link", 'l'}});
    int64_t p = f.id("p");
    ListingGit git;
    git.listing = "";
    EXPECT_EQ(Probe::collect(f.scan, p, {p}, git.runner()), ProjectPurgeGitEvidence::unavailable());
    EXPECT_EQ(Probe::collect(f.scan, p, {f.id("q/x")}, git.runner()), ProjectPurgeGitEvidence::unavailable());
    EXPECT_EQ(Probe::collect(f.scan, p, {}, git.runner()), ProjectPurgeGitEvidence::unavailable());
    EXPECT_EQ(Probe::collect(f.scan, 999, {f.id("p/build")}, git.runner()), ProjectPurgeGitEvidence::unavailable());
    EXPECT_EQ(Probe::collect(f.scan, f.id("p/link"), {f.id("p/build")}, git.runner()),
              ProjectPurgeGitEvidence::unavailable());
    for (std::optional<std::string> answer : {std::optional<std::string>(), std::optional<std::string>("false\n")}) {
        ListingGit outside;
        outside.inside = answer;
        outside.listing = "";
        EXPECT_EQ(Probe::collect(f.scan, p, {f.id("p/build")}, outside.runner()), ProjectPurgeGitEvidence::unavailable());
    }

    // A name that cannot be a path component.
    auto bad = projectFixture({{"p/package.json"}, {"p/a/x"}});
    ScanResult scan = bad.scan;
    scan.nodes[static_cast<size_t>(bad.id("p/a"))].name = "..";
    EXPECT_EQ(Probe::collect(scan, bad.id("p"), {bad.id("p/a")}, git.runner()), ProjectPurgeGitEvidence::unavailable());
}

TEST(ProjectGitTrackingProbe, DuplicateNamesFailOnlyOnAListedPathAndCancellationThrows) {
    auto f = projectFixture({{"p/package.json"}, {"p/build/a.o"}, {"p/build/b.o"}, {"p/dist/c"}});
    ScanResult scan = f.scan;
    scan.nodes[static_cast<size_t>(f.id("p/build/b.o"))].name = "a.o";
    int64_t p = f.id("p");
    ListingGit throughDist;
    throughDist.listing = z({"dist/c"});
    EXPECT_EQ(Probe::collect(scan, p, {f.id("p/build"), f.id("p/dist")}, throughDist.runner()),
              ProjectPurgeGitEvidence::verified({f.id("p/dist/c")}, {p}));
    ListingGit throughBuild;
    throughBuild.listing = z({"build/a.o"});
    EXPECT_EQ(Probe::collect(scan, p, {f.id("p/build")}, throughBuild.runner()),
              ProjectPurgeGitEvidence::failed(Probe::kAmbiguousScan));

    CancellationToken cancel;
    GitRunner cancelling = [&](const std::string&, const std::vector<std::string>& arguments) -> std::optional<std::string> {
        if (arguments[0] == "rev-parse") {
            return "true";
        }
        cancel.cancel();
        return z({"build/a.o"});
    };
    EXPECT_THROW(Probe::collect(f.scan, p, {f.id("p/build")}, cancelling, cancel), CancelledError);
}

TEST(ProjectGitTrackingProbe, RealRepositoryTrackedFileInsideABuildFolder) {
    test::GitSandbox box;
    box.repository("proj");
    box.write("proj/package.json", "{}");
    box.write("proj/build/kept.txt", "tracked");
    box.write("proj/build/out.o", "built");
    box.write("proj/node_modules/m/index.js", "x");
    box.git("proj", {"add", "package.json", "build/kept.txt"});
    box.git("proj", {"commit", "-q", "-m", "kept"});
    ScanOptions options;
    options.root = box.path("proj");
    ScanResult scan = DiskScanner::scan(options, CancellationToken());
    auto idOf = [&](const std::string& relative) {
        for (size_t i = 0; i < scan.nodes.size(); ++i) {
            if (scan.path(static_cast<int64_t>(i)) == box.path(relative)) {
                return static_cast<int64_t>(i);
            }
        }
        return int64_t(-1);
    };
    auto evidence = Probe::collect(scan, 0, {idOf("proj/build"), idOf("proj/node_modules")});
    EXPECT_EQ(evidence, ProjectPurgeGitEvidence::verified({idOf("proj/build/kept.txt")}, {0}));
}
