// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "diskcore/analysis/StorageMapIndex.h"
#include "diskcore/developer/DeveloperInsights.h"
#include "diskcore/foundation/Error.h"
#include "support/ScanTreeBuilder.h"

using namespace diskcore;
using diskcore::test::ScanTreeBuilder;

// Checks how nodes are sorted into storage kinds, first by the fixed tables and name rules and
// then across a whole tree. The map index combines developer groups with each node's own metadata,
// lets plain files inherit from their folder, and counts files upwards. Its candidate list must
// hold only outermost roots, and ids from the groups are not assumed to exist in the scan.
TEST(StorageKind, TitlesAndCategories) {
    const std::vector<std::string_view> titles = {"Code", "Caches", "Toolchains", "Packages", "Git",
                                                  "Media", "Documents", "AI & agents", "Other"};
    ASSERT_EQ(allStorageKinds.size(), titles.size());
    for (size_t i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(rawValue(allStorageKinds[i]), titles[i]);
        EXPECT_EQ(storageKind(titles[i]), allStorageKinds[i]);
    }
    // Titles are matched exactly, including case, unlike the file and folder names further down.
    EXPECT_FALSE(storageKind("code").has_value());
    EXPECT_EQ(storageKindProjectMarkers().size(), 20u);

    using C = DeveloperCategory;
    // Each category is written out with its kind, and the size check after the table keeps a row
    // from being dropped unnoticed.
    const std::vector<std::pair<C, StorageKind>> mapping = {
        {C::claudeSessions, StorageKind::agents},      {C::codexSessions, StorageKind::agents},
        {C::toolData, StorageKind::agents},            {C::aiCaches, StorageKind::caches},
        {C::modelCaches, StorageKind::caches},         {C::buildOutputs, StorageKind::caches},
        {C::temporary, StorageKind::caches},           {C::gitRepositories, StorageKind::git},
        {C::nodeModules, StorageKind::packages},       {C::installedModules, StorageKind::packages},
        {C::packageCaches, StorageKind::packages},     {C::pythonEnvironments, StorageKind::toolchains},
        {C::containerStorage, StorageKind::toolchains}, {C::installers, StorageKind::generic},
        {C::oldDownloads, StorageKind::generic}};
    ASSERT_EQ(mapping.size(), 15u);
    for (auto [category, kind] : mapping) {
        EXPECT_EQ(storageKind(category), kind) << rawValue(category);
    }
}

TEST(StorageKind, MetadataRules) {
    struct Row {
        std::string name;
        bool directory;
        std::unordered_set<std::string> children;
        StorageKind kind;
    };
    // Child names are given in lower case. Project markers outrank the folder's own name, so
    // Documents holding cargo.toml is code. The assets marker needs projectsettings beside it,
    // while app.xcodeproj and shooter.uproject match by their endings. Folder names mean nothing
    // on a file: a file named Caches is generic.
    const std::vector<Row> rows = {
        {"app", true, {"package.swift"}, StorageKind::code},
        {"game", true, {"assets"}, StorageKind::generic},
        {"game", true, {"assets", "projectsettings"}, StorageKind::code},
        {"ios", true, {"app.xcodeproj"}, StorageKind::code},
        {"ue", true, {"shooter.uproject"}, StorageKind::code},
        {"Caches", true, {}, StorageKind::caches},
        {"DerivedData", true, {"x"}, StorageKind::caches},
        {".cache", true, {}, StorageKind::caches},
        {".rustup", true, {}, StorageKind::toolchains},
        {".m2", true, {}, StorageKind::toolchains},
        {".cursor", true, {}, StorageKind::agents},
        {"Music", true, {}, StorageKind::media},
        {"Documents", true, {}, StorageKind::documents},
        {"Documents", true, {"cargo.toml"}, StorageKind::code},
        {"Photo.JPG", false, {}, StorageKind::media},
        {"notes.md", false, {}, StorageKind::documents},
        {"main.zig", false, {}, StorageKind::code},
        {".zig", false, {}, StorageKind::code},
        {"Makefile", false, {}, StorageKind::generic},
        {"main.m", false, {}, StorageKind::generic},
        {"Caches", false, {}, StorageKind::generic},
    };
    for (const Row& row : rows) {
        DiskNode node;
        node.name = row.name;
        node.isDirectory = row.directory;
        EXPECT_EQ(metadataKind(node, row.children), row.kind) << row.name;
    }
}

