// SPDX-License-Identifier: MIT
// Mac Controls' apply and undo: the system snapshot and tweak states, the
// journal's load and save, services and Dock tiles, and the runs of a plan.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mactools/Journal.h"
#include "mactools/MacPlatform.h"
#include "mactools/Profile.h"
#include "mactools/Tweaks.h"

namespace mactools {

enum class TweakState { applied, notApplied, partial, managed, unsupported };
std::string_view rawValue(TweakState state);

// The slow-to-read system facts a tweak's state rests on, of one moment.
struct Snapshot {
    Profile::Installed profile;
    std::set<std::string> disabledServices;
    std::set<std::string> dockApps;
};

struct Plan;

// One engine over one platform. Operations never throw: they return the
// problems as sentences, empty for success. The runs (runLocal, revertAll,
// and the background switch) take the process-wide engine lock, so journal
// writers never overlap; the readers take no lock. One Engine is used by one
// thread at a time.
class Engine {
public:
    explicit Engine(MacPlatform& platform);

    MacPlatform& platform() { return m_platform; }

    // --- journal
    std::string journalPath();
    // Reads the journal; a missing one is empty. A file that cannot be read
    // back as the journal (undecodable, no permission, a symbolic link, a
    // FIFO or anything but a regular file, over 64 MiB) is moved aside (the
    // warning goes to standard error and is kept for `takeWarning`); when it
    // cannot be moved, or the failure says nothing of the file (out of
    // descriptors), the journal is blocked and the file stays. Clears an
    // earlier block first.
    Journal loadJournal();
    // Writes the whole journal (0600, folder 0700, a unique temporary,
    // fsync, rename, fsync of the folder). False when blocked or failing;
    // a failure blocks the journal.
    bool save(const Journal& journal);
    const std::optional<std::string>& journalBlocked() const { return m_blocked; }
    // The last moved-aside warning, once.
    std::optional<std::string> takeWarning();

    // --- system reads
    std::set<std::string> disabledServices();
    std::vector<PlistObject> dockTiles();
    std::set<std::string> dockApps();
    bool libraryHidden();
    Snapshot snapshot();
    bool applied(const Snapshot& snapshot, const Change& change);
    TweakState state(const Snapshot& snapshot, const Tweak& tweak);
    TweakState musicState(const std::set<std::string>& disabled);

    // --- changes
    std::vector<std::string> apply(const Tweak& tweak, Journal& journal);
    std::vector<std::string> revert(const Tweak& tweak, Journal& journal);
    std::vector<std::string> runLocal(const Plan& plan);
    std::vector<std::string> revertAll();
    std::vector<std::string> disableService(const std::string& label, const std::string& tweak,
                                            Journal& journal);
    std::vector<std::string> restoreService(const std::string& label, Journal& journal);

    // The Music launch labels recorded for `tweakID`, sorted.
    static std::vector<std::string> recordedMusicLabels(const std::string& tweakID,
                                                        const Journal& journal);

    // The message of a failed save inside a change.
    std::string saveProblem() const;

    // The one lock around journal writers in this process.
    static std::recursive_mutex& lock();

    // Parses launchctl's print-disabled listing.
    static std::set<std::string> parseDisabled(const std::string& output);

private:
    bool removeFromDock(const Tweak& tweak, const Change& change, Journal& journal);
    void restoreDock(const Change& change, const Journal& journal);
    std::vector<std::string> applyPref(const Tweak& tweak, const Change& change, Journal& journal,
                                       bool& stop);
    void revertPref(const Change& change, Journal& journal);
    int64_t now() const;

    MacPlatform& m_platform;
    std::optional<std::string> m_blocked;
    std::optional<std::string> m_warning;
};

}  // namespace mactools
