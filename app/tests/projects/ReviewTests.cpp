// SPDX-License-Identifier: MIT
// The project review and its artefact staging, the batch stager, the App
// Data review, and what the cleanup run re-checks of both, on hand-built
// scans with engines that return chosen records.
#include <QSignalSpy>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "ModelTestSupport.h"

namespace zizarer::test {
namespace {

// Holds the next call of a fake engine until released.
class Gate {
public:
    // All three flags are reset together. A leftover m_open from an earlier release would let the
    // next held call straight through, and a leftover m_entered would make waitEntered return
    // before that call arrives.
    void armNext() {
        std::lock_guard lock(m_mutex);
        m_armed = true;
        m_entered = false;
        m_open = false;
    }
    // May run before the held call arrives: m_open is then already true when pass checks it, so
    // the call goes through without sleeping.
    void release() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Returns false after ten seconds without an entry, so a test that asserts on it fails instead
    // of hanging. The predicate also covers a call that entered before this wait began.
    bool waitEntered() {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_entered; });
    }
    // Called by the engine: blocks when armed (once).
    void pass() {
        std::unique_lock lock(m_mutex);
        // An unarmed gate costs nothing, so the fakes can call pass every time and only the tests
        // that arm it are held.
        if (!m_armed) {
            return;
        }
        // Disarming before the wait makes the hold good for one call. A second call passes while
        // the first is still held, which the tests with two overlapping reviews depend on.
        m_armed = false;
        m_entered = true;
        m_changed.notify_all();
        // The wait gives up m_mutex while it sleeps, so waitEntered, release and a second pass can
        // go on. After ten seconds the call continues even if nobody released it.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false, m_entered = false, m_open = false;
};

const char* const kCanceled = "Review canceled. Refresh project evidence to continue.";
const char* const kScanHint = "Review project evidence after scanning a workspace.";

// Two projects, "app" with three artefacts and "lib" with one, and a file
// beside them.
class Reviews : public ModelTest {
protected:
    // Puts the fakes in place before the scan, then builds a small tree and gives the model a
    // developer report. Each fake notes what it was given, and the fixture's fields decide what it
    // answers or throws.
    void SetUp() override {
        services.preflight = [this](const std::vector<int64_t>& ids, auto&&...) {
            std::lock_guard lock(mutex);
            // The id is noted before the refusal is decided, so a refused item appears in
            // `checked` as well.
            checked.push_back(ids.front());
            if (refused.count(ids.front())) {
                throw diskcore::EngineError("Cleanup", 1, "Checked and refused.");
            }
        };
        // Only the probes matter to the fake build. The scan and the report are ignored, which is
        // why an empty report is enough for these tests.
        services.engines.edit(ProjectReviewEngine::system()).build =
            [this](const diskcore::ScanResult&, const diskcore::DeveloperReport&,
                   const ProjectReviewEngine::ProbeMap& probes, diskcore::Date,
                   const diskcore::CancellationCheck&) { return buildRecords(probes); };
        services.engines.edit(ProjectReviewEngine::system()).gitEvidence =
            [this](const diskcore::ScanResult&,
                   const std::vector<diskcore::ProjectGitTrackingProbe::ProjectArtifacts>& projects,
                   const diskcore::CancellationToken&) {
                // The gate comes before the lock. A held call that kept the fixture mutex would
                // block the test when it changes reviewTag, and would block the second review as
                // well.
                gitGate.pass();
                std::lock_guard lock(mutex);
                std::map<int64_t, ProjectPurgeGitEvidence> evidence;
                for (const auto& project : projects) {
                    // Noted before the possible throw below, so failed probes are counted too.
                    probed.emplace_back(project.projectID, project.artifactIDs);
                    evidence[project.projectID] = ProjectPurgeGitEvidence::verified({}, {work});
                }
                if (gitFails) {
                    throw diskcore::EngineError("ProjectGit", 1, "git failed");
                }
                return evidence;
            };
        // Gives /root/work/app with node_modules, build and dist, /root/work/lib with .venv, and
        // /root/share with three application folders. The ids returned here are what the tests
        // stage and compare.
        TreeBuilder tree("/root");
        work = tree.folder(0, "work");
        app = tree.folder(work, "app");
        modules = tree.folder(app, "node_modules");
        tree.file(modules, "index.js", 40);
        buildFolder = tree.folder(app, "build");
        tree.file(buildFolder, "out.o", 30);
        dist = tree.folder(app, "dist");
        tree.file(dist, "bundle.js", 20);
        lib = tree.folder(work, "lib");
        venv = tree.folder(lib, ".venv");
        tree.file(venv, "python", 10);
        share = tree.folder(0, "share");
        oldApp = tree.folder(share, "OldApp");
        tree.file(oldApp, "state", 8);
        goneApp = tree.folder(share, "GoneApp");
        tree.file(goneApp, "state", 8);
        keptApp = tree.folder(share, "KeptApp");
        // Belongs to no project and to no application folder. Tests stage it as the bystander that
        // review changes must leave alone.
        notes = tree.file(0, "notes.txt", 5);
        services.engines.edit(AppDataReviewEngine::system()).collectReferences =
            [this](const diskcore::ApplicationSources& sources, diskcore::Date,
                   const AppReferenceLimits& limits, const diskcore::CancellationToken&) {
                // Passed before taking the lock, for the same reason as the git gate: the test
                // calls answer(), which needs the mutex, while a refresh is held.
                appGate.pass();
                std::lock_guard lock(mutex);
                // Counted after the gate, so a held call adds to the count only once it is let go.
                ++appReferences;
                referenceRoots = sources.dataDirs;
                referenceLimits = limits;
                return AppReference{};
            };
        services.engines.edit(AppDataReviewEngine::system()).analyze = [this](const diskcore::ScanResult&,
                                                const AppReference&,
                                                const std::vector<AppDataCategory>& categories,
                                                const diskcore::CancellationCheck&) {
            std::lock_guard lock(mutex);
            // The data home is the third category folder.
            analyzedRoot = categories.at(2).path;
            // The root is stored before this check, so a test can still see which root a failing
            // analysis was given.
            if (appDataFails) {
                throw diskcore::EngineError("AppLeftoverReview", 1, "The reference walk failed.");
            }
            return appData;
        };
        services.engines.edit(ProjectReviewEngine::system()).validateProposal =
            [this](const diskcore::ScanResult&, const std::map<int64_t, int64_t>& owners,
                   const std::map<int64_t, std::string>& plans, const std::vector<std::string>&,
                   const diskcore::CancellationToken&) {
                std::lock_guard lock(mutex);
                // Each call is appended before the check below can throw, so the list shows
                // refused calls too and keeps the grouping: one map for each call.
                validatedOwners.push_back(owners);
                // Overwritten by each call, so a test sees the plans of the last one.
                validatedPlans = plans;
                for (const auto& [artifact, project] : owners) {
                    // The default of -1 matches no project, so validation passes until a test
                    // names one.
                    if (project == changedProject) {
                        throw diskcore::EngineError("ProjectReview", 1,
                                                    "Project evidence changed.");
                    }
                }
            };
        // The scan makes the node ids of the tree valid in the model. Both reviews and the stager
        // look items up by these ids.
        scanTo(tree.build());
        // A review does not start without a report, as StartRefusals checks, so each test begins
        // with an empty one.
        editDeveloperReport(model(), [](auto& c) { c.report = std::make_shared<const DeveloperReport>(); });
    }

