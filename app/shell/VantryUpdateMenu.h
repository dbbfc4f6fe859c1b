// SPDX-License-Identifier: MIT
// The update items of the application menu: check now, the automatic-check
// switch, and a line while an installation waits or updating is off.
#pragma once

#include <QList>
#include <QObject>

#include "model/VantryAppUpdates.h"

class QAction;

namespace zizarer {

// Interface thread only. The actions belong to this object; they follow the
// coordinator's changes.
class VantryUpdateMenu : public QObject {
    Q_OBJECT

public:
    static constexpr const char* kWaitingLine = "Update will restart when current work finishes.";
    static constexpr const char* kUnavailableLine = VantryAppUpdates::kUnavailableLine;

    VantryUpdateMenu(VantryAppUpdates& updates, QObject* parent = nullptr);

    // In menu order: check, switch, waiting line, unavailable line.
    QList<QAction*> actions() const { return {m_check, m_automatic, m_waiting, m_unavailable}; }
    void refresh();

private:
    VantryAppUpdates& m_updates;
    QAction* m_check = nullptr;
    QAction* m_automatic = nullptr;
    QAction* m_waiting = nullptr;
    QAction* m_unavailable = nullptr;
};

}  // namespace zizarer
