// SPDX-License-Identifier: MIT
// The page that invites a first scan: the four ways to begin and, on first
// run, a way to look at the tools first.
#pragma once

#include <QWidget>
#include <functional>

namespace zizarer {

struct ScanWelcomeActions {
    std::function<void()> scanDisk;
    std::function<void()> scanFolder;
    std::function<void()> scanHome;
    std::function<void()> scanCaches;
    // Absent: no "explore tools first" button.
    std::function<void()> later;
};

// Interface thread. The actions run only in answer to their buttons.
class ScanWelcomeView : public QWidget {
    Q_OBJECT

public:
    explicit ScanWelcomeView(ScanWelcomeActions actions, QWidget* parent = nullptr);

private:
    ScanWelcomeActions m_actions;
};

}  // namespace zizarer