    // The records the fake engine gives: the first pass without evidence,
    // the second with each artefact protected while it is in `protectedIDs`
    // or its project's git evidence is missing.
    std::vector<ProjectPurgeRecord> buildRecords(const ProjectReviewEngine::ProbeMap& probes) {
        std::lock_guard lock(mutex);
        // A complete review builds twice, so a count that grows by two means one full review ran.
        ++builds;
        auto record = [&](int64_t project, std::vector<int64_t> artifacts) {
            ProjectPurgeRecord out;
            out.project.id = project;
            // The tag is read when the records are built, not when the review starts. It lets a
            // test tell the records of one review from those of another.
            out.signatures = {"review " + std::to_string(reviewTag)};
            auto probe = probes.find(project);
            for (int64_t id : artifacts) {
                ProjectPurgeArtifact artifact;
                artifact.finding.id = id;
                // A project without a probe counts as unverified, so in the first pass, which has
                // no probes, every artefact is protected and none can be staged.
                if (probe == probes.end() ||
                    probe->second.git.kind != ProjectPurgeGitEvidence::Kind::verified) {
                    artifact.protections.push_back(ProjectPurgeProtection::unverifiedGit);
                }
                // Added independently of the git evidence, so an artefact can stay protected in
                // the second pass although its project was verified.
                if (protectedIDs.count(id)) {
                    artifact.protections.push_back(ProjectPurgeProtection::trackedFile);
                }
                // The plan is taken from the probe and not from the model, so a plan found in a
                // record proves that the model handed it to the second pass.
                if (probe != probes.end()) {
                    if (auto plan = probe->second.recoveryPlans.find(id);
                        plan != probe->second.recoveryPlans.end()) {
                        artifact.userReviewedRecoveryPlan = plan->second;
                    }
                }
                out.artifacts.push_back(std::move(artifact));
            }
            return out;
        };
        // The order is relied on: records()[0] is app, and its artifacts[2] is dist.
        return {record(app, {modules, buildFolder, dist}), record(lib, {venv})};
    }

    // Runs one review to its end and checks that it is ready. A failed assertion leaves only this
    // helper, so the calling test still goes on.
    void review() {
        model().feature<ProjectReviewModel>().reviewProjects();
        settle();
        ASSERT_TRUE(model().feature<ProjectReviewModel>().status().isReady()) << model().feature<ProjectReviewModel>().status().text;
    }
    void waitIdle() {
        waitUntil([&] { return !model().busy(); }, 20000);
        settle();
        settle();
    }
    // Returns a copy taken under the lock, so the comparison does not race with a preflight that
    // is still adding ids.
    std::vector<int64_t> checkedIDs() {
        std::lock_guard lock(mutex);
        return checked;
    }

    // An App Data record of node `id` as the scan names it.
    AppLeftoverRecord record(int64_t id, AppLeftoverRecord::Status status =
                                             AppLeftoverRecord::Status::unattributedCandidate) {
        AppLeftoverRecord out;
        out.id = id;
        // Taken from the scan so that id and path agree. Tests of mismatched records change one of
        // the two afterwards.
        out.path = model().scan()->path(id);
        out.status = status;
        return out;
    }
    // What the fake analysis answers next.
    void answer(std::vector<AppLeftoverRecord> records, bool absenceEvidence = true) {
        // The answer is read when the analysis runs, not when the refresh starts. A refresh held
        // at appGate therefore gets whatever was set last before its release.
        std::lock_guard lock(mutex);
        // Cleared first so that nothing from an earlier answer is left in the result.
        appData = {};
        appData.records = std::move(records);
        appData.absenceEvidenceAvailable = absenceEvidence;
    }
    void refreshAppData() {
        model().feature<AppDataReviewModel>().refreshAppDataReview();
        settle();
    }
    // Runs the cleanup of the staged set with operations that touch nothing.
    void runCleanup() {
        // The staged ids are copied into a list of their own, so the run has its input even when
        // the staged set changes under it.
        NodeIDList ids(model().staged().begin(), model().staged().end());
        model().performReviewedCleanup(
            ids, {},
            [](const std::string&, const diskcore::FileIdentity&,
               const diskcore::CancellationToken&) { return diskcore::PermanentDeletion::Removal{1, {}}; },
            [](const std::string&, const diskcore::FileIdentity&) {
                return std::optional<std::string>();
            });
        waitIdle();
    }

