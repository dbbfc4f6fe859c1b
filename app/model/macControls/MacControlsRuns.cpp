// SPDX-License-Identifier: MIT
// The runs of the Mac Controls model: apply a reviewed plan, remove leftover
// models, undo everything, switch a background item, scan and clean storage.
#include <algorithm>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "mactools/Catalog.h"
#include "mactools/ControlsRules.h"
#include "mactools/Profile.h"
#include "model/AppLog.h"
#include "model/macControls/AppModel.h"
#include "model/macControls/MacControlsModule.h"

namespace zizarer::maccontrols {

namespace {

// Limits and pauses in seconds, measured on the model's `MacControlsClock`. A profile wait lasts
// up to ten minutes with a test every 0.7 s; confirming a removal takes about 30 s with a
// measurement every half second.
constexpr double kApprovalSeconds = 600;
constexpr double kPollSeconds = 0.7;
constexpr double kAssetAnswerSeconds = 120;
constexpr double kConfirmSeconds = 30;
constexpr double kConfirmPollSeconds = 0.5;

const char* const kNotApproved =
    "The profile wasn't approved, so the locked settings and Apple Intelligence didn't change.";
const char* const kStillInstalled =
    "The profile is still installed. Remove Zizarer Apple Intelligence in System Settings > General > "
    "Device Management.";

// Whether the installed profile is on and locks exactly what `approved` says.
bool agrees(const mactools::Profile::Installed& installed, const mactools::Profile::Contents& approved) {
    if (!installed.on || installed.tweaks != approved.tweaks) return false;
    // An engaged but empty `ai` set differs from no set at all. The first needs an installed
    // profile that covers Apple Intelligence and keeps nothing; the second needs one that doesn't
    // cover it.
    if (approved.ai) return installed.ai && installed.kept == *approved.ai;
    return !installed.ai;
}

// A name the catalog doesn't know is shown as it stands, so a problem sentence still says which
// set it concerns.
std::string setTitle(const std::string& name) {
    const auto* set = mactools::Catalog::modelSet(name);
    return set ? set->title : name;
}

double secondsSince(const MacControlsClock& clock, std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(clock.now() - start).count();
}

// Writes the profile beside its final name and renames it into place, so a
// link planted at the name is replaced, never followed.
std::optional<std::string> writeProfile(mactools::MacPlatform& platform, const mactools::Profile::Contents& contents) {
    // Exceptions end here and become the returned sentence, so the run can list the failure with
    // its other problems. An empty result means the profile was written.
    try {
        const auto path = mactools::Profile::file(platform);
        diskcore::files::createDirectories(path.substr(0, path.rfind('/')));
        // Mode 0600 lets only the owner read or write the file.
        diskcore::files::writeAtomically(path, mactools::Profile::data(contents),
                                         diskcore::files::Publish::Replace, 0600);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string("Could not write the profile: ") + error.what();
    }
}

}  // namespace

// Blocks the worker and polls until the system shows the wanted profile state. Returns false on
// timeout, on the owner's cancel and on cancellation of the job, so callers can't tell these
// apart.
bool AppModel::waitForProfile(bool remove, const mactools::Profile::Contents& contents,
                              const diskcore::CancellationToken& token) const {
    auto& platform = *m_platform;
    const auto start = m_clock.now();
    while (secondsSince(m_clock, start) < kApprovalSeconds) {
        // Removal looks only for the forced `installed` key of the profile's domain and ignores
        // `contents`; an approval must match `contents`.
        const bool done = remove ? !platform.isForced(std::string(mactools::Profile::kDomain), "installed")
                                 : mactools::Profile::matches(platform, contents);
        if (done) return true;
        // Tested after the state, so an approval that lands together with a cancel still counts as
        // done.
        if (m_cancelWait->load() || token.isCancelled()) return false;
        // The exchange takes the request as it reads it, so one request opens the pane once and
        // not again at each poll.
        if (m_openSettings->exchange(false)) mactools::Commands::openProfileSettings(platform);
        m_clock.sleep(kPollSeconds);
    }
    return false;
}

// Ends a run on the interface thread. Problems are logged before they are moved into the run
// state, and the finished result is set before the reload starts.
void AppModel::finishRun(std::vector<std::string> problems, std::optional<int64_t> freed, bool reloadAfter,
                         bool resetChoices) {
    for (const auto& problem : problems) {
        logFailure(lcMacControls, problem, nullptr);
    }
    setRun(RunState::finished(std::move(problems), freed));
    if (reloadAfter) reload(resetChoices);
}

// What a run's job hands from the worker to its completion on the interface thread. `reload` is
// cleared when the job stopped before changing anything, so the system needn't be read again.
struct RunResult {
    std::vector<std::string> problems;
    std::optional<int64_t> freed;
    bool reload = true;
};

// --- apply

void AppModel::apply(std::optional<mactools::Plan> given) {
    // This also guards the second entry from `makePlan`: another run may have started while the
    // plan was being built, and then the finished plan is dropped.
    if (isBusy()) return;
    if (!given) {
        // The plan is built on the worker like the review's; the run follows.
        makePlan(this, [this](PlanReview review) { apply(std::move(review.plan)); });
        return;
    }
    mactools::Plan plan = std::move(*given);
    // The profile that a model removal must find installed. If the plan brings none, it is put
    // together from the installed one as last read; with neither it stays empty and the removal
    // below is refused. It is worked out here because the worker must not read the model's state.
    std::optional<mactools::Profile::Contents> approved = plan.profile;
    if (!approved && m_snapshot.profile.on) {
        approved = mactools::Profile::Contents{currentAI(), m_snapshot.profile.tweaks};
    }
    m_reviewing = false;
    // A cancel left from an earlier run would otherwise end the new wait after its first failed
    // test.
    m_cancelWait->store(false);
    setRun(RunState::working(kChangingSettings));
    m_jobs.run(
        [this, platform = m_platform, plan = std::move(plan), approved](const diskcore::CancellationToken& token) {
            RunResult result;
            mactools::Engine engine(*platform);
            // Local changes come first and don't depend on the profile, so they stay in place even
            // when the owner never approves it.
            auto problems = engine.runLocal(plan);
            if (auto warning = engine.takeWarning()) result.problems.push_back(*warning);
            result.problems.insert(result.problems.end(), problems.begin(), problems.end());
            if (plan.profile) {
                const auto& contents = *plan.profile;
                // Contents that lock nothing, with no `ai` set and no tweaks, mean the installed
                // profile has to go. There is then no file to write, only the pane to open.
                const bool remove = !contents.ai && contents.tweaks.empty();
                postRun(RunState::approveProfile(remove));
                if (!remove) {
                    if (auto failure = writeProfile(*platform, contents)) result.problems.push_back(*failure);
                    m_clock.sleep(1);
                }
                // Comes after the write, so the new file is in place before the owner is sent to
                // the pane.
                mactools::Commands::openProfileSettings(*platform);
                if (!waitForProfile(remove, contents, token)) {
                    result.problems.push_back(remove ? kStillInstalled : kNotApproved);
                }
            }
            // Model removal comes last and needs an empty problem list: a warning from the engine
            // or a missed approval is enough to skip it.
            if (!plan.models.empty() && result.problems.empty()) {
                // The installed profile is read again here, as it may have changed since the plan
                // was made, above all when this run had no profile step.
                if (approved && approved->ai && mactools::Profile::matches(*platform, *approved)) {
                    postRun(RunState::working(kDeletingModels));
                    auto deletion = deleteModels(*platform, plan.models, *approved, m_clock);
                    result.problems.insert(result.problems.end(), deletion.problems.begin(),
                                           deletion.problems.end());
                    result.freed = deletion.freed;
                } else {
                    result.problems.push_back(
                        "The approved profile changed. No model removal was requested; refresh and review again.");
                }
            }
            return result;
        },
        [this](JobOutcome<RunResult>& outcome) {
            // A job that failed has no value, and its error becomes the only problem. The reload
            // still follows, because some changes may have been made before the failure.
            auto result = outcome.value.value_or(RunResult{{outcome.errorMessage()}, {}, true});
            finishRun(std::move(result.problems), result.freed, true, true);
        });
}

// --- leftover models

void AppModel::deleteLeftoverModels() {
    auto kept = currentAI();
    // Without a current Apple Intelligence choice there is nothing to tell leftover sets from kept
    // ones. This test also makes the later `*approved.ai` valid.
    if (!kept || isBusy()) return;
    mactools::Profile::Contents approved{kept, m_snapshot.profile.tweaks};
    setRun(RunState::working(kDeletingModels));
    m_jobs.run(
        [this, platform = m_platform, approved](const diskcore::CancellationToken&) {
            RunResult result;
            if (!mactools::Profile::matches(*platform, approved)) {
                result.problems = {
                    "The approved profile changed. Refresh and review again; no model removal was requested."};
                // Nothing was changed on this path, so the finished run skips the reload.
                result.reload = false;
                return result;
            }
            std::vector<std::string> sets;
            for (const auto& name : mactools::Catalog::setsToRemove(*approved.ai)) {
                // Sets that aren't present are dropped first, so the removal is asked only for
                // models found on this system.
                if (mactools::Models::isPresent(*platform, name)) sets.push_back(name);
            }
            auto deletion = deleteModels(*platform, sets, approved, m_clock);
            result.problems = std::move(deletion.problems);
            result.freed = deletion.freed;
            return result;
        },
        [this](JobOutcome<RunResult>& outcome) {
            auto result = outcome.value.value_or(RunResult{{outcome.errorMessage()}, {}, false});
            finishRun(std::move(result.problems), result.freed, result.reload, false);
        });
}

// Checks the approval and the asset service, matches the sets, measures them, requests removal and
// then measures until nothing is left. An early stop leaves `freed` empty, except when the sets
// already measure zero.
ModelDeletion AppModel::deleteModels(mactools::MacPlatform& platform, const std::vector<std::string>& sets,
                                     const mactools::Profile::Contents& approved, const MacControlsClock& clock) {
    // Reads the installed profile anew at each call. It is also handed to `Models::remove`, which
    // can thus test the approval at a later moment than the check below.
    auto approval = [&] { return agrees(mactools::Profile::installed(platform), approved); };
    if (!approval()) return {{"The approved profile changed; no removal was requested."}, std::nullopt};
    if (!platform.assetType("com.apple.modelcatalog")) {
        return {{"Apple's asset service didn't answer, so the models stay for now."}, std::nullopt};
    }
    ModelDeletion out;
    std::vector<std::string> matched;
    try {
        auto [found, skipped] =
            mactools::Models::matching(sets, [&](const std::string& name) { return platform.assetType(name); });
        matched = std::move(found);
        // A skipped set is reported and doesn't stop the others; only a thrown failure ends the
        // whole removal.
        for (const auto& [name, reason] : skipped) out.problems.push_back(setTitle(name) + " stayed: " + reason);
    } catch (const mactools::Failure& failure) {
        return {{failure.description()}, std::nullopt};
    }
    const auto before = mactools::Settings::total(platform, matched);
    // A measured zero means there is nothing to remove, so no request is made and `freed` is 0
    // rather than empty. A failed measurement isn't zero and goes on to the removal.
    if (before && *before == 0) {
        out.freed = 0;
        return out;
    }
    mactools::SetProblems failures;
    try {
        failures = mactools::Models::remove(platform, matched, kAssetAnswerSeconds, approval);
    } catch (const mactools::Failure& failure) {
        // How much was removed before the failure is unknown, so `freed` stays empty.
        out.problems.push_back(failure.description());
        return out;
    }
    const auto start = clock.now();
    auto after = mactools::Settings::total(platform, matched);
    // Removal may finish after the request returns, hence the polling. A failed measurement counts
    // as not yet empty. The limit is tested after measuring, so the last reading is always the one
    // judged below.
    while (!(after && *after == 0)) {
        clock.sleep(kConfirmPollSeconds);
        after = mactools::Settings::total(platform, matched);
        if (secondsSince(clock, start) >= kConfirmSeconds) break;
    }
    for (const auto& [name, reason] : failures) out.problems.push_back(setTitle(name) + ": " + reason);
    if (!(after && *after == 0)) out.problems.push_back("Removal couldn't be confirmed yet. Check again in a minute.");
    // With 5000 bytes before and 1200 after, 3800 were freed, even though the removal is also
    // reported as unconfirmed. Growth from 5000 to 6000 gives 0, not a negative count.
    if (before && after) out.freed = std::max<int64_t>(0, *before - *after);
    return out;
}

// --- undo

void AppModel::undoEverything() {
    if (isBusy()) return;
    m_cancelWait->store(false);
    setRun(RunState::working(kUndoingChanges));
    m_jobs.run(
        [this, platform = m_platform](const diskcore::CancellationToken& token) {
            RunResult result;
            mactools::Engine engine(*platform);
            // The recorded changes are reverted before the profile is looked at, so they are
            // undone even if the owner cancels the wait for its removal.
            auto problems = engine.revertAll();
            if (auto warning = engine.takeWarning()) result.problems.push_back(*warning);
            result.problems.insert(result.problems.end(), problems.begin(), problems.end());
            // Asked of the system and not of the snapshot, which may be older than this run.
            // Without an installed profile there is no wait.
            if (mactools::Profile::installed(*platform).on) {
                postRun(RunState::approveProfile(true));
                mactools::Commands::openProfileSettings(*platform);
                if (!waitForProfile(true, {}, token)) result.problems.push_back(kStillInstalled);
            }
            return result;
        },
        [this](JobOutcome<RunResult>& outcome) {
            auto result = outcome.value.value_or(RunResult{{outcome.errorMessage()}, {}, true});
            finishRun(std::move(result.problems), std::nullopt, true, true);
        });
}

// --- background items

void AppModel::setBackground(const mactools::BackgroundItem& item, bool off) {
    if (isBusy()) return;
    // Set before the job is queued and cleared in its completion, on success and on failure alike.
    m_backgroundBusy = true;
    notify();
    using Problems = std::vector<std::string>;
    m_jobs.run(
        [platform = m_platform, item, off](const diskcore::CancellationToken&) {
            mactools::Engine engine(*platform);
            mactools::BackgroundItems items(engine);
            auto problems = items.set({item}, off);
            // The engine's warning goes ahead of the item's own problems, the same order as in the
            // other runs.
            if (auto warning = engine.takeWarning()) problems.insert(problems.begin(), *warning);
            return problems;
        },
        [this](JobOutcome<Problems>& outcome) {
            auto problems = outcome.value.value_or(Problems{outcome.errorMessage()});
            m_backgroundBusy = false;
            notify();
            // The list and the journal are read again with the reload's reads;
            // a switch without problems leaves an earlier result alone.
            if (!problems.empty()) setRun(RunState::finished(std::move(problems), std::nullopt));
            reload(false);
        });
}

// --- storage

void AppModel::scan() {
    if (isBusy()) return;
    m_scanning = true;
    m_cleanMessage.reset();
    notify();
    using Items = std::vector<mactools::StorageItem>;
    m_jobs.run(
        [platform = m_platform, excluded = m_excludedFolders](const diskcore::CancellationToken&) {
            mactools::Storage storage(*platform);
            auto items = storage.scan(true);
            std::erase_if(items, [&](const auto& item) { return mactools::rules::touchesAny(item, excluded); });
            return items;
        },
        [this](JobOutcome<Items>& outcome) {
            m_storage = outcome.value.value_or(Items{});
            // The choices are ids from the previous list, so they are dropped along with it.
            m_storageChosen.clear();
            m_scanning = false;
            m_scanned = true;
            notify();
        });
}

void AppModel::clean() {
    if (isBusy()) return;
    std::vector<mactools::StorageItem> chosen;
    // Copies the chosen items out of the current list; a chosen id that is no longer listed is
    // left out.
    for (const auto& item : m_storage) {
        if (m_storageChosen.count(item.id)) chosen.push_back(item);
    }
    if (chosen.empty()) return;
    for (const auto& item : chosen) {
        // One item that touches an excluded folder refuses the whole clean, not just that item.
        // This happens before the busy flag is set, so nothing has to be undone.
        if (mactools::rules::touchesAny(item, m_excludedFolders)) {
            m_cleanMessage = std::string(mactools::rules::kExcludedRefusal);
            notify();
            return;
        }
    }
    m_cleaning = true;
    notify();
    using Outcome = std::pair<std::vector<mactools::StorageItem>, std::string>;
    m_jobs.run(
        [platform = m_platform, chosen = std::move(chosen)](const diskcore::CancellationToken&) {
            mactools::Storage storage(*platform);
            auto outcome = storage.clean(chosen);
            // Scans again within the same job, so the new list and the message about the clean are
            // published together.
            auto fresh = storage.scan(true);
            return Outcome{std::move(fresh), mactools::rules::cleanMessage(outcome)};
        },
        [this](JobOutcome<Outcome>& outcome) {
            m_cleaning = false;
            if (outcome.value) {
                m_storage = std::move(outcome.value->first);
                m_cleanMessage = std::move(outcome.value->second);
            } else {
                // After a failure the old list stays and the error takes the place of the result
                // message. The choices are cleared in both cases, so a second clean needs a new
                // selection.
                m_cleanMessage = outcome.errorMessage();
                logFailure(lcMacControls, "Could not clean the storage", outcome.error);
            }
            m_storageChosen.clear();
            notify();
        });
}

}  // namespace zizarer::maccontrols
