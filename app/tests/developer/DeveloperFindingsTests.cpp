// SPDX-License-Identifier: MIT
// The developer report's cleanup categories and the project dependency discovery after a scan of the caches.
#include "ModelTestSupport.h"

namespace zizarer::test {
namespace {

class DeveloperFindings : public OneFolderTest {};

// The category of an item is looked up in two places. With no report there is none; a finding in
// the report gives it; an entry in findingsByID wins over the report.
TEST_F(DeveloperFindings, CleanupCategory) {
    auto& m = model();
    EXPECT_FALSE(m.developerReport().category(folder));
    auto report = std::make_shared<DeveloperReport>();
    report->findings.push_back(DeveloperFinding{folder, DeveloperCategory::buildOutputs, 10, std::nullopt});
    editDeveloperReport(m, [&](auto& c) { c.report = report; });
    EXPECT_EQ(m.developerReport().category(folder), DeveloperCategory::buildOutputs);
    // This edit leaves the report in place, so the same folder is now buildOutputs in the report
    // and temporary in the map.
    editDeveloperReport(m, [&](auto& c) {
        c.findingsByID = {{folder, DeveloperFinding{folder, DeveloperCategory::temporary, 1, std::nullopt}}};
    });
    EXPECT_EQ(m.developerReport().category(folder), DeveloperCategory::temporary);
}

// Dependency discovery: partial results in order, dropped when stale.
TEST_F(DeveloperFindings, DependencyDiscoveryPartialsAndFailure) {
    // Drops the model so that the one made after the edit below starts with this discover
    // function.
    m_model.reset();
    // Atomic because the test changes it while discover may read it from another thread.
    std::atomic<bool> fail{true};
    auto& dependencies = services.engines.edit(ProjectDependencyEngine{});
    dependencies.discover = [&fail](const std::string&, const std::vector<std::string>&,
                                    const std::vector<std::string>&, int64_t limit, double time,
                                    const std::function<void(const ProjectDependencyDiscovery&)>& progress,
                                    const diskcore::CancellationToken&) {
        // The model must hand on these two limits unchanged; discover checks them on every run.
        EXPECT_EQ(limit, 150000);
        EXPECT_EQ(time, 45);
        ProjectDependencyDiscovery partial;
        // The partials report 0, 20 and then 10 folders. A count lower than the one shown is out
        // of date, so the model should stay at 20.
        partial.directoriesVisited = 0;
        progress(partial);
        partial.directoriesVisited = 20;
        progress(partial);
        partial.directoriesVisited = 10;
        progress(partial);
        // Fails after the partials went out, so the test sees what remains of them: the value
        // stays and no message is shown.
        if (fail) {
            throw diskcore::EngineError("POSIX", 5, "Input/output error");
        }
        partial.directoriesVisited = 30;
        partial.complete = false;
        return partial;
    };
    // A scan of this folder is what sets off the discovery in both halves of the test.
    std::string caches = services.home + "/Library/Caches";
    TreeBuilder tree(caches);
    tree.file(0, "f", 1);
    scanTo(tree.build());
    auto& m = model();
    ASSERT_TRUE(waitUntil([&] { return !m.feature<ProjectDependenciesModel>().discovery().loading; }));
    // Loading has ended, but a late partial could still be queued; this lets it through before the
    // value is read.
    settle();
    ASSERT_TRUE(m.feature<ProjectDependenciesModel>().discovery().value);
    EXPECT_EQ(m.feature<ProjectDependenciesModel>().discovery().value->directoriesVisited, 20) << "the later, smaller partial is ignored";
    EXPECT_FALSE(m.message());

    // The second run ends normally: its final result of 30 replaces the 20, and the unfinished
    // search keeps its complete flag at false.
    fail = false;
    scanTo(tree.build());
    ASSERT_TRUE(waitUntil([&] { return !m.feature<ProjectDependenciesModel>().discovery().loading; }));
    EXPECT_EQ(m.feature<ProjectDependenciesModel>().discovery().value->directoriesVisited, 30);
    EXPECT_FALSE(m.feature<ProjectDependenciesModel>().discovery().value->complete);
}

}  // namespace
}  // namespace zizarer::test