    // Guards what the fakes share with the test body. The gates have their own mutex and must be
    // passed without holding this one.
    std::mutex mutex;
    Gate gitGate;
    Gate appGate;
    AppLeftoverReviewResult appData;
    bool appDataFails = false;
    int appReferences = 0;
    // This and the next two fields hold the arguments of the latest App Data engine calls, so
    // tests can check what the model passed on.
    std::vector<std::string> referenceRoots;
    AppReferenceLimits referenceLimits;
    std::string analyzedRoot;
    std::vector<std::map<int64_t, int64_t>> validatedOwners;
    std::map<int64_t, std::string> validatedPlans;
    int64_t changedProject = -1;
    // Every id the preflight saw, in call order, refused ones included. An empty list means that
    // staging was turned down before any check.
    std::vector<int64_t> checked;
    std::set<int64_t> refused;
    std::set<int64_t> protectedIDs;
    // One entry for each project in each git probe: the project id and the artefacts it was asked
    // about.
    std::vector<std::pair<int64_t, std::vector<int64_t>>> probed;
    bool gitFails = false;
    int builds = 0;
    int reviewTag = 1;
    int64_t work = 0, app = 0, modules = 0, buildFolder = 0, dist = 0, lib = 0, venv = 0, notes = 0;
    int64_t share = 0, oldApp = 0, goneApp = 0, keptApp = 0;
};

TEST_F(Reviews, AReviewProbesEachProjectOnceAndPublishesTheSecondPass) {
    auto& m = model();
    // Written straight into the map, because recordProjectRecoveryPlan would start a review of its
    // own and spoil the build count.
    m.feature<ProjectReviewModel>().recoveryPlans()[dist] = "npm run build";
    review();
    // The first build finds the artefacts to probe, the second judges them with the evidence.
    EXPECT_EQ(builds, 2);
    ASSERT_EQ(probed.size(), 2u);
    EXPECT_EQ(probed[0],
              (std::pair<int64_t, std::vector<int64_t>>{app, {modules, buildFolder, dist}}));
    EXPECT_EQ(probed[1], (std::pair<int64_t, std::vector<int64_t>>{lib, {venv}}));
    ASSERT_EQ(m.feature<ProjectReviewModel>().records().size(), 2u);
    // Only the second pass can give this: in the first each artefact still carries unverifiedGit,
    // so the set would be empty.
    EXPECT_EQ(m.feature<ProjectReviewModel>().records()[0].stageableArtifactIDs(),
              (std::set<int64_t>{modules, buildFolder, dist}));
    EXPECT_EQ(m.feature<ProjectReviewModel>().records()[0].artifacts[2].userReviewedRecoveryPlan, "npm run build");
}

TEST_F(Reviews, StartRefusals) {
    auto& m = model();
    m.setBusy(true, testSeam());
    m.feature<ProjectReviewModel>().reviewProjects();
    settle();
    EXPECT_EQ(m.feature<ProjectReviewModel>().status(), ProjectPurgeViewStatus::idle(kScanHint)) << "busy";
    m.setBusy(false, testSeam());
    // The model is free again here, so the missing report alone must be what stops the second
    // attempt.
    editDeveloperReport(m, [](auto& c) { c.report = nullptr; });
    m.feature<ProjectReviewModel>().reviewProjects();
    settle();
    EXPECT_EQ(m.feature<ProjectReviewModel>().status(), ProjectPurgeViewStatus::idle(kScanHint))
        << "no developer report";
    // The unchanged status would not rule out a review that ran and was dropped. The count shows
    // that neither attempt reached the engine.
    EXPECT_EQ(builds, 0);
}

TEST_F(Reviews, ASecondReviewCancelsTheFirstAndOnlyTheSecondPublishes) {
    auto& m = model();
    QSignalSpy published(&m.feature<ProjectReviewModel>(), &ProjectReviewModel::recordsChanged);
    // Armed before the review starts, otherwise the probe could run past the gate before the test
    // holds it.
    gitGate.armNext();
    m.feature<ProjectReviewModel>().reviewProjects();
    // From here on the first review is known to be past its first build and inside the git probe.
    ASSERT_TRUE(gitGate.waitEntered());
    // Kept now, because the next review puts its own handle in task().
    const JobHandle first = m.feature<ProjectReviewModel>().task();
    {
        std::lock_guard lock(mutex);
        reviewTag = 2;
    }
    // The gate was disarmed when the first call entered, so this review runs through while the
    // first is still held.
    m.feature<ProjectReviewModel>().reviewProjects();
    EXPECT_TRUE(first.isCancelled());
    // The first review ignores its token and finishes anyway: the version
    // guard alone must drop it.
    gitGate.release();
    settle();
    settle();
    EXPECT_TRUE(m.feature<ProjectReviewModel>().status().isReady());
    // Exactly one publication: a late result from the first review would make it two.
    EXPECT_EQ(published.count(), 1);
    ASSERT_FALSE(m.feature<ProjectReviewModel>().records().empty());
    EXPECT_EQ(m.feature<ProjectReviewModel>().records()[0].signatures, (std::vector<std::string>{"review 2"}));
}

TEST_F(Reviews, CancelOrAScanChangeDuringTheProbesDropsTheLateResult) {
    struct Case {
        const char* name;
        bool changeScan;
        ProjectPurgeViewStatus status;
        bool recordsKept;
    };
    // The scan change comes last, because after it the fixture's node ids no longer belong to the
    // model's scan.
    const Case cases[] = {
        {"cancel keeps the previous records", false, ProjectPurgeViewStatus::idle(kCanceled), true},
        {"another scan empties them", true, ProjectPurgeViewStatus::idle(kScanHint), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = model();
        {
            std::lock_guard lock(mutex);
            reviewTag = 1;
        }
        // Each case starts from a ready review with tag 1, so there are records that can be kept
        // or emptied.
        review();
        const auto before = m.feature<ProjectReviewModel>().records();
        {
            std::lock_guard lock(mutex);
            // The held review would publish "review 3", so a late result cannot be mistaken for
            // the records in `before`.
            reviewTag = 3;
        }
        gitGate.armNext();
        m.feature<ProjectReviewModel>().reviewProjects();
        ASSERT_TRUE(gitGate.waitEntered());
        EXPECT_TRUE(m.feature<ProjectReviewModel>().status().isLoading());
        if (c.changeScan) {
            TreeBuilder other("/other");
            other.file(0, "a", 1);
            // Not scanTo: its settling would wait for the held review.
            scanner->result = other.build();
            m.start("/other", std::nullopt, false, false, false);
            ASSERT_TRUE(waitUntil([&] { return !m.isScanning() && !m.busy(); }));
            // Checked before the release: the new scan itself must reset the review, without
            // waiting for the old probe to return.
            EXPECT_EQ(m.feature<ProjectReviewModel>().status(), c.status)
                << "invalidated while the probe still runs";
            // The new scan gets a report as well, so a missing report cannot be the reason why the
            // late result is dropped.
            editDeveloperReport(m, [](auto& c) { c.report = std::make_shared<const DeveloperReport>(); });
        } else {
            m.feature<ProjectReviewModel>().cancelProjectReview();
        }
        gitGate.release();
        settle();
        settle();
        EXPECT_EQ(m.feature<ProjectReviewModel>().status(), c.status);
        if (c.recordsKept) {
            EXPECT_EQ(m.feature<ProjectReviewModel>().records(), before);
        } else {
            EXPECT_TRUE(m.feature<ProjectReviewModel>().records().empty());
        }
    }
}

TEST_F(Reviews, AProbeErrorFailsTheReviewAndKeepsTheRecords) {
    auto& m = model();
    review();
    const auto before = m.feature<ProjectReviewModel>().records();
    // The probe now throws after the first build, so the review ends between its two passes and
    // has nothing new to publish.
    gitFails = true;
    m.feature<ProjectReviewModel>().reviewProjects();
    settle();
    EXPECT_EQ(m.feature<ProjectReviewModel>().status(),
              ProjectPurgeViewStatus::error(
                  "Project evidence unavailable. Refresh the review to try again."));
    // Unlike a change of scan, a failed probe leaves the earlier records in place. Only the status
    // tells that they were not refreshed.
    EXPECT_EQ(m.feature<ProjectReviewModel>().records(), before);
}

TEST_F(Reviews, RecoveryPlans) {
    struct Case {
        const char* name;
        std::optional<std::string> stored;  // before
        std::optional<std::string> plan;
        std::optional<std::string> after;
    };
    // Only the ends are trimmed: "  \n rebuild with make\t\n" becomes "rebuild with make", while
    // the break inside "make\nmake install" stays. A plan with nothing left after trimming counts
    // as no plan and removes the stored one.
    const Case cases[] = {
        {"trimmed at both ends", std::nullopt, std::string("  \n rebuild with make\t\n"),
         "rebuild with make"},
        {"inner line breaks stay", std::nullopt, std::string("make\nmake install"),
         "make\nmake install"},
        {"only spaces and line breaks remove the plan", "old", std::string(" \n\t\r\n "),
         std::nullopt},
        {"Unicode spaces count as spaces", "old", std::string("\u00a0\u2028\u3000"), std::nullopt},
        {"no plan removes it", "old", std::nullopt, std::nullopt},
    };
    auto& m = model();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Recording a plan needs a ready review, so each case runs one before it touches the
        // stored plan.
        review();
        if (c.stored) {
            // Stored after that review, so its records do not show this plan yet.
            m.feature<ProjectReviewModel>().recoveryPlans()[dist] = *c.stored;
        } else {
            m.feature<ProjectReviewModel>().recoveryPlans().erase(dist);
        }
        // Staged directly and without an owner entry, so the plan must take the artefact off the
        // list by its id.
        m.setStaged({dist}, testSeam());
        const int buildsBefore = builds;
        m.feature<ProjectReviewModel>().recordProjectRecoveryPlan(dist, c.plan);
        EXPECT_TRUE(m.staged().empty()) << "the artefact leaves the cleanup list";
        // Read before settle(), so the new review has to start within the call itself.
        EXPECT_TRUE(m.feature<ProjectReviewModel>().status().isLoading()) << "a new review starts";
        settle();
        // Two builds more, which is one full review and not two.
        EXPECT_EQ(builds, buildsBefore + 2);
        auto plan = m.feature<ProjectReviewModel>().recoveryPlans().find(dist);
        EXPECT_EQ(
            plan == m.feature<ProjectReviewModel>().recoveryPlans().end() ? std::nullopt : std::optional(plan->second),
            c.after);
        // The stored plan and the one in the record are checked apart: the map could be right
        // while the review still used the old value.
        EXPECT_EQ(m.feature<ProjectReviewModel>().records()[0].artifacts[2].userReviewedRecoveryPlan, c.after)
            << "the new review saw the plan";
    }
}

TEST_F(Reviews, RecoveryPlanRefusals) {
    auto& m = model();
    // Not ready yet.
    EXPECT_FALSE(m.feature<ProjectReviewModel>().recordProjectRecoveryPlan(dist, std::string("plan")));
    // A refused plan must leave no entry behind, not even an empty one.
    EXPECT_TRUE(m.feature<ProjectReviewModel>().recoveryPlans().empty());
    review();
    // An accepted plan unstages its artefact and starts a review. With notes staged, the checks
    // below can show that a refusal does neither.
    m.setStaged({notes}, testSeam());
    // An id that is no reviewed artefact, while busy, while Easy Move runs.
    EXPECT_FALSE(m.feature<ProjectReviewModel>().recordProjectRecoveryPlan(notes, std::string("plan")));
    m.setBusy(true, testSeam());
    EXPECT_FALSE(m.feature<ProjectReviewModel>().recordProjectRecoveryPlan(dist, std::string("plan")));
    m.setBusy(false, testSeam());
    // Easy Move has a busy flag of its own, separate from the model's, and either one must block
    // the change.
    m.feature<EasyMoveModel>().setBusy(true);
    EXPECT_FALSE(m.feature<ProjectReviewModel>().recordProjectRecoveryPlan(dist, std::string("plan")));
    m.feature<EasyMoveModel>().setBusy(false);
    EXPECT_TRUE(m.feature<ProjectReviewModel>().recoveryPlans().empty());
    EXPECT_EQ(m.staged(), (NodeIDSet{notes}));
    EXPECT_TRUE(m.feature<ProjectReviewModel>().status().isReady());
    // The caller learns of the refusals above and of an accepted plan.
    EXPECT_TRUE(m.feature<ProjectReviewModel>().recordProjectRecoveryPlan(dist, std::string("plan")));
}

TEST_F(Reviews, StagingArtefactsIsAllOrNothing) {
    auto& m = model();
    // Set before the review, because protection is decided when the records are built. build then
    // carries trackedFile and is not stageable.
    protectedIDs = {buildFolder};
    review();
    struct Case {
        const char* name;
        NodeIDList ids;
    };
    const Case refusals[] = {
        {"one protected id among three", {modules, buildFolder, dist}},
        {"an id that is no artefact", {modules, notes}},
        {"nothing", {}},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.name);
        // In the first two cases modules could be staged by itself. That it is not shows the whole
        // list is checked before the first item is added.
        m.feature<ProjectReviewModel>().stageProjectArtifacts(c.ids);
        waitIdle();
        EXPECT_TRUE(m.staged().empty());
        EXPECT_TRUE(m.feature<ProjectReviewModel>().stagedOwners().empty());
        EXPECT_TRUE(checkedIDs().empty()) << "no preflight ran";
    }
    // The ids span both projects and are out of tree order. Each must be mapped to its own
    // project, and the preflights must follow the order given here.
    m.feature<ProjectReviewModel>().stageProjectArtifacts({venv, dist, modules});
    waitIdle();
    EXPECT_EQ(m.staged(), (NodeIDSet{modules, dist, venv}));
    EXPECT_EQ(m.feature<ProjectReviewModel>().stagedOwners(),
              (std::map<int64_t, int64_t>{{modules, app}, {dist, app}, {venv, lib}}));
    EXPECT_EQ(checkedIDs(), (std::vector<int64_t>{venv, dist, modules})) << "in the given order";

