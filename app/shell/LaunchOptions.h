// SPDX-License-Identifier: MIT
// The launch options that open the main window on a page, start a scan or
// choose the map mode: "--dashboard", "--workspace NAME", "--scan PATH",
// "--mode MODE".
#pragma once

#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "model/Workspace.h"

namespace zizarer {

class ExplorerModel;

// What a set of arguments asks for, given whether a scan is loaded.
struct LaunchPlan {
    // "--dashboard", overridden by a valid value of the first "--workspace".
    std::optional<Workspace> destination;
    // The absolute path of the first "--scan" value, when a scan starts (none
    // when the option is missing, has no value, or a scan is loaded).
    std::optional<std::string> scanPath;
    // The value of the first "--mode" when it names a mode.
    std::optional<MapMode> mode;
};

class LaunchOptions {
public:
    // Reads `arguments` (the program path first; whole-argument, exact,
    // case-sensitive matches; only the first of each option counts; values
    // that name nothing are ignored). A relative scan path resolves against
    // the current folder. Pure apart from that; any thread.
    static LaunchPlan plan(const QStringList& arguments, bool scanLoaded);

    // Applies the plan to `model`: starts the scan (with the destination,
    // notifying on completion) or else switches to the destination, then
    // sets the mode and recomputes the focus views. `markIntroductionSeen`
    // runs when a scan starts or a destination is applied, unless
    // `selfTest`. Interface thread.
    static void apply(const LaunchPlan& plan, ExplorerModel& model, bool selfTest,
                      const std::function<void()>& markIntroductionSeen);
};

}  // namespace zizarer