TEST(StorageMapIndex, KindsCountsAndCandidates) {
    ScanTreeBuilder tree("/home/u");
    tree.file("proj/Package.swift");
    tree.file("proj/node_modules/a/index.js");
    tree.file("proj/node_modules/a/node_modules/b/x.js");
    tree.file("proj/.git/HEAD");
    tree.file("proj/readme.md");
    tree.file("box/one.txt");
    tree.file("box/two.png");
    tree.symlink("box/link");
    tree.dir("box/empty");
    tree.file("unity/Assets");
    const ScanResult scan = tree.build();
    // The groups are altered by hand below, so they must be computed first and then passed to the
    // index explicitly.
    auto groups = DeveloperInsights::analyze(scan);
    // Let the classification also name the nested dependency folder a root.
    auto& modules = groups[indexOf(DeveloperCategory::nodeModules)];
    modules.rootIDs.push_back(tree.id("proj/node_modules/a/node_modules"));
    // Neither id belongs to a node of this scan; the index has to pass over them without reading
    // outside its arrays.
    groups[indexOf(DeveloperCategory::buildOutputs)].rootIDs = {-3, 99999};

    const StorageMapIndex index(scan, groups);
    const auto kindOf = [&](std::string_view path) { return index.kinds()[tree.id(path)]; };
    EXPECT_EQ(kindOf("proj"), StorageKind::code);
    EXPECT_EQ(kindOf("proj/node_modules"), StorageKind::packages);
    EXPECT_EQ(kindOf("proj/node_modules/a/index.js"), StorageKind::packages) << "plain files inherit";
    EXPECT_EQ(kindOf("proj/.git"), StorageKind::git);
    EXPECT_EQ(kindOf("proj/.git/HEAD"), StorageKind::git);
    EXPECT_EQ(kindOf("proj/readme.md"), StorageKind::documents);
    EXPECT_EQ(kindOf("box/two.png"), StorageKind::media);
    EXPECT_EQ(kindOf("unity"), StorageKind::generic) << "Assets alone marks nothing";
    // The nested node_modules is also a root of its group but lies inside the outer one, so
    // listing both would offer the same bytes twice. The .git folder has a kind of its own and is
    // still no candidate.
    EXPECT_EQ(index.reviewCandidates(), std::vector<int64_t>{tree.id("proj/node_modules")});
    EXPECT_TRUE(index.isReviewCandidate(tree.id("proj/node_modules")));
    EXPECT_FALSE(index.isReviewCandidate(tree.id("proj/.git")));

    // The folder box holds one.txt, two.png and the link, which makes 3; the empty folder adds
    // nothing.
    EXPECT_EQ(index.fileCounts()[tree.id("box")], 3) << "files and links, not folders";
    EXPECT_EQ(index.fileCounts()[tree.id("box/empty")], 0);
    EXPECT_EQ(index.fileCounts()[tree.id("box/link")], 1);
    // The total is five files under proj, three entries under box and the one in unity: 5 + 3 + 1
    // = 9.
    EXPECT_EQ(index.fileCounts()[0], 9);

    // Without groups the classification runs itself.
    const StorageMapIndex derived(scan, std::nullopt);
    EXPECT_EQ(derived.kinds()[tree.id("proj/node_modules")], StorageKind::packages);

    // An empty scan has not even a root node, so the constructor must not take node 0 for granted.
    const StorageMapIndex empty(ScanResult{}, std::vector<DeveloperGroup>{});
    EXPECT_TRUE(empty.kinds().empty());
    EXPECT_TRUE(empty.fileCounts().empty());
    EXPECT_TRUE(empty.reviewCandidates().empty());
}

TEST(StorageMapIndex, CancellationPropagates) {
    ScanTreeBuilder tree("/home/u");
    tree.file("a");
    const ScanResult scan = tree.build();
    // The exception leaves the constructor, so a cancelled build never yields a partly filled
    // index.
    EXPECT_THROW(StorageMapIndex(scan, std::nullopt, [] { throw CancelledError(); }),
                 CancelledError);
}