    // Not ready (after a cancel): refused.
    m.setStaged({}, testSeam());
    // setStaged does not stand in for this: the owners are a map of their own and are emptied
    // separately.
    m.feature<ProjectReviewModel>().stagedOwners().clear();
    m.feature<ProjectReviewModel>().cancelProjectReview();
    m.feature<ProjectReviewModel>().stageProjectArtifacts({modules});
    waitIdle();
    EXPECT_TRUE(m.staged().empty());
}

TEST_F(Reviews, ANewReviewUnstagesArtefactsThatLostTheirStageability) {
    auto& m = model();
    review();
    m.feature<ProjectReviewModel>().stageProjectArtifacts({modules, dist});
    waitIdle();
    ASSERT_EQ(m.staged(), (NodeIDSet{modules, dist}));
    // notes joins without an owner entry, as an item staged from another view would.
    m.setStaged({modules, dist, notes}, testSeam());
    protectedIDs = {dist};
    review();
    // dist is now protected and leaves, modules is still stageable, and notes has no owner and so
    // is not the review's to remove.
    EXPECT_EQ(m.staged(), (NodeIDSet{modules, notes})) << "an item staged elsewhere stays";
    EXPECT_EQ(m.feature<ProjectReviewModel>().stagedOwners(), (std::map<int64_t, int64_t>{{modules, app}}));
}

