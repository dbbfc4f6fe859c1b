// SPDX-License-Identifier: MIT
// The launch options that open the main window on a page, start a scan or
// choose the map mode: "--dashboard", "--workspace NAME", "--scan PATH",
// "--mode MODE"; and the usage text of every option.
#pragma once

#include <QStringList>
#include <functional>
#include <optional>
#include <string>

#include "model/Workspace.h"

namespace zizarer {

class FeatureHost;

// What a set of arguments asks for, given whether a scan is loaded.
struct LaunchPlan {
    // "--dashboard", overridden by a valid value of the first "--workspace".
    std::optional<Workspace> destination;
    // The absolute path of the first "--scan" value, when a scan starts (none
    // when the option is missing, has no value, or a scan is loaded).
    std::optional<std::string> scanPath;
    // The value of the first "--mode" when it names a mode.
    std::optional<MapMode> mode;
    // Another launch's request: its scan starts even over a loaded scan,
    // and a scan the model refuses says why.
    bool handedOver = false;
};

class LaunchOptions {
public:
    // Reads `arguments` (the program path first; whole-argument, exact,
    // case-sensitive matches; only the first of each option counts; values
    // that name nothing are ignored; a workspace is named by its raw value
    // or its sidebar title, in any case). A relative scan path resolves against
    // the current folder. Pure apart from that; any thread.
    static LaunchPlan plan(const QStringList& arguments, bool scanLoaded);
    // The plan of arguments another launch handed over (see `handedOver`).
    static LaunchPlan handOverPlan(const QStringList& arguments);

    // `arguments` as a running instance should read them: each "--scan"
    // value made absolute against this process's current folder. Pure apart
    // from that; any thread.
    static QStringList forHandOver(const QStringList& arguments);

    // The line for standard error when the first "--workspace" value names
    // no workspace (it is then ignored), naming the values accepted; none
    // otherwise. Pure; any thread.
    static std::optional<QString> unknownWorkspaceNotice(const QStringList& arguments);

    // "--help": every option of the application. "--version": the program's
    // name and `version`. Pure; any thread.
    static QString usage();
    static QString versionLine(const QString& version);

    // Applies the plan to `model`: starts the scan (with the destination,
    // notifying on completion; a handed-over scan the model refuses shows
    // the model's reason as its message) or else switches to the
    // destination, then sets the mode and recomputes the focus views. `markIntroductionSeen`
    // runs when a scan starts or a destination is applied, unless
    // `selfTest`. Interface thread.
    static void apply(const LaunchPlan& plan, FeatureHost& model, bool selfTest,
                      const std::function<void()>& markIntroductionSeen);
};

}  // namespace zizarer
