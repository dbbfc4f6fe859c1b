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

// A real scan of `root` and its node ids by path below it.
struct ScannedTree {
    ScanResult scan;
    explicit ScannedTree(const std::string& root) {
        ScanOptions options;
        options.root = root;
        scan = DiskScanner::scan(options, CancellationToken());
    }
    int64_t id(const std::string& relative) const {
        for (size_t i = 0; i < scan.nodes.size(); ++i) {
            if (scan.path(static_cast<int64_t>(i)) == scan.rootPath + "/" + relative) {
                return static_cast<int64_t>(i);
            }
        }
        ADD_FAILURE() << relative << " is not in the scan";
        return -1;
    }
};

// A runner that records every call (folder and arguments) and hands it on.
struct CountingGit {
    GitRunner inner;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    GitRunner runner() {
        return [this](const std::string& folder, const std::vector<std::string>& arguments) {
            calls.emplace_back(folder, arguments);
            return inner(folder, arguments);
        };
    }
};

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
    ScannedTree tree(box.path("proj"));
    auto evidence = Probe::collect(tree.scan, 0, {tree.id("build"), tree.id("node_modules")});
    EXPECT_EQ(evidence, ProjectPurgeGitEvidence::verified({tree.id("build/kept.txt")}, {0}));
}

TEST(ProjectGitTrackingProbe, RealRepositoryTrackedFileBelowADecomposedName) {
    // Git keeps the name as written; asking for its composed spelling would
    // list nothing and call the file untracked.
    test::GitSandbox box;
    box.repository("proj");
    const std::string decomposed = "cafe\xCC\x81";
    box.write("proj/" + decomposed + "/build/kept.txt", "tracked");
    box.write("proj/" + decomposed + "/build/out.o", "built");
    box.git("proj", {"add", decomposed + "/build/kept.txt"});
    box.git("proj", {"commit", "-q", "-m", "kept"});
    ScannedTree tree(box.path("proj"));
    const std::vector<int64_t> artifacts = {tree.id(decomposed + "/build")};
    const auto expected = ProjectPurgeGitEvidence::verified({tree.id(decomposed + "/build/kept.txt")}, {0});
    EXPECT_EQ(Probe::collect(tree.scan, 0, artifacts), expected);
    EXPECT_EQ(Probe::collectAll(tree.scan, {{0, artifacts}}).at(0), expected);
}

TEST(ProjectGitTrackingProbe, AReviewStartsOneGitPerRepositoryAndNoneWithoutOne) {
    test::GitSandbox box;
    auto project = [&](const std::string& path) {
        box.write(path + "/package.json", "{}");
        box.write(path + "/node_modules/m/index.js", "x");
        box.write(path + "/build/out.o", "built");
    };
    project("w/plain/p1");
    project("w/plain/p2");
    project("w/own/p3");
    project("w/mono/a/p4");
    project("w/mono/b/p5");
    project("w/bare.git/p6");  // inside what git takes for a git directory
    box.write("w/bare.git/HEAD", "ref: refs/heads/main\n");
    box.dir().mkdir("w/bare.git/objects");
    box.dir().mkdir("w/bare.git/refs");
    box.git("", {"init", "-q", box.path("w/own/p3")});
    box.git("w/own/p3", {"add", "package.json", "build/out.o"});
    box.git("w/own/p3", {"commit", "-q", "-m", "p3"});
    box.git("", {"init", "-q", box.path("w/mono")});
    box.write("w/mono/b/p5/build/kept.txt", "tracked");
    box.git("w/mono", {"add", "a/p4/package.json", "b/p5/build/kept.txt"});
    box.git("w/mono", {"commit", "-q", "-m", "mono"});

    ScannedTree tree(box.path("w"));
    std::vector<Probe::ProjectArtifacts> projects;
    for (const char* path : {"plain/p1", "plain/p2", "own/p3", "mono/a/p4", "mono/b/p5", "bare.git/p6"}) {
        std::string folder = path;
        projects.push_back({tree.id(folder), {tree.id(folder + "/node_modules"), tree.id(folder + "/build")}});
    }
    CountingGit git{GitCheckoutProbe::localRunner(), {}};
    auto evidence = Probe::collectAll(tree.scan, projects, git.runner());

    ASSERT_EQ(git.calls.size(), 2u);
    EXPECT_EQ(git.calls[0], (std::pair<std::string, std::vector<std::string>>{
                                box.path("w/own/p3"), {"ls-files", "--cached", "-z", "--", "node_modules", "build"}}));
    EXPECT_EQ(git.calls[1], (std::pair<std::string, std::vector<std::string>>{
                                box.path("w/mono"),
                                {"ls-files", "--cached", "-z", "--", "a/p4/node_modules", "a/p4/build",
                                 "b/p5/node_modules", "b/p5/build"}}));
    auto verified = [&](std::set<int64_t> tracked, const char* project) {
        return ProjectPurgeGitEvidence::verified(std::move(tracked), {tree.id(project)});
    };
    EXPECT_EQ(evidence, (std::map<int64_t, ProjectPurgeGitEvidence>{
                            {tree.id("plain/p1"), ProjectPurgeGitEvidence::unavailable()},
                            {tree.id("plain/p2"), ProjectPurgeGitEvidence::unavailable()},
                            {tree.id("own/p3"), verified({tree.id("own/p3/build/out.o")}, "own/p3")},
                            {tree.id("mono/a/p4"), verified({}, "mono/a/p4")},
                            {tree.id("mono/b/p5"), verified({tree.id("mono/b/p5/build/kept.txt")}, "mono/b/p5")},
                            {tree.id("bare.git/p6"), ProjectPurgeGitEvidence::unavailable()},
                        }));
    // The same verdicts as asking each project on its own.
    for (const auto& p : projects) {
        EXPECT_EQ(evidence.at(p.projectID), Probe::collect(tree.scan, p.projectID, p.artifactIDs))
            << tree.scan.path(p.projectID);
    }

    // A scan of a folder inside a repository: the repository's top folder
    // is above the scan, and the paths are asked below it.
    ScannedTree inner(box.path("w/mono/b"));
    CountingGit innerGit{GitCheckoutProbe::localRunner(), {}};
    auto below = Probe::collectAll(inner.scan, {{inner.id("p5"), {inner.id("p5/build")}}}, innerGit.runner());
    ASSERT_EQ(innerGit.calls.size(), 1u);
    EXPECT_EQ(innerGit.calls[0].first, box.path("w/mono"));
    EXPECT_EQ(below.at(inner.id("p5")),
              ProjectPurgeGitEvidence::verified({inner.id("p5/build/kept.txt")}, {inner.id("p5")}));
}