TEST_F(Reviews, ABatchStopsAtTheFirstItemNotAdded) {
    auto& m = model();
    // The preflight passes modules, throws for build, and so the batch must end before dist.
    refused = {buildFolder};
    m.stageReviewBatch({modules, buildFolder, dist});
    waitIdle();
    // What was added before the refusal stays staged. A batch is not undone, unlike the artefact
    // staging, which adds nothing unless every id qualifies.
    EXPECT_EQ(m.staged(), (NodeIDSet{modules}));
    EXPECT_EQ(checkedIDs(), (std::vector<int64_t>{modules, buildFolder}))
        << "the third is never tried";
    // The message joins the node's name from the scan with the text of the engine's error.
    EXPECT_EQ(m.message(), "Could not add build to cleanup. Checked and refused.");
}

TEST_F(Reviews, ABatchSkipsItemsInsideAStagedFolderAndGoesOn) {
    auto& m = model();
    // With app staged, modules and dist are already covered by it. They are passed over without a
    // preflight, and the batch carries on to notes instead of stopping.
    m.setStaged({app}, testSeam());
    m.stageReviewBatch({modules, notes, dist});
    waitIdle();
    EXPECT_EQ(m.staged(), (NodeIDSet{app, notes}));
    EXPECT_EQ(checkedIDs(), (std::vector<int64_t>{notes}));
}

TEST_F(Reviews, ABatchWithABadIdOrWhileBusyStagesNothing) {
    auto& m = model();
    struct Case {
        const char* name;
        NodeIDList ids;
        bool busy = false;
        bool moving = false;
    };
    // Each list holds notes, which could be staged alone. An empty result therefore means that one
    // bad id, or the state of the model, turned down the whole batch.
    const Case cases[] = {
        {"the scan root", {notes, 0}},
        {"an id beyond the node count", {notes, 9999}},
        {"a negative id", {-1, notes}},
        {"the model busy", {notes}, true},
        {"Easy Move running", {notes}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.setBusy(c.busy, testSeam());
        m.feature<EasyMoveModel>().setBusy(c.moving);
        m.stageReviewBatch(c.ids);
        // Both flags are cleared right after the call, so the refusal must happen in the call. A
        // batch that merely waited for the model would now stage notes and fail the test.
        m.setBusy(false, testSeam());
        m.feature<EasyMoveModel>().setBusy(false);
        waitIdle();
        EXPECT_TRUE(m.staged().empty());
        EXPECT_TRUE(checkedIDs().empty());
    }
}

TEST_F(Reviews, ANewBatchCancelsTheRunningOneBeforeItsNextItem) {
    auto& m = model();
    // As soon as the first item of the first batch is staged and the model
    // is free again, a second batch starts.
    bool started = false;
    JobHandle first;
    QObject::connect(&m, &ExplorerModel::busyChanged, &m, [&] {
        // Reacts once, when the model is free with modules staged: between the first item and the
        // second. Without `started`, the busy changes of the second batch would set off further
        // batches.
        if (!started && !m.busy() && m.staged().count(modules)) {
            started = true;
            // Taken before the next call, which replaces the task with that of the new batch.
            first = m.reviewBatchTask();
            m.stageReviewBatch({notes});
        }
    });
    m.stageReviewBatch({modules, buildFolder, dist});
    waitIdle();
    ASSERT_TRUE(started);
    EXPECT_TRUE(first.isCancelled());
    // modules stays although its batch was cancelled: cancelling stops further items but does not
    // take back added ones.
    EXPECT_EQ(m.staged(), (NodeIDSet{modules, notes}));
    EXPECT_EQ(checkedIDs(), (std::vector<int64_t>{modules, notes}))
        << "the first batch never reached build";
}

// --- App Data ---

TEST(AppDataFolders, DataFolderFollowsXdgDataHome) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        std::string libraryRoot;
    };
    // Only an absolute value counts. "data" falls back to the default under the home folder, and
    // "/srv/data/" becomes "/srv/data", so paths built from it have no double slash.
    const Case cases[] = {
        {"unset", {}, "/home/u/.local/share"},
        {"empty", {{"XDG_DATA_HOME", ""}}, "/home/u/.local/share"},
        {"relative values are ignored", {{"XDG_DATA_HOME", "data"}}, "/home/u/.local/share"},
        {"absolute, trailing slash dropped", {{"XDG_DATA_HOME", "/srv/data/"}}, "/srv/data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto locations = AppDataLocations::forUser("/home/u", c.environment);
        EXPECT_EQ(locations.libraryRoot, c.libraryRoot);
        // The user's data folder comes first and the system folders follow, whatever the
        // environment says.
        EXPECT_EQ(locations.sources.dataDirs,
                  (std::vector<std::string>{c.libraryRoot, "/usr/local/share", "/usr/share"}));
        EXPECT_EQ(locations.sources.flatpakUserDir, c.libraryRoot + "/flatpak");
        EXPECT_EQ(locations.sources.appImageDir, "/home/u/Applications");
        std::vector<std::string> categories;
        for (const auto& category : locations.categories) {
            categories.push_back(category.label);
        }
        // A folder below the home is labelled with "~", another by its full path. The order
        // matters as well: the fixture's fake analysis takes the third category as the data
        // folder.
        EXPECT_EQ(categories, (std::vector<std::string>{"~/.config", "~/.cache",
                                                        c.libraryRoot == "/srv/data" ? "/srv/data" : "~/.local/share",
                                                        "~/.local/state", "~/.var/app", "~/.config/autostart"}));
    }
}

