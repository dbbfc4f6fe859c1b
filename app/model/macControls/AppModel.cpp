// SPDX-License-Identifier: MIT
// The Mac Controls model's state, loads, choices and derived values.
#include "model/macControls/AppModel.h"

#include <QPointer>
#include <thread>

#include "mactools/Catalog.h"
#include "mactools/ControlsRules.h"
#include "mactools/Profile.h"

namespace zizarer::maccontrols {

using mactools::TweakState;

// Holds what was last read from the system beside what the user has chosen, and derives the
// pending changes by comparing the two. Reads run on workers, each with its own engine: reload
// fetches the states, journal and background items and then leads on to loadModels, while
// loadBackground refreshes the items alone. Each kind of read has a generation counter that tells
// whether a result is still current. makePlan turns a copy of the choices into a plan with its
// commands, leaving the model as it was.
MacControlsClock MacControlsClock::system() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }};
}

// What one reload reads, published together.
struct AppModel::SystemRead {
    mactools::Snapshot snapshot;
    // Keyed by tweak id, with an entry for each tweak in Tweaks::all().
    std::map<std::string, TweakState> states;
    mactools::Journal journal;
    std::optional<std::string> journalWarning;
    std::vector<mactools::BackgroundItem> background;
    // Holds item ids, while the system's disabled lists are searched by label.
    std::set<std::string> backgroundOff;
    mactools::Facilities facilities;
    std::optional<mactools::OsVersion> version;
};

namespace {

// The background items and the keys of those switched off, each judged in
// its own domain.
std::pair<std::vector<mactools::BackgroundItem>, std::set<std::string>> readBackground(mactools::Engine& engine) {
    mactools::BackgroundItems items(engine);
    auto list = items.scan();
    // The user's domain carries the uid: 501 gives "gui/501".
    const auto user = items.disabled("gui/" + std::to_string(engine.platform().uid()));
    const auto system = items.disabled("system");
    std::set<std::string> off;
    for (const auto& item : list) {
        // A label switched off for the user says nothing about a system item with the same label,
        // so the item picks the list to look in.
        if ((item.system ? system : user).count(item.label)) off.insert(item.id());
    }
    return {std::move(list), std::move(off)};
}

}  // namespace

AppModel::AppModel(std::shared_ptr<mactools::MacPlatform> platform, bool loadSystem, MacControlsClock clock,
                   QObject* parent)
    : QObject(parent), m_platform(std::move(platform)), m_clock(std::move(clock)) {
    // The first read also sets the choices from the system. Without it the model keeps its
    // defaults until reload is called.
    if (loadSystem) reload(true);
}

AppModel::~AppModel() {
    // Set before the shutdown, so that work watching the shared flag can see it by the time the
    // jobs are wound down.
    m_cancelWait->store(true);
    m_jobs.shutdown();
}

void AppModel::setPage(std::optional<Page> page) {
    m_page = page;
    notify();
}

void AppModel::setAiOff(bool off) {
    m_aiOff = off;
    notify();
}

void AppModel::setKept(const std::string& feature, bool kept) {
    if (kept) {
        m_aiKept.insert(feature);
    } else {
        m_aiKept.erase(feature);
    }
    notify();
}

void AppModel::setChosen(const std::string& id, bool chosen) {
    if (chosen) {
        m_storageChosen.insert(id);
    } else {
        m_storageChosen.erase(id);
    }
    notify();
}

void AppModel::setExcludedFolders(std::vector<std::string> folders) {
    // An equal list sends no notice, so callers may pass the folders again freely.
    if (folders == m_excludedFolders) return;
    m_excludedFolders = std::move(folders);
    notify();
}

void AppModel::setReviewing(bool reviewing) {
    m_reviewing = reviewing;
    notify();
}

void AppModel::setRun(std::optional<RunState> run) {
    m_run = std::move(run);
    notify();
}

void AppModel::dismissRun() {
    // A busy run stays: it has to reach another state before it can be dismissed.
    if (m_run && !m_run->isBusy()) setRun(std::nullopt);
}