TEST(ProjectGitTrackingProbe, ARepositorysSharedListingIsJudgedForEachOfItsProjects) {
    test::GitSandbox box;
    for (const char* path : {"mono/a/package.json", "mono/a/build/x.o", "mono/b/package.json", "mono/b/dist/y.js"}) {
        box.write(path, "1");
    }
    box.dir().mkdir("mono/.git");
    ScannedTree tree(box.path("mono"));
    const int64_t a = tree.id("a");
    const int64_t b = tree.id("b");
    const std::vector<Probe::ProjectArtifacts> projects = {{a, {tree.id("a/build")}}, {b, {tree.id("b/dist")}}};
    using Evidence = std::map<int64_t, ProjectPurgeGitEvidence>;
    const auto none = [&](int64_t project) { return ProjectPurgeGitEvidence::verified({}, {project}); };
    const auto failed = [](const char* reason) { return ProjectPurgeGitEvidence::failed(reason); };
    struct Case {
        std::optional<std::string> listing;
        Evidence expected;
    };
    const std::vector<Case> cases = {
        {"", {{a, none(a)}, {b, none(b)}}},
        {z({"a/build/x.o", "b/dist/y.js"}),
         {{a, ProjectPurgeGitEvidence::verified({tree.id("a/build/x.o")}, {a})},
          {b, ProjectPurgeGitEvidence::verified({tree.id("b/dist/y.js")}, {b})}}},
        // A failure is the project's own; the other one keeps its evidence.
        {z({"a/build/gone.o", "a/build/x.o", "b/dist/y.js"}),
         {{a, failed(Probe::kAbsentPath)}, {b, ProjectPurgeGitEvidence::verified({tree.id("b/dist/y.js")}, {b})}}},
        // A path no project asked for, or no path at all, fails them all.
        {z({"a/build/x.o", "a/src/z.c"}), {{a, failed(Probe::kOutsidePath)}, {b, failed(Probe::kOutsidePath)}}},
        {z({"b/dist//y.js"}), {{a, failed(Probe::kInvalidPath)}, {b, failed(Probe::kInvalidPath)}}},
        // No complete answer: each project is asked on its own (here git
        // answers them as not being in a work tree).
        {std::nullopt, {{a, ProjectPurgeGitEvidence::unavailable()}, {b, ProjectPurgeGitEvidence::unavailable()}}},
        {std::string("a/build/x.o"), {{a, ProjectPurgeGitEvidence::unavailable()}, {b, ProjectPurgeGitEvidence::unavailable()}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        CountingGit git{[&](const std::string& folder, const std::vector<std::string>& arguments) {
                            return folder == box.path("mono") && arguments[0] == "ls-files" ? cases[i].listing
                                                                                             : std::nullopt;
                        },
                        {}};
        EXPECT_EQ(Probe::collectAll(tree.scan, projects, git.runner()), cases[i].expected) << "case " << i;
        EXPECT_EQ(git.calls.size(), cases[i].expected.at(a).kind == ProjectPurgeGitEvidence::Kind::unavailable ? 3u : 1u)
            << "case " << i;
    }

    CancellationToken cancel;
    GitRunner cancelling = [&](const std::string&, const std::vector<std::string>&) -> std::optional<std::string> {
        cancel.cancel();
        return z({"a/build/x.o"});
    };
    EXPECT_THROW(Probe::collectAll(tree.scan, projects, cancelling, cancel), CancelledError);
}
