// SPDX-License-Identifier: MIT
// The Projects road on real git and the real model: a project's untracked
// dependencies get a recovery plan, are staged through the project review
// and go to the Trash through the reviewed cleanup, unless a file inside
// them was committed after the review.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "ModelTestSupport.h"
#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/projects/ProjectProposalValidation.h"
#include "diskcore/scan/DiskScanner.h"

namespace zizarer::test {
namespace {

// Runs a fixed shell line of the test's own (paths are the test's folders).
void sh(const std::string& line) {
    const std::string command = "set -e; export GIT_CONFIG_NOSYSTEM=1 HOME=/nonexistent; " + line + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << line;
}

const char* kGit = "git -c user.name=T -c user.email=t@example.org -c init.defaultBranch=main";

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

class ProjectReviewOnDisk : public ModelTest {
protected:
    // <temp>/code/site: package.json committed, node_modules untracked (no
    // links), everything, ".git" too, dated a month back.
    void SetUp() override {
        code = temp.make("code");
        site = code + "/site";
        temp.write("code/site/package.json", "{\"name\":\"site\",\"version\":\"1.0.0\"}\n");
        temp.write("code/site/node_modules/left-pad/index.js", "module.exports = 1;\n");
        sh("cd '" + site + "' && " + kGit + " init -q && " + kGit + " add package.json && " + kGit +
           " commit -q -m start");
        sh("find '" + code + "' -exec touch -h -d '30 days ago' {} +");
        services.preflight = [this](const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                                    const AcknowledgedReviews& acknowledged, const std::vector<std::string>& excluded,
                                    const std::set<int64_t>& regenerable, const std::string& home,
                                    const diskcore::CancellationToken& cancel) {
            auto sources = diskcore::CleanupActiveUse::systemSources();
            sources.temporaryFolder = temp.path();
            CleanupPreflight::validate(ids, scan, acknowledged, excluded, regenerable, home, cancel, sources);
        };
        diskcore::ScanOptions options;
        options.root = code;
        scanTo(std::make_shared<const diskcore::ScanResult>(diskcore::DiskScanner::scan(options, {})));
        ASSERT_TRUE(waitUntil([&] { return model().developerReport().report() != nullptr; }));
        modules = nodeNamed("node_modules");
        ASSERT_GE(modules, 0);
    }

    int64_t nodeNamed(std::string_view name) const {
        const auto& nodes = m_model->scan()->nodes;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].name == name) {
                return static_cast<int64_t>(i);
            }
        }
        return -1;
    }

    // Reviews, waits for the review to be ready and returns whether the
    // dependencies may be staged.
    bool reviewed() {
        ProjectReviewModel& review = model().feature<ProjectReviewModel>();
        review.reviewProjects();
        if (!waitUntil([&] { return !review.status().isLoading(); }, 60000) || !review.status().isReady()) {
            ADD_FAILURE() << review.status().text;
            return false;
        }
        return review.records().size() == 1 && review.records()[0].stageableArtifactIDs().count(modules);
    }

    std::string code, site;
    int64_t modules = -1;
};

// Whether a file inside the dependencies is committed between staging and
// the run: then the run keeps them and says why.
class ProjectRoadOnDisk : public ProjectReviewOnDisk, public ::testing::WithParamInterface<bool> {};

TEST_P(ProjectRoadOnDisk, PlannedDependenciesGoToTheTrashUnlessAFileInsideWasCommitted) {
    const bool commitInside = GetParam();
    ProjectReviewModel& review = model().feature<ProjectReviewModel>();
    EXPECT_FALSE(reviewed()) << "without a plan or evidence the dependencies stay";
    ASSERT_TRUE(review.recordProjectRecoveryPlan(modules, std::string("npm install")));
    ASSERT_TRUE(waitUntil([&] { return !review.status().isLoading(); }, 60000));
    ASSERT_TRUE(review.records().size() == 1 && review.records()[0].stageableArtifactIDs().count(modules))
        << review.status().text;

    review.stageProjectArtifacts({modules});
    ASSERT_TRUE(waitUntil([&] { return model().staged().count(modules) && !model().busy(); }, 30000))
        << model().progress();
    if (commitInside) {
        sh("cd '" + site + "' && " + kGit + " add -f node_modules/left-pad/index.js && " + kGit +
           " commit -q -m vendored");
    }
    // The owner's switch off: dependencies go to the Trash, not for good.
    model().setDeleteNodeCachesPermanently(false);
    platform.answers = {1};
    model().trashStaged();
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }, 60000));
    settle();

    EXPECT_EQ(exists(site + "/node_modules/left-pad/index.js"), commitInside);
    EXPECT_EQ(exists(temp.path() + "/Trash/files/node_modules/left-pad/index.js"), !commitInside);
    EXPECT_TRUE(exists(site + "/package.json"));
    const auto& failures = model().quickCleanupFailures();
    if (commitInside) {
        ASSERT_TRUE(failures.count(modules));
        EXPECT_EQ(failures.at(modules), diskcore::ProjectProposalValidation::kChangedMessage);
    } else {
        EXPECT_FALSE(failures.count(modules)) << failures.at(modules);
    }
}

INSTANTIATE_TEST_SUITE_P(CommittedOrNot, ProjectRoadOnDisk, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FileInsideCommitted" : "Untouched"; });

}  // namespace
}  // namespace zizarer::test