void AppModel::requestCancelWait() {
    m_cancelWait->store(true);
    notify();
}

void AppModel::openProfileSettings() { m_openSettings->store(true); }

void AppModel::postRun(RunState run) {
    // Without mutable the captured state would be const, and the move would quietly become a copy.
    m_jobs.post([this, run = std::move(run)]() mutable { setRun(std::move(run)); });
}

// --- reads

void AppModel::reload(bool resetChoices) {
    const uint64_t generation = ++m_systemGeneration;
    ++m_backgroundGeneration;  // this read's background items replace any older read
    m_reading = true;
    m_jobs.run(
        [platform = m_platform](const diskcore::CancellationToken&) {
            mactools::Engine engine(*platform);
            SystemRead read;
            read.facilities = platform->facilities();
            read.version = platform->systemVersion();
            read.snapshot = engine.snapshot();
            for (const auto& tweak : mactools::Tweaks::all()) {
                // All states are judged against the one snapshot, so they describe the same
                // moment.
                read.states[tweak.id] = engine.state(read.snapshot, tweak);
            }
            read.journal = engine.loadJournal();
            // Taken after loadJournal so that a warning raised by that load is included.
            read.journalWarning = engine.takeWarning();
            std::tie(read.background, read.backgroundOff) = readBackground(engine);
            return read;
        },
        [this, resetChoices](JobOutcome<SystemRead>& outcome) {
            if (outcome.value) {
                publishSystem(std::move(*outcome.value), resetChoices);
                return;
            }
            // A read that failed leaves the last values; it is over all the same.
            m_reading = false;
            notify();
        },
        [this, generation] { return generation == m_systemGeneration; });
}

void AppModel::publishSystem(SystemRead read, bool resetChoices) {
    m_facilities = read.facilities;
    m_version = read.version;
    m_snapshot = std::move(read.snapshot);
    m_states = std::move(read.states);
    m_journal = std::move(read.journal);
    // Without a reset the user's open choices survive the read, and what is pending follows from
    // them and the new states.
    if (resetChoices) {
        m_wanted.clear();
        // The switches start out equal to the system: with one tweak applied and another not, only
        // the first is wanted. Clearing m_touched then forgets earlier toggles.
        for (const auto& [id, state] : m_states) {
            if (state == TweakState::applied) m_wanted.insert(id);
        }
        m_touched.clear();
        m_aiOff = currentAI().has_value();
        // The kept features count only when the profile has an AI part; otherwise the set starts
        // empty.
        m_aiKept = m_snapshot.profile.ai ? m_snapshot.profile.kept : std::set<std::string>{};
    }
    m_background = std::move(read.background);
    m_backgroundOff = std::move(read.backgroundOff);
    m_loaded = true;
    m_reading = false;
    notify();
    reportJournalWarning(read.journalWarning);
    // Reached only after a successful read; a failed one leaves the model sizes and feature states
    // as they were.
    loadModels();
}

void AppModel::reportJournalWarning(const std::optional<std::string>& warning) {
    // A finished run gets the warning added to its problems. With no run on show, a finished one
    // is made just to carry it.
    if (!warning) return;
    if (m_run && m_run->kind == RunState::Kind::finished) {
        auto run = *m_run;
        run.problems.push_back(*warning);
        setRun(std::move(run));
    } else if (!m_run) {
        setRun(RunState::finished({*warning}, std::nullopt));
    }
    // A busy run reads the journal itself and reports the warning it gets.
}

void AppModel::loadBackground() {
    const uint64_t generation = ++m_backgroundGeneration;
    using Read = std::pair<std::vector<mactools::BackgroundItem>, std::set<std::string>>;
    m_jobs.run(
        [platform = m_platform](const diskcore::CancellationToken&) {
            mactools::Engine engine(*platform);
            return readBackground(engine);
        },
        [this](JobOutcome<Read>& outcome) {
            // A failed read keeps the last lists. No loading flag was set for it, so there is
            // nothing to announce.
            if (!outcome.value) return;
            m_background = std::move(outcome.value->first);
            m_backgroundOff = std::move(outcome.value->second);
            notify();
        },
        [this, generation] { return generation == m_backgroundGeneration; });
}

