// SPDX-License-Identifier: MIT
// The staging set: adding an item after its safety check, removing it, and
// the questions asked on the way.
#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/FeatureSet.h"
#include "model/StorageLabels.h"

namespace zizarer {

// One call of `stage`: its item, callbacks and the scan it started from.
// `didFinish` runs exactly once, through `finish()`.
struct ExplorerModel::StagingContext {
    int64_t id = 0;
    std::string label;
    std::string path;
    Authorization authorization;
    Callback didStage;
    Callback didFinish;
    // The scan version when the check began; a different m_scanVersion later means the id may name
    // another item.
    QUuid version;
    // Holds the scan while the worker and the callbacks read it, even if the model moves on to
    // another.
    diskcore::SharedScan scan;
    diskcore::CancellationToken token;
    bool finished = false;

    void finish() {
        if (!finished) {
            // Set before the callback runs, so a callback that leads back here does not run a
            // second time.
            finished = true;
            if (didFinish) {
                didFinish();
            }
        }
    }
};

// Starts the check of one item and returns; the outcome arrives later through runStagingCheck.
// Each refusal before the work begins calls only didFinish, with no message and no didStage, so a
// caller adding several items can still move on.
void ExplorerModel::stage(int64_t id, Authorization authorization, Callback didStage, Callback didFinish) {
    auto staging = std::make_shared<StagingContext>();
    staging->id = id;
    staging->authorization = std::move(authorization);
    staging->didStage = std::move(didStage);
    staging->didFinish = std::move(didFinish);
    if (!m_scan || !m_work.allows(WorkRequest::stageCleanup)) {
        staging->finish();
        return;
    }
    // An id is an index into the scan's nodes, so it is checked before anything below uses it as
    // one.
    if (id < 0 || id >= static_cast<int64_t>(m_scan->nodes.size())) {
        staging->finish();
        return;
    }
    // An empty authorization means no condition. It is asked here and again by
    // stagingStillApplies, because the answer can change while the worker runs.
    if (staging->authorization && !staging->authorization()) {
        staging->finish();
        return;
    }
    // A module whose item this is may ask the owner first (the AI sessions
    // offer to archive a sessions folder).
    if (m_features->beforeStaging(id) == StagingAnswer::stop) {
        staging->finish();
        return;
    }
    staging->label = StorageLabels::component(m_scan->nodes[static_cast<size_t>(id)].name);
    staging->version = m_scanVersion;
    staging->scan = m_scan;
    staging->path = m_scan->path(id);
    setLastTrashedURLs({});
    // A new attempt drops the item's earlier cleanup failure. The map is edited as a copy and
    // handed to the setter instead of being changed in place.
    if (m_quickCleanupFailures.count(id)) {
        auto failures = m_quickCleanupFailures;
        failures.erase(id);
        setQuickCleanupFailures(std::move(failures));
    }
    // From here on every ending must finish m_busyWork as well as the context. The cancel action
    // uses the context's own token, the one the job gets and stagingStillApplies asks.
    m_busyWork = m_work.begin(WorkKind::cleanupCheck, "Checking " + staging->label,
                              [token = staging->token] { token.cancel(); });
    setProgress("Checking " + staging->label + "…");
    runStagingCheck(staging, {});
}

// Runs the preflight on a worker and publishes its outcome. The first pass has no acknowledged
// reviews; if the owner accepts an incomplete check, the method calls itself with that review for
// the same item. A second pass never asks again, so one call of stage leads to at most two checks
// and one question.
void ExplorerModel::runStagingCheck(std::shared_ptr<StagingContext> staging, AcknowledgedReviews acknowledged) {
    // Everything the worker needs is copied into locals first, so the job reads no member of the
    // model.
    auto preflight = m_services->preflight;
    auto excluded = m_excludedFolders;
    auto regenerable = regenerableCleanupIDs({staging->id}, *staging->scan, m_services->home);
    auto home = m_services->home;
    auto scan = staging->scan;
    int64_t id = staging->id;
    bool secondPass = !acknowledged.empty();
    auto work = [=](const diskcore::CancellationToken& token) {
        // Items added one after another share a recent walk of the
        // processes; the cleanup's confirmation checks with walks of its own.
        const diskcore::StagingEvidenceScope evidence;
        // A refusal is thrown and arrives as outcome.error; the true below is reached only when
        // the item passed.
        preflight({id}, *scan, acknowledged, excluded, regenerable, home, token);
        return true;
    };
    auto publish = [this, staging, secondPass, acknowledged](const JobOutcome<bool>& outcome) {
        if (outcome.cancelled) {
            finishStaging(staging, nullptr, true);
            return;
        }
        if (outcome.error) {
            const CleanupPreflightError* incomplete = nullptr;
            try {
                std::rethrow_exception(outcome.error);
            } catch (const CleanupPreflightError& error) {
                // Only an incomplete rescan that carries a review can be put to the owner. Any
                // other preflight error leaves the pointer null and ends the staging as a failure.
                if (error.kind() == CleanupPreflightError::Case::incompleteRescan && error.review()) {
                    incomplete = &error;
                }
                if (!incomplete || secondPass) {
                    finishStaging(staging, outcome.error, false);
                    return;
                }
                // The incomplete-check path.
                if (!stagingStillApplies(staging)) {
                    return;
                }
                // Copied because the review is still needed in the next pass, after the exception
                // being handled here is gone.
                auto review = *incomplete->review();
                if (!review.canAcknowledge) {
                    finishStaging(staging,
                                  std::make_exception_ptr(CleanupPreflightError::incompleteRescan(staging->path, review)),
                                  false);
                    return;
                }
                // Declining is not an error: the progress text changes, but no message is set as
                // finishStaging would do.
                if (!showIncompleteReview(review, staging->label, true)) {
                    setProgress("Nothing added · Keep exploring");
                    m_busyWork.finish();
                    staging->finish();
                    return;
                }
                // The same context and the same m_busyWork carry over, so didFinish still waits
                // for the second pass. If that pass succeeds, stagingStillApplies is asked again
                // before the list changes.
                runStagingCheck(staging, {{staging->id, review}});
                return;
            } catch (...) {
                finishStaging(staging, outcome.error, false);
                return;
            }
        }
        if (!stagingStillApplies(staging)) {
            return;
        }
        // A staged folder that holds the item refuses it before anything
        // else changes; only then are staged items inside it replaced.
        const auto& scan = *staging->scan;
        const auto& node = scan.nodes[static_cast<size_t>(staging->id)];
        // The search starts at the parent because hasAncestor also counts the id it is given;
        // starting at the item would refuse one that is already staged.
        if (node.hasParent() && node.parentId < staging->id && hasAncestor(node.parentId, m_staged)) {
            finishStaging(staging,
                          std::make_exception_ptr(
                              diskcore::EngineError("Cleanup", 1, "A parent folder is already in your cleanup list.")),
                          false);
            return;
        }
        // The ids are collected first, since unstage changes the very set that stagedInside walks.
        const NodeIDList covered = stagedInside(staging->id);
        for (int64_t other : covered) {
            unstage(other);
        }
        addStaged(staging->id);
        if (staging->didStage) {
            staging->didStage();
        }
        // Copied after didStage has run, so changes that callback made to the map are kept. An
        // accepted review is stored with the item; a full pass removes one left from an earlier
        // attempt.
        auto incomplete = m_incompleteCleanup;
        auto accepted = acknowledged.find(staging->id);
        if (accepted != acknowledged.end()) {
            incomplete[staging->id] = accepted->second;
        } else {
            incomplete.erase(staging->id);
        }
        setIncompleteCleanup(std::move(incomplete));
        setProgress("Added " + staging->label + " to Cleanup · Nothing moved yet");
        // The work ends before didFinish is called, so that callback no longer runs under this
        // check.
        m_busyWork.finish();
        staging->finish();
    };
    m_task = m_jobs.run(std::move(work), std::move(publish), {}, staging->token);
}

// When this returns false the staging has already been finished, and the caller must simply
// return. A cancelled check says so in the progress text; a replaced scan or withdrawn
// authorization ends without a message.
bool ExplorerModel::stagingStillApplies(const std::shared_ptr<StagingContext>& staging) {
    if (staging->token.isCancelled()) {
        finishStaging(staging, nullptr, true);
        return false;
    }
    if (m_scanVersion != staging->version || (staging->authorization && !staging->authorization())) {
        m_busyWork.finish();
        staging->finish();
        return false;
    }
    return true;
}

// The error is read only when cancelled is false, so cancelling callers pass null. Used for
// endings after the work has begun, as it also finishes m_busyWork.
void ExplorerModel::finishStaging(const std::shared_ptr<StagingContext>& staging, std::exception_ptr error,
                                  bool cancelled) {
    if (cancelled) {
        setProgress("Check cancelled · Nothing added");
    } else {
        setMessage("Could not add " + staging->label + " to cleanup. " + describe(error));
        setProgress("Item needs attention · Nothing added");
    }
    m_busyWork.finish();
    staging->finish();
}

// Accepts an id that is not staged: the two edits are skipped, but the signal is still emitted.
void ExplorerModel::unstage(int64_t id) {
    if (m_staged.count(id)) {
        removeStaged(id);
    }
    if (m_incompleteCleanup.count(id)) {
        editIncompleteCleanup([id](auto& incomplete) { incomplete.erase(id); });
    }
    // The features forget what they kept for the item (the agents' request,
    // the project and App Data reviews' owners).
    emit unstaged(id);
}

// Recorded before the edit, with the revision the edit gives the list: an
// observer of the change reads it already.
void ExplorerModel::addStaged(int64_t id) {
    m_stagedEdits.record(m_stagedRevision + 1, {id, true});
    editStaged([id](NodeIDSet& staged) { staged.insert(id); });
}

void ExplorerModel::removeStaged(int64_t id) {
    // Same order as in addStaged: at revision 4 the removal is recorded under 5, then the edit is
    // made.
    m_stagedEdits.record(m_stagedRevision + 1, {id, false});
    editStaged([id](NodeIDSet& staged) { staged.erase(id); });
}

// Climbs from each staged item with a larger id until it reaches the folder or passes it. For
// folder 3 with 5 and 9 staged, where 5's parent is 3 and 9's parent is 2, 5 is inside and 9 is
// not. The folder itself is never in the result, which is in ascending order.
NodeIDList ExplorerModel::stagedInside(int64_t id) const {
    NodeIDList inside;
    if (!m_scan || id < 0 || id >= static_cast<int64_t>(m_scan->nodes.size()) ||
        !m_scan->nodes[static_cast<size_t>(id)].isDirectory) {
        return inside;
    }
    // A node's parent has a smaller id, so only larger ids can lie inside:
    // staging in the scan's order looks at nothing.
    const auto count = static_cast<int64_t>(m_scan->nodes.size());
    for (auto other = m_staged.upper_bound(id); other != m_staged.end() && *other < count; ++other) {
        int64_t current = *other;
        while (current > id) {
            const auto& node = m_scan->nodes[static_cast<size_t>(current)];
            // A missing parent, or one whose id is not smaller, stops the climb while current is
            // still above id, so the item is not counted and the loop cannot run forever.
            if (!node.hasParent() || node.parentId >= current) {
                break;
            }
            current = node.parentId;
        }
        if (current == id) {
            inside.push_back(*other);
        }
    }
    return inside;
}

// True if the id itself or a folder above it is in the set. Each step must go to a smaller id,
// which guarantees an end; a broken parent link counts as no ancestor.
bool ExplorerModel::hasAncestor(int64_t id, const NodeIDSet& ids) const {
    if (!m_scan) {
        return false;
    }
    const auto count = static_cast<int64_t>(m_scan->nodes.size());
    int64_t current = id;
    while (current >= 0 && current < count) {
        if (ids.count(current)) {
            return true;
        }
        const auto& node = m_scan->nodes[static_cast<size_t>(current)];
        if (!node.hasParent() || node.parentId >= current) {
            return false;
        }
        current = node.parentId;
    }
    return false;
}

// Picks the ids that are folders CleanupGuidance counts as regenerable. Ids outside the scan and
// plain files are left out without an error, and the range test must come first because the id is
// then used as an index.
std::set<int64_t> ExplorerModel::regenerableCleanupIDs(const std::vector<int64_t>& ids,
                                                       const diskcore::ScanResult& scan, std::string_view home) {
    std::set<int64_t> kept;
    for (int64_t id : ids) {
        if (id >= 0 && id < static_cast<int64_t>(scan.nodes.size()) && scan.nodes[static_cast<size_t>(id)].isDirectory &&
            CleanupGuidance::isRegenerableFolder(scan.path(id), home)) {
            kept.insert(id);
        }
    }
    return kept;
}

std::optional<int64_t> ExplorerModel::stagedExclusiveBytes() const {
    // Absent means the figure cannot be worked out yet, which differs from a result of 0 bytes.
    if (!m_scan || !m_allocationIndex) {
        return std::nullopt;
    }
    // Items inside a staged folder count with it; a file whose names all lie
    // in staged items counts once, one with a name elsewhere not at all.
    return m_allocationIndex->selectionExclusiveBytes(*m_scan, NodeIDList(m_staged.begin(), m_staged.end()));
}

// Returns true only when the override was offered and the owner chose "Add Anyway". Without it the
// alert has a single button and merely informs.
bool ExplorerModel::showIncompleteReview(const diskcore::CleanupIncompleteReview& review, const std::string& name,
                                         bool allowsOverride) {
    AlertRequest alert;
    alert.style = AlertRequest::Style::warning;
    alert.message = name + " couldn’t be fully checked";
    alert.informative = std::to_string(review.skipped) + " unreadable or excluded " +
                        (review.skipped == 1 ? "item was" : "items were") +
                        " skipped. Adding this folder includes those contents, which may contain important data. The "
                        "displayed size may be incomplete.\n\nNothing moves now. Moving to Trash requires a separate "
                        "confirmation, and unverified contents will move with the folder.";
    std::string details;
    for (size_t i = 0; i < review.details.size(); ++i) {
        details += (i == 0 ? "" : "\n\n") + review.details[i];
    }
    alert.details = details;
    alert.buttons = allowsOverride ? std::vector<std::string>{"Cancel", "Add Anyway"}
                                   : std::vector<std::string>{"Done"};
    size_t choice = m_platform.showAlert(alert);
    // The choice is the button's position: 0 is "Cancel", 1 is "Add Anyway". Any other value
    // counts as a refusal, so reordering the buttons means changing this test too.
    return allowsOverride && choice == 1;
}

}  // namespace zizarer
