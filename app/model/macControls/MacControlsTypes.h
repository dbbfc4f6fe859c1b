// SPDX-License-Identifier: MIT
// The page choice, the run state and the clock of the Mac Controls model.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mactools/Tweaks.h"

namespace zizarer::maccontrols {

// A page of the Mac Controls screen; `group` counts only for `Kind::group`.
struct Page {
    enum class Kind { overview, intelligence, group, background, storage, changes };
    Kind kind = Kind::overview;
    mactools::TweakGroup group = mactools::TweakGroup::privacy;

    static Page of(Kind kind) { return Page{kind, mactools::TweakGroup::privacy}; }
    static Page tweaks(mactools::TweakGroup group) { return Page{Kind::group, group}; }
    friend bool operator==(const Page& a, const Page& b) {
        return a.kind == b.kind && (a.kind != Kind::group || a.group == b.group);
    }
};

// What a run is doing, or how it ended.
struct RunState {
    enum class Kind { working, approveProfile, finished };
    Kind kind = Kind::working;
    std::string text;                    // working: the step
    bool remove = false;                 // approveProfile: remove rather than install
    std::vector<std::string> problems;   // finished, in the order they arose
    std::optional<int64_t> freed;        // finished: bytes the model removal freed

    static RunState working(std::string text) { return {Kind::working, std::move(text), false, {}, {}}; }
    static RunState approveProfile(bool remove) { return {Kind::approveProfile, {}, remove, {}, {}}; }
    static RunState finished(std::vector<std::string> problems, std::optional<int64_t> freed) {
        return {Kind::finished, {}, false, std::move(problems), freed};
    }
    bool isBusy() const { return kind != Kind::finished; }
    friend bool operator==(const RunState&, const RunState&) = default;
};

// The time source of the runs' waits: tests pass a simulated one. Both are
// called on the model's worker.
struct MacControlsClock {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(double seconds)> sleep;

    static MacControlsClock system();
};

// The step texts of the runs.
inline constexpr const char* kChangingSettings = "Changing settings";
inline constexpr const char* kDeletingModels = "Deleting Apple Intelligence models";
inline constexpr const char* kUndoingChanges = "Undoing changes";

}  // namespace zizarer::maccontrols