struct AppModel::ModelRead {
    bool available = false;
    // A set whose size could not be read has no entry, which differs from an entry of 0.
    std::map<std::string, int64_t> bytes;
    std::map<std::string, mactools::FeatureState> states;
};

void AppModel::loadModels() {
    const uint64_t generation = ++m_modelGeneration;
    m_loadingModels = true;
    notify();
    m_jobs.run(
        [platform = m_platform](const diskcore::CancellationToken&) {
            ModelRead read;
            read.available = platform->assetType("com.apple.modelcatalog").has_value();
            // Sizes are read only where the model catalog exists; the feature states below are
            // read either way.
            if (read.available) {
                for (const auto& set : mactools::Catalog::modelSets()) {
                    if (auto inventory = mactools::Models::inventory(*platform)) {
                        auto found = inventory->find(set.assetType);
                        // An inventory that lacks the asset type means nothing is downloaded,
                        // hence 0. Only without an inventory is the platform asked per set, and a
                        // negative answer then leaves the set out.
                        read.bytes[set.name] = found == inventory->end() ? 0 : found->second;
                    } else if (auto bytes = platform->downloadedBytes(set.name); bytes >= 0) {
                        read.bytes[set.name] = bytes;
                    }
                }
            }
            for (const auto& feature : mactools::Catalog::features()) {
                read.states[feature.id] = mactools::Settings::state(*platform, feature);
            }
            return read;
        },
        [this](JobOutcome<ModelRead>& outcome) {
            // After a failed read the last values stay, but the loading flag is cleared all the
            // same.
            if (outcome.value) {
                m_modelsAvailable = outcome.value->available;
                m_modelBytes = std::move(outcome.value->bytes);
                m_featureStates = std::move(outcome.value->states);
            }
            m_loadingModels = false;
            notify();
        },
        [this, generation] { return generation == m_modelGeneration; });
}

// --- derived

std::optional<std::set<std::string>> AppModel::currentAI() const {
    return mactools::rules::currentAI(m_snapshot.profile);
}

int64_t AppModel::modelTotal() const {
    int64_t total = 0;
    // The sum stops at the limit of the type instead of overflowing, which would be undefined for
    // signed numbers.
    for (const auto& [name, bytes] : m_modelBytes) total = mactools::rules::saturatingAdd(total, bytes);
    return total;
}

TweakState AppModel::state(const mactools::Tweak& tweak) const {
    auto found = m_states.find(tweak.id);
    // Until the first read has been published m_states is empty, so each tweak counts as
    // unsupported and availableCount gives 0.
    return found == m_states.end() ? TweakState::unsupported : found->second;
}

bool AppModel::undoes(const mactools::Tweak& tweak) const {
    return mactools::rules::undoes(state(tweak), m_wanted.count(tweak.id) > 0, m_touched.count(tweak.id) > 0);
}

int AppModel::appliedCount() const {
    int count = 0;
    for (const auto& [id, state] : m_states) count += state == TweakState::applied;
    return count;
}

int AppModel::availableCount() const {
    int count = 0;
    for (const auto& tweak : mactools::Tweaks::all()) {
        auto s = state(tweak);
        count += s != TweakState::managed && s != TweakState::unsupported;
    }
    return count;
}

std::vector<PendingTweak> AppModel::pendingTweaks() const {
    std::vector<PendingTweak> out;
    for (const auto& tweak : mactools::Tweaks::all()) {
        auto pending = mactools::rules::pending(state(tweak), m_wanted.count(tweak.id) > 0,
                                                m_touched.count(tweak.id) > 0);
        if (pending != mactools::rules::Pending::none) {
            // The second field is true for a tweak to apply and false for one to revert.
            out.push_back({tweak, pending == mactools::rules::Pending::apply});
        }
    }
    return out;
}

bool AppModel::aiPending() const { return mactools::rules::aiPending(m_aiOff, m_aiKept, currentAI()); }

