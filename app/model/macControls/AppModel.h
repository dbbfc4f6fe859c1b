// SPDX-License-Identifier: MIT
// The Mac Controls model: the system state the engine reads, the owner's
// choices, what is pending, and the runs that change the system.
#pragma once

#include <QObject>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mactools/BackgroundItems.h"
#include "mactools/Engine.h"
#include "mactools/Plan.h"
#include "mactools/Settings.h"
#include "mactools/Storage.h"
#include "model/BackgroundJobs.h"
#include "model/macControls/MacControlsTypes.h"

namespace zizarer::maccontrols {

// A plan with the review texts of its tweaks' changes, by tweak id.
struct PlanReview {
    mactools::Plan plan;
    std::map<std::string, std::vector<std::string>> commands;
};

struct PendingTweak {
    mactools::Tweak tweak;
    bool apply = true;  // false: the next apply reverts it
};

// The outcome of a model removal: its problem sentences and the bytes freed
// (nothing when a measurement failed or the removal stopped early).
struct ModelDeletion {
    std::vector<std::string> problems;
    std::optional<int64_t> freed;
};

// Lives on the interface thread; every member is called there. System reads,
// plans, runs, scans and cleans run on the model's one worker (the platform
// serves one thread at a time), and publish back on the interface thread;
// each load carries a generation and a stale one publishes nothing. Every
// write of the state sends `changed()`. Run operations refuse to start while
// `isBusy()`. Destroying the model stops a wait and waits for the worker.
class AppModel : public QObject {
    Q_OBJECT
public:
    // `platform` is shared with the worker; with `loadSystem` the system is
    // read at once (`reload(true)`).
    AppModel(std::shared_ptr<mactools::MacPlatform> platform, bool loadSystem,
             MacControlsClock clock = MacControlsClock::system(), QObject* parent = nullptr);
    ~AppModel() override;

    // --- state
    std::optional<Page> page() const { return m_page; }
    void setPage(std::optional<Page> page);
    const mactools::Snapshot& snapshot() const { return m_snapshot; }
    const std::map<std::string, mactools::FeatureState>& featureStates() const { return m_featureStates; }
    const std::map<std::string, int64_t>& modelBytes() const { return m_modelBytes; }
    bool modelsAvailable() const { return m_modelsAvailable; }
    bool loadingModels() const { return m_loadingModels; }
    const mactools::Journal& journal() const { return m_journal; }
    const std::set<std::string>& wanted() const { return m_wanted; }
    const std::set<std::string>& touched() const { return m_touched; }
    bool aiOff() const { return m_aiOff; }
    void setAiOff(bool off);
    const std::set<std::string>& aiKept() const { return m_aiKept; }
    void setKept(const std::string& feature, bool kept);
    const std::vector<mactools::BackgroundItem>& background() const { return m_background; }
    const std::set<std::string>& backgroundOff() const { return m_backgroundOff; }
    bool backgroundBusy() const { return m_backgroundBusy; }
    const std::vector<mactools::StorageItem>& storage() const { return m_storage; }
    const std::set<std::string>& storageChosen() const { return m_storageChosen; }
    void setChosen(const std::string& id, bool chosen);
    bool scanning() const { return m_scanning; }
    bool scanned() const { return m_scanned; }
    const std::vector<std::string>& excludedFolders() const { return m_excludedFolders; }
    // Signals only when the list differs element by element.
    void setExcludedFolders(std::vector<std::string> folders);
    bool cleaning() const { return m_cleaning; }
    const std::optional<std::string>& cleanMessage() const { return m_cleanMessage; }
    bool reviewing() const { return m_reviewing; }
    void setReviewing(bool reviewing);
    const std::optional<RunState>& run() const { return m_run; }
    // Done on the run sheet: a finished result goes; a busy run stays.
    void dismissRun();
    // Cancel on the run sheet: the wait stops after its current test.
    void requestCancelWait();
    // Open System Settings on the run sheet: the waiting run opens the
    // profiles pane again after its current test.
    void openProfileSettings();
    const std::map<std::string, mactools::TweakState>& states() const { return m_states; }
    // What exists on this system (tweaks, background items, storage, Apple
    // Intelligence) and its macOS version; read with the first load.
    const mactools::Facilities& facilities() const { return m_facilities; }
    const std::optional<mactools::OsVersion>& systemVersion() const { return m_version; }
    // True once the first reload has published; `reading` while a reload is
    // under way.
    bool loaded() const { return m_loaded; }
    bool reading() const { return m_reading; }

