// SPDX-License-Identifier: MIT
// The Mac Controls screen: its header with Refresh, the notices, the Section
// menu, the chosen page, the pending bar, and the review and run sheets.
// It reads the session's model and calls its operations. Interface thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <set>
#include <string>

#include "model/macControls/MacToolsSession.h"
#include "pages/common/CoalescedRebuild.h"
#include "pages/macControls/MacControlsPages.h"
#include "pages/macControls/MacControlsSheets.h"

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace zizarer::maccontrols {

class BackgroundItemsPage;

// The Section menu's entries in order, label and page: the pages this system
// has (`facilities` as the model read them). The settings pages need the
// tweaks, the Apple Intelligence page its models and profiles; a page
// without an entry is never shown.
std::vector<std::pair<QString, Page>> sectionEntries(const mactools::Facilities& facilities);
// The page the screen shows for the model's choice: the Overview for none
// and for a page this system has no entry for.
Page shownPage(const AppModel& model);

class MacControlsView : public QWidget {
    Q_OBJECT
public:
    // `operationAllowed` is asked on every rebuild: false while the host's
    // own storage work must not overlap (the screen is then inert).
    MacControlsView(MacToolsSession& session, std::function<bool()> operationAllowed, QWidget* parent = nullptr);
    ~MacControlsView() override;

    // Follow the model at once, the page built in full (tests, screenshots).
    void refreshNow();
    // Asks the host again (its signals call this).
    void hostChanged() { m_rebuild.schedule(); }

    QComboBox* sectionMenu() const { return m_section; }
    QWidget* pendingBar() const { return m_pending; }
    ReviewSheet* reviewSheet() const { return m_review; }
    RunSheet* runSheet() const { return m_runSheet; }
    // The confirmation open now, if any (tests, screenshots).
    QWidget* confirmation() const { return m_confirmation; }

private:
    void rebuild();
    void showPage();
    void retire(QWidget* page);
    void shedLater(QPointer<BackgroundItemsPage> rows);
    void followSections();
    void parkFocus();
    void restoreFocus();
    enum class Found { none, disabled, focused };
    // Gives the keyboard to the control of `content` named `name`, if any
    // and enabled.
    Found focusNamed(QWidget* content, const QString& name);
    void confirm(const QString& title, const QString& message, const QString& action, std::function<void()> act);

    MacToolsSession& m_session;
    AppModel& m_model;
    std::function<bool()> m_operationAllowed;
    std::set<std::string> m_expanded;
    PageContext m_context;
    QWidget* m_stack = nullptr;
    QPushButton* m_refresh = nullptr;
    QLabel* m_platformNotice = nullptr;
    QLabel* m_hostNotice = nullptr;
    QComboBox* m_section = nullptr;
    std::vector<std::pair<QString, Page>> m_entries;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_shown = nullptr;  // the scroll area's one widget holds the page shown
    QPointer<QWidget> m_page;
    QWidget* m_pending = nullptr;
    QLabel* m_pendingCount = nullptr;
    QPointer<ReviewSheet> m_review;
    QPointer<RunSheet> m_runSheet;
    QPointer<QWidget> m_confirmation;
    bool m_pageDirty = true;
    QString m_parkedFocus;  // the control of the page that had the keyboard
    CoalescedRebuild m_rebuild;
};

}  // namespace zizarer::maccontrols