int64_t AppModel::pendingCount() const {
    // The AI part counts as one change however many features are kept: three tweaks and a pending
    // AI change make 4.
    return static_cast<int64_t>(pendingTweaks().size()) + (aiPending() ? 1 : 0);
}

int64_t AppModel::chosenBytes() const {
    int64_t total = 0;
    for (const auto& item : m_storage) {
        // Walking the items rather than the chosen ids means an id that is no longer listed adds
        // nothing.
        if (m_storageChosen.count(item.id)) total = mactools::rules::saturatingAdd(total, item.bytes);
    }
    return total;
}

namespace {

mactools::rules::Activity activityOf(const AppModel& model, bool withPending) {
    mactools::rules::Activity a;
    if (const auto& run = model.run()) {
        a.working = run->kind == RunState::Kind::working;
        a.approving = run->kind == RunState::Kind::approveProfile;
        a.finished = run->kind == RunState::Kind::finished;
    }
    a.cleaning = model.cleaning();
    a.backgroundBusy = model.backgroundBusy();
    a.scanning = model.scanning();
    a.reviewing = model.reviewing();
    // Counting pending changes walks all tweaks, so it is done only on request. isBusy leaves the
    // count at its default and so must not depend on it.
    if (withPending) a.pendingCount = model.pendingCount();
    return a;
}

}  // namespace

bool AppModel::isBusy() const { return mactools::rules::isBusy(activityOf(*this, false)); }

bool AppModel::allowsUpdateInstallation() const {
    return !isBusy() && mactools::rules::allowsUpdateInstallation(activityOf(*this, true));
}

// --- choices

void AppModel::toggle(const mactools::Tweak& tweak, bool on) {
    // Setting a switch to where it already is must not mark it touched. Switching on and off again
    // does leave the mark, so the rules can tell that from a tweak never handled.
    if ((m_wanted.count(tweak.id) > 0) == on) return;
    m_touched.insert(tweak.id);
    if (on) {
        m_wanted.insert(tweak.id);
    } else {
        m_wanted.erase(tweak.id);
    }
    notify();
}

void AppModel::leave(const mactools::Tweak& tweak) {
    // Dropping both marks makes the tweak look never handled, whereas toggle(tweak, false) would
    // leave it touched.
    m_wanted.erase(tweak.id);
    m_touched.erase(tweak.id);
    notify();
}

void AppModel::choose(mactools::Preset preset) {
    // A preset only adds to what is wanted: earlier choices stay, and the added tweaks are not
    // marked touched. The version read from the system goes into the selection.
    for (const auto& tweak : mactools::Tweaks::preset(preset, m_version)) m_wanted.insert(tweak.id);
    m_aiOff = true;
    notify();
}

void AppModel::makePlan(QObject* receiver, std::function<void(PlanReview)> done) {
    std::optional<std::set<std::string>> ai;
    // No value means the AI switch is not off; an empty set means it is off with no feature kept.
    if (m_aiOff) ai = m_aiKept;
    QPointer<QObject> target(receiver);
    // The worker gets copies of the choices and the snapshot, so toggles made meanwhile do not
    // alter the plan being built.
    m_jobs.run(
        [platform = m_platform, wanted = m_wanted, ai, touched = m_touched,
         snapshot = m_snapshot](const diskcore::CancellationToken&) {
            mactools::Engine engine(*platform);
            PlanReview review{mactools::Plan::make(engine, wanted, ai, touched, snapshot), {}};
            for (const auto* list : {&review.plan.apply, &review.plan.revert}) {
                for (const auto& tweak : *list) {
                    // Indexing creates the entry, so a tweak without changes still appears, with
                    // an empty list.
                    auto& lines = review.commands[tweak.id];
                    for (const auto& change : tweak.changes) lines.push_back(change.command(*platform));
                }
            }
            return review;
        },
        [target, done = std::move(done)](JobOutcome<PlanReview>& outcome) {
            // done is called only with a finished plan and while the receiver still exists, so it
            // may use the receiver.
            if (target && outcome.value) done(std::move(*outcome.value));
        });
}

}  // namespace zizarer::maccontrols