    // --- reads
    void reload(bool resetChoices);
    void loadBackground();
    void loadModels();

    // --- derived
    std::optional<std::set<std::string>> currentAI() const;
    int64_t modelTotal() const;  // saturates
    // The cached state; a tweak not read yet counts as unsupported (nothing
    // can be chosen before the system is known).
    mactools::TweakState state(const mactools::Tweak& tweak) const;
    bool undoes(const mactools::Tweak& tweak) const;
    int appliedCount() const;
    int availableCount() const;
    std::vector<PendingTweak> pendingTweaks() const;
    bool aiPending() const;
    // Pending tweaks plus one for a pending Apple Intelligence choice.
    int64_t pendingCount() const;
    int64_t chosenBytes() const;  // saturates
    bool isBusy() const;
    bool allowsUpdateInstallation() const;

    // --- choices
    void toggle(const mactools::Tweak& tweak, bool on);
    void leave(const mactools::Tweak& tweak);
    void choose(mactools::Preset preset);

    // The plan of the current choices, built on the worker from copies;
    // `done` runs on the interface thread unless `receiver` is gone.
    void makePlan(QObject* receiver, std::function<void(PlanReview)> done);

    // --- runs (each refuses while busy)
    void apply(std::optional<mactools::Plan> plan);
    void deleteLeftoverModels();
    void undoEverything();
    void setBackground(const mactools::BackgroundItem& item, bool off);
    void scan();
    void clean();

    // The model removal shared by the runs; blocking, on the worker.
    static ModelDeletion deleteModels(mactools::MacPlatform& platform, const std::vector<std::string>& sets,
                                      const mactools::Profile::Contents& approved,
                                      const MacControlsClock& clock);

    // Shows a run state without running anything (page tests and the
    // screenshot run only).
    void previewRun(std::optional<RunState> run) { setRun(std::move(run)); }

    // Waits (processing nothing) until the worker is idle; tests and tools.
    void waitForWorker() { m_jobs.waitForIdle(); }

signals:
    void changed();

private:
    struct SystemRead;
    struct ModelRead;
    void publishSystem(SystemRead read, bool resetChoices);
    void setRun(std::optional<RunState> run);
    void finishRun(std::vector<std::string> problems, std::optional<int64_t> freed, bool reload,
                   bool resetChoices);
    void reportJournalWarning(const std::optional<std::string>& warning);
    void notify() { emit changed(); }
    // Posts a run state from the worker.
    void postRun(RunState run);
    bool waitForProfile(bool remove, const mactools::Profile::Contents& contents,
                        const diskcore::CancellationToken& token) const;

    std::shared_ptr<mactools::MacPlatform> m_platform;
    MacControlsClock m_clock;
    std::shared_ptr<std::atomic<bool>> m_cancelWait = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> m_openSettings = std::make_shared<std::atomic<bool>>(false);

    std::optional<Page> m_page = Page::of(Page::Kind::overview);
    mactools::Snapshot m_snapshot;
    std::map<std::string, mactools::FeatureState> m_featureStates;
    std::map<std::string, int64_t> m_modelBytes;
    bool m_modelsAvailable = true;
    bool m_loadingModels = true;
    mactools::Journal m_journal;
    std::set<std::string> m_wanted;
    std::set<std::string> m_touched;
    bool m_aiOff = false;
    std::set<std::string> m_aiKept;
    std::vector<mactools::BackgroundItem> m_background;
    std::set<std::string> m_backgroundOff;
    bool m_backgroundBusy = false;
    std::vector<mactools::StorageItem> m_storage;
    std::set<std::string> m_storageChosen;
    bool m_scanning = false;
    bool m_scanned = false;
    std::vector<std::string> m_excludedFolders;
    bool m_cleaning = false;
    std::optional<std::string> m_cleanMessage;
    bool m_reviewing = false;
    std::optional<RunState> m_run;
    std::map<std::string, mactools::TweakState> m_states;
    mactools::Facilities m_facilities;
    std::optional<mactools::OsVersion> m_version;
    bool m_loaded = false;
    bool m_reading = false;

    uint64_t m_systemGeneration = 0;
    uint64_t m_backgroundGeneration = 0;
    uint64_t m_modelGeneration = 0;
    // Last: destroyed first, so no job outlives the state it publishes to.
    BackgroundJobs m_jobs{this, 1};
};

}  // namespace zizarer::maccontrols