// A data or state folder set to the home folder, or above it, holds the
// owner's own folders: the review leaves it out rather than judge them.
TEST(AppDataFolders, TheHomeOrAFolderAboveItIsNoDataFolder) {
    // The first value equals the home once its trailing slash is dropped, the second is its
    // parent. Both forms have to be recognised.
    const auto locations =
        AppDataLocations::forUser("/home/u", {{"XDG_DATA_HOME", "/home/u/"}, {"XDG_STATE_HOME", "/home"}});
    // The root is still reported as set. Only the category for it is left out.
    EXPECT_EQ(locations.libraryRoot, "/home/u");
    std::vector<std::string> categories;
    for (const auto& category : locations.categories) {
        categories.push_back(category.label);
    }
    // The data and state categories are gone and not replaced by ~/.local/share and
    // ~/.local/state.
    EXPECT_EQ(categories, (std::vector<std::string>{"~/.config", "~/.cache", "~/.var/app", "~/.config/autostart"}));
}

TEST(ReviewEngines, NothingOutsideTheDataFoldersIsStageable) {
    // The tree exists only in memory. With no such folder on disk, the real engines used here find
    // nothing to read for it.
    TreeBuilder tree("/nonexistent-zizarer-root");
    int64_t folder = tree.folder(0, "a");
    auto scan = tree.build();
    // The projects engine: no project signature, no record; a folder outside
    // any work tree has no git evidence; a project that cannot be rescanned
    // is never approved.
    const auto projects = ProjectReviewEngine::system();
    EXPECT_TRUE(projects.build(*scan, DeveloperReport{}, {}, diskcore::Date{}, {}).empty());
    // The project keeps an entry, marked unavailable, instead of being left out of the map.
    EXPECT_EQ(projects.gitEvidence(*scan, {{folder, {}}}, {}),
              (std::map<int64_t, ProjectPurgeGitEvidence>{{folder, ProjectPurgeGitEvidence::unavailable()}}));
    EXPECT_NO_THROW(projects.validateProposal(*scan, {}, {}, {}, {}))
        << "no owners: nothing to verify";
    // A recorded plan does not help: a project whose evidence cannot be read again is refused with
    // an error.
    EXPECT_THROW(projects.validateProposal(*scan, {{folder, folder}}, {{folder, "plan"}}, {}, {}),
                 diskcore::EngineError);
    const auto result = analyzeAppData(AppDataReviewEngine::system(), *scan,
                                       AppDataLocations::forUser("/home/u", {}), {});
    // The scan holds nothing below /home/u, so none of the category folders is in it and no record
    // can arise.
    EXPECT_TRUE(result.records.empty());
    EXPECT_TRUE(result.candidates().empty());
}

TEST_F(Reviews, AppDataRefreshPublishesWithTheLibraryRoot) {
    auto& m = model();
    answer({record(oldApp), record(keptApp, AppLeftoverRecord::Status::protectedData)});
    // An old error is planted to show that starting a refresh clears it at once, before a result
    // arrives.
    m.feature<AppDataReviewModel>().setReview({std::nullopt, false, std::string("old error")});
    m.feature<AppDataReviewModel>().refreshAppDataReview();
    EXPECT_TRUE(m.feature<AppDataReviewModel>().review().loading);
    EXPECT_FALSE(m.feature<AppDataReviewModel>().review().error);
    settle();
    EXPECT_FALSE(m.feature<AppDataReviewModel>().review().loading);
    ASSERT_TRUE(m.feature<AppDataReviewModel>().review().value);
    // The protected record is part of the result but not a candidate.
    EXPECT_EQ(m.feature<AppDataReviewModel>().review().value->candidates(), (std::vector<AppLeftoverRecord>{record(oldApp)}));
    const std::string root = services.home + "/.local/share";
    EXPECT_EQ(m.feature<AppDataReviewModel>().libraryRoot(), root);
    EXPECT_EQ(analyzedRoot, root);
    EXPECT_EQ(referenceRoots, AppDataLocations::forUser(services.home, {}).sources.dataDirs);
    EXPECT_EQ(referenceLimits.maximumEntries, 20000);
    EXPECT_EQ(referenceLimits.maximumApplications, 5000);
    EXPECT_EQ(referenceLimits.maximumDepth, 12);

    // Busy: nothing happens, the old result stays.
    answer({});
    // The fake would now answer with no records, so a refresh that ran in spite of the busy flag
    // would empty the result.
    m.setBusy(true, testSeam());
    m.feature<AppDataReviewModel>().refreshAppDataReview();
    settle();
    m.setBusy(false, testSeam());
    EXPECT_EQ(m.feature<AppDataReviewModel>().review().value->records.size(), 2u);
    // Still the one call of the first refresh: the refused one never reached the engine.
    EXPECT_EQ(appReferences, 1);
}

