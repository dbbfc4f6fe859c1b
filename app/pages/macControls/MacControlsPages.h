// SPDX-License-Identifier: MIT
// The pages of the Mac Controls screen, each built afresh from the model.
// They read the model and call its operations; confirmations go through the
// screen. Interface thread.
#pragma once

#include <QString>
#include <functional>
#include <set>
#include <string>

#include "model/macControls/AppModel.h"

class QWidget;

namespace zizarer::maccontrols {

// What a page needs besides the model.
struct PageContext {
    AppModel& model;
    // Asks the owner (a window-modal confirmation that defaults to Cancel)
    // on the next turn; `act` runs only for the action button.
    std::function<void(const QString& title, const QString& message, const QString& action,
                       std::function<void()> act)>
        confirm;
    // The storage candidates whose paths are shown.
    std::set<std::string>& expanded;
    // Builds the page again on the next turn (after a change of view state).
    std::function<void()> refresh;
};

// Whether the model's system is a Mac (the sample Mac included): it has the
// settings tweaks and Apple Intelligence, and its pages speak of macOS.
// Elsewhere (Linux) the screen offers only what works there, in its words.
// False until the first read has published what exists.
bool isMacSystem(const AppModel& model);

QWidget* overviewPage(PageContext& context);
QWidget* intelligencePage(PageContext& context);
QWidget* tweakGroupPage(PageContext& context, mactools::TweakGroup group);
QWidget* backgroundPage(PageContext& context);
QWidget* storagePage(PageContext& context);
QWidget* changesPage(PageContext& context);

// The group's page title and header text.
QString groupTitle(mactools::TweakGroup group);
QString groupHeader(mactools::TweakGroup group);

}  // namespace zizarer::maccontrols
