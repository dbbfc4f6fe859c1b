// SPDX-License-Identifier: MIT
// The application's update coordinator: idle and change signal derived from
// the scan session.
#pragma once

#include "model/VantryAppUpdates.h"

namespace zizarer {

class FeatureHost;

class AppUpdates : public VantryAppUpdates {
    Q_OBJECT

public:
    static constexpr const char* kBusyMessage =
        "Finish the current scan, export or cleanup review before checking for updates.";

    explicit AppUpdates(QVariantMap configuration = {}, UpdaterFactory makeUpdater = {},
                        QObject* parent = nullptr);

    // Starts once, observing `model` (its changes and its conversation
    // archive's, each delivered on a later turn of the event loop). Idle
    // means: the model exists, System Controls allows an installation (no
    // session, or one that is idle with no review open, no choice pending
    // and no run result on screen), nothing busy, nothing staged, no
    // export, no snapshot work and no cleanup review shown: the
    // coordinator's easyMoveOperation row.
    void start(FeatureHost& model);
    // The idle predicate for `model` (false once the model is gone).
    static bool isIdle(FeatureHost* model);

private:
    bool m_started = false;
};

}  // namespace zizarer