TEST_F(Reviews, StagingAnAppDataRecord) {
    using Status = AppLeftoverRecord::Status;
    auto& m = model();
    struct Case {
        const char* name;
        std::vector<AppLeftoverRecord> records;
        bool absenceEvidence;
        AppLeftoverRecord staged;
        bool added;
    };
    // Right id, but a path that names no node in the scan.
    AppLeftoverRecord moved = record(oldApp);
    moved.path = "/root/share/Renamed";
    // The opposite mismatch: the path belongs to oldApp and the id to goneApp, both real nodes.
    // Staging it would put a folder on the list that the record does not describe.
    AppLeftoverRecord otherNode = record(oldApp);
    otherNode.id = goneApp;
    // The two mismatched records are also in the review itself, so being listed there is not
    // enough. The id and path must also agree with the scan.
    const Case cases[] = {
        {"a protected record",
         {record(oldApp, Status::protectedData)},
         true,
         record(oldApp, Status::protectedData),
         false},
        {"an unidentified record",
         {record(oldApp, Status::unidentified)},
         true,
         record(oldApp, Status::unidentified),
         false},
        {"a candidate without absence evidence", {record(oldApp)}, false, record(oldApp), false},
        {"a record that is not in the review", {record(goneApp)}, true, record(oldApp), false},
        {"a candidate whose path no longer names its node", {moved}, true, moved, false},
        {"a path of another node", {otherNode}, true, otherNode, false},
        {"a candidate", {record(oldApp)}, true, record(oldApp), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.setStaged({}, testSeam());
        // The staged set and the map of App Data paths are separate state, so both are emptied or
        // a case would inherit the one before.
        m.feature<AppDataReviewModel>().stagedAppData().clear();
        answer(c.records, c.absenceEvidence);
        refreshAppData();
        m.feature<AppDataReviewModel>().stageAppData(c.staged);
        waitIdle();
        EXPECT_EQ(m.staged(), c.added ? NodeIDSet{c.staged.id} : NodeIDSet{});
        using Paths = std::map<int64_t, std::string>;
        // The path is kept beside the id, and an item that was not added must leave no entry here
        // either.
        EXPECT_EQ(m.feature<AppDataReviewModel>().stagedAppData(), (c.added ? Paths{{c.staged.id, c.staged.path}} : Paths{}));
    }

    // The model's state refuses a candidate too.
    m.setStaged({}, testSeam());
    m.feature<AppDataReviewModel>().stagedAppData().clear();
    m.setBusy(true, testSeam());
    m.feature<AppDataReviewModel>().stageAppData(record(oldApp));
    m.setBusy(false, testSeam());
    m.feature<EasyMoveModel>().setBusy(true);
    m.feature<AppDataReviewModel>().stageAppData(record(oldApp));
    m.feature<EasyMoveModel>().setBusy(false);
    // Holds a refresh so that the next attempt comes while the review is loading. The record was a
    // candidate in the last case, so only the state can refuse it.
    appGate.armNext();
    m.feature<AppDataReviewModel>().refreshAppDataReview();
    ASSERT_TRUE(appGate.waitEntered());
    m.feature<AppDataReviewModel>().stageAppData(record(oldApp));
    appGate.release();
    waitIdle();
    EXPECT_TRUE(m.staged().empty());
    EXPECT_TRUE(m.feature<AppDataReviewModel>().stagedAppData().empty());
}

TEST_F(Reviews, ARefreshUnstagesWhatIsNoLongerACandidate) {
    auto& m = model();
    answer({record(oldApp), record(goneApp)});
    refreshAppData();
    m.feature<AppDataReviewModel>().stageAppData(record(oldApp));
    // The staging has to finish first, because a busy model refuses the next record.
    waitIdle();
    m.feature<AppDataReviewModel>().stageAppData(record(goneApp));
    waitIdle();
    m.setStaged({oldApp, goneApp, notes}, testSeam());
    answer({record(oldApp), record(goneApp, AppLeftoverRecord::Status::protectedData)});
    refreshAppData();
    // goneApp turned protected and leaves. notes stays, since it has no entry in stagedAppData.
    EXPECT_EQ(m.staged(), (NodeIDSet{oldApp, notes}));
    EXPECT_EQ(m.feature<AppDataReviewModel>().stagedAppData(),
              (std::map<int64_t, std::string>{{oldApp, m.scan()->path(oldApp)}}));

    // A failed refresh unstages every App Data item, candidates included,
    // and keeps the earlier library root.
    appDataFails = true;
    refreshAppData();
    // The view gets a fixed text. The engine's own "The reference walk failed." is not shown here,
    // while the cleanup run does report it.
    EXPECT_EQ(m.feature<AppDataReviewModel>().review().error, "App reference unavailable. Refresh to try again.");
    // A failed refresh drops the earlier result, where a failed project review keeps its records.
    // Without a reference, nothing counts as a candidate any more.
    EXPECT_FALSE(m.feature<AppDataReviewModel>().review().value);
    EXPECT_FALSE(m.feature<AppDataReviewModel>().review().loading);
    EXPECT_EQ(m.staged(), (NodeIDSet{notes}));
    EXPECT_TRUE(m.feature<AppDataReviewModel>().stagedAppData().empty());
    EXPECT_EQ(m.feature<AppDataReviewModel>().libraryRoot(), services.home + "/.local/share");
}

TEST_F(Reviews, OnlyTheLatestAppDataReviewPublishes) {
    struct Case {
        const char* name;
        bool cancel;  // else a second refresh
    };
    // The cancel case runs first, while no result has been published. An empty value at its end
    // then shows that the late one was dropped.
    for (const Case c : {Case{"cancel", true}, Case{"another refresh", false}}) {
        SCOPED_TRACE(c.name);
        auto& m = model();
        answer({record(oldApp)});
        appGate.armNext();
        m.feature<AppDataReviewModel>().refreshAppDataReview();
        ASSERT_TRUE(appGate.waitEntered());
        const JobHandle first = m.feature<AppDataReviewModel>().task();
        if (c.cancel) {
            m.feature<AppDataReviewModel>().cancelAppDataReview();
            EXPECT_FALSE(m.feature<AppDataReviewModel>().review().loading);
        } else {
            // The gate holds one call only, so this refresh runs to its end and publishes oldApp.
            m.feature<AppDataReviewModel>().refreshAppDataReview();
            // The second finishes while the first still waits.
            ASSERT_TRUE(waitUntil([&] { return !m.feature<AppDataReviewModel>().review().loading; }));
            answer({record(goneApp)});
        }
        EXPECT_TRUE(first.isCancelled());
        // The first ignores its token and returns a result anyway.
        appGate.release();
        settle();
        settle();
        if (c.cancel) {
            EXPECT_FALSE(m.feature<AppDataReviewModel>().review().value);
            EXPECT_EQ(m.feature<AppDataReviewModel>().review().error,
                      "Review canceled. Refresh the app reference to continue.");
        } else {
            ASSERT_TRUE(m.feature<AppDataReviewModel>().review().value);
            // The late first analysis answers with goneApp, since the answer was changed before
            // the release. Seeing oldApp proves that it was not published.
            EXPECT_EQ(m.feature<AppDataReviewModel>().review().value->records, (std::vector<AppLeftoverRecord>{record(oldApp)}));
            EXPECT_FALSE(m.feature<AppDataReviewModel>().review().error);
        }
        EXPECT_FALSE(m.feature<AppDataReviewModel>().review().loading);
    }
}

TEST_F(Reviews, InspectingARecordOpensItsFolder) {
    auto& m = model();
    answer({record(oldApp, AppLeftoverRecord::Status::protectedData)});
    refreshAppData();
    m.setWorkspace(Workspace::appData);
    // goneApp is in the scan but not in the review.
    m.feature<AppDataReviewModel>().inspectAppData(record(goneApp));
    AppLeftoverRecord moved = record(oldApp);
    moved.path = "/root/share/Renamed";
    m.feature<AppDataReviewModel>().inspectAppData(moved);
    EXPECT_EQ(m.workspace(), Workspace::appData)
        << "records outside the review or the scan do nothing";
    // A protected record can be opened although it could not be staged: looking at a folder needs
    // no candidate status.
    m.feature<AppDataReviewModel>().inspectAppData(record(oldApp, AppLeftoverRecord::Status::protectedData));
    EXPECT_EQ(m.workspace(), Workspace::explore);
    EXPECT_EQ(m.storageSection(), StorageSection::explore);
    EXPECT_EQ(m.selected(), oldApp);
    EXPECT_EQ(m.focus(), oldApp);
}

// --- The cleanup run's re-checks ---

TEST_F(Reviews, TheCleanupRunReChecksProjectEvidencePerArtefact) {
    auto& m = model();
    // Set by hand together with the owners, so no preflight of a staging run is in `checked` and
    // the list shows the cleanup run alone.
    m.setStaged({modules, venv, notes}, testSeam());
    m.feature<ProjectReviewModel>().stagedOwners() = {{modules, app}, {venv, lib}};
    m.feature<ProjectReviewModel>().recoveryPlans()[modules] = "npm ci";
    // Only the evidence of lib fails, so venv must be refused while modules from app goes on.
    changedProject = lib;
    runCleanup();
    EXPECT_EQ(m.quickCleanupFailures().at(venv), "Project evidence changed.");
    // venv is missing because its evidence failed first, and a refused item gets no preflight.
    EXPECT_EQ(checkedIDs(), (std::vector<int64_t>{modules, notes}))
        << "the preflight follows the evidence";
    // One call for each item with just its own owner, so a failing project cannot hold back the
    // artefacts of another. notes has no owner and gives an empty map.
    EXPECT_EQ(validatedOwners,
              (std::vector<std::map<int64_t, int64_t>>{{{modules, app}}, {{venv, lib}}, {}}));
    // These are the plans of the last call, the one for notes: the plans are passed whole, not cut
    // down to the item.
    EXPECT_EQ(validatedPlans, (std::map<int64_t, std::string>{{modules, "npm ci"}}));
}

TEST_F(Reviews, TheCleanupRunReAnalysesAppDataOnce) {
    const std::string incomplete =
        "App reference changed or is incomplete. Refresh App Data and review again.";
    struct Case {
        const char* name;
        bool fails;
        bool absenceEvidence;
        std::vector<int64_t> candidates;
        std::map<int64_t, std::string> failures;  // of oldApp, goneApp
        std::vector<int64_t> checked;
    };
    // A failed re-check hits only the App Data items. With oldApp as the sole candidate, goneApp
    // gets the message while oldApp and notes go on to the preflight.
    const Case cases[] = {
        {"both still candidates", false, true, {oldApp, goneApp}, {}, {oldApp, goneApp, notes}},
        {"one no longer a candidate",
         false,
         true,
         {oldApp},
         {{goneApp, incomplete}},
         {oldApp, notes}},
        {"no absence evidence",
         false,
         false,
         {oldApp, goneApp},
         {{oldApp, incomplete}, {goneApp, incomplete}},
         {notes}},
        {"the re-analysis fails for both",
         true,
         true,
         {oldApp, goneApp},
         {{oldApp, "The reference walk failed."}, {goneApp, "The reference walk failed."}},
         {notes}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& m = model();
        // Failures of the previous case would otherwise still be there to satisfy the checks
        // below.
        m.setQuickCleanupFailures({}, testSeam());
        {
            std::lock_guard lock(mutex);
            checked.clear();
            appReferences = 0;
            appDataFails = c.fails;
        }
        std::vector<AppLeftoverRecord> records;
        for (int64_t id : c.candidates) {
            records.push_back(record(id));
        }
        answer(records, c.absenceEvidence);
        m.setStaged({oldApp, goneApp, notes}, testSeam());
        // The entries name oldApp and goneApp as App Data items with the paths they were staged
        // under. notes has none and is not subject to the re-analysis.
        m.feature<AppDataReviewModel>().stagedAppData() = {{oldApp, m.scan()->path(oldApp)}, {goneApp, m.scan()->path(goneApp)}};
        // Differs from the default below the home, so the check further down can tell the stored
        // root from one worked out again.
        m.feature<AppDataReviewModel>().libraryRoot() = "/data";
        runCleanup();
        // One analysis serves both items, also when it fails: the error is reported for each of
        // them without a second attempt.
        EXPECT_EQ(appReferences, 1);
        EXPECT_EQ(analyzedRoot, "/data") << "the root of the review that staged them";
        EXPECT_EQ(checkedIDs(), c.checked);
        // Goes through the expected failures only. That the other items passed is seen from the
        // preflight list above.
        for (const auto& [id, text] : c.failures) {
            EXPECT_EQ(m.quickCleanupFailures().at(id), text);
        }
    }
}

}  // namespace
}  // namespace zizarer::test
