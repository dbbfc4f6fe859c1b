// SPDX-License-Identifier: MIT
#include "pages/macControls/MacControlsView.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <utility>

#include "mactools/ControlsRules.h"
#include "pages/common/AgentPageParts.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/macControls/BackgroundItemsPage.h"
#include "pages/macControls/MacControlsParts.h"
#include "pages/macControls/MacControlsSheets.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer::maccontrols {

namespace ap = agentpage;

std::vector<std::pair<QString, Page>> sectionEntries(const mactools::Facilities& facilities) {
    std::vector<std::pair<QString, Page>> out{{QStringLiteral("Overview"), Page::of(Page::Kind::overview)}};
    if (facilities.appleIntelligence) out.emplace_back(QStringLiteral("Apple Intelligence"), Page::of(Page::Kind::intelligence));
    if (facilities.tweaks) {
        for (auto group : mactools::kTweakGroups) out.emplace_back(groupTitle(group), Page::tweaks(group));
    }
    if (facilities.backgroundItems) out.emplace_back(QStringLiteral("Background Items"), Page::of(Page::Kind::background));
    if (facilities.storage) out.emplace_back(QStringLiteral("Storage cleanup"), Page::of(Page::Kind::storage));
    out.emplace_back(QStringLiteral("Undo"), Page::of(Page::Kind::changes));
    return out;
}

Page shownPage(const AppModel& model) {
    const auto page = model.page().value_or(Page::of(Page::Kind::overview));
    for (const auto& [label, entry] : sectionEntries(model.facilities())) {
        if (entry == page) return page;
    }
    return Page::of(Page::Kind::overview);
}

MacControlsView::MacControlsView(MacToolsSession& session, std::function<bool()> operationAllowed, QWidget* parent)
    : QWidget(parent),
      m_session(session),
      m_model(session.model()),
      m_operationAllowed(std::move(operationAllowed)),
      m_context{m_model,
                [this](const QString& t, const QString& m, const QString& a, std::function<void()> act) {
                    confirm(t, m, a, std::move(act));
                },
                m_expanded, [this] {
                    m_pageDirty = true;
                    m_rebuild.schedule();
                }},
      m_rebuild([this] { rebuild(); }) {
    setObjectName(QStringLiteral("macControls"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_stack = new QWidget;
    auto* column = new QVBoxLayout(m_stack);
    column->setContentsMargins(24, 20, 24, 12);
    column->setSpacing(14);
    outer->addWidget(m_stack, 1);

    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("System Controls"), 28);
    title->setAccessibleName(QStringLiteral("System Controls"));
    header->addWidget(title, 1);
    m_refresh = new StorageButton(QStringLiteral("Refresh"), {}, QStringLiteral("arrow.clockwise"));
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model.reload(true); });
    header->addWidget(m_refresh, 0, Qt::AlignTop);
    column->addLayout(header);

    m_platformNotice = ap::text(QStringLiteral("Mac Controls requires macOS 26 or newer."), secondaryInk, ap::body());
    m_hostNotice = ap::text(QStringLiteral("Finish the current storage operation or cleanup review to use System Controls."),
                            secondaryInk, ap::body());
    column->addWidget(m_platformNotice);
    column->addWidget(m_hostNotice);

    auto* sectionLine = new QHBoxLayout;
    auto* sectionLabel = ap::text(QStringLiteral("Section"), secondaryInk, ap::body());
    sectionLine->addWidget(sectionLabel);
    m_section = new QComboBox;
    m_section->setAccessibleName(QStringLiteral("Section"));
    sectionLabel->setBuddy(m_section);
    connect(m_section, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(m_entries.size())) m_model.setPage(m_entries[static_cast<size_t>(index)].second);
    });
    sectionLine->addWidget(m_section);
    sectionLine->addStretch(1);
    column->addLayout(sectionLine);

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    // The pages are shown in one widget that stays, so a page taken down is
    // never moved to another parent (which walks all of its widgets).
    auto* shown = new QWidget;
    m_shown = new QVBoxLayout(shown);
    m_shown->setContentsMargins(0, 0, 0, 0);
    m_shown->setSpacing(0);
    m_scroll->setWidget(shown);
    column->addWidget(m_scroll, 1);

    m_pending = new QWidget;
    m_pending->setObjectName(QStringLiteral("macControlsPendingBar"));
    auto* bar = new QHBoxLayout(m_pending);
    bar->setContentsMargins(20, 12, 20, 12);
    bar->setSpacing(12);
    bar->addWidget(glyph(QStringLiteral("circle.fill"), greenInk, 7));
    m_pendingCount = ap::text({}, [] { return AppColors::ink(); }, ap::callout());
    bar->addWidget(m_pendingCount, 1);
    auto* discard = new StorageButton(QStringLiteral("Discard"));
    connect(discard, &QPushButton::clicked, this, [this] { m_model.reload(true); });
    auto* review = new StorageButton(QStringLiteral("Review and Apply…"), {}, {}, true);
    review->setDefault(true);
    connect(review, &QPushButton::clicked, this, [this] { m_model.setReviewing(true); });
    bar->addWidget(discard);
    bar->addWidget(review);
    outer->addWidget(m_pending);

    m_rebuild.follow(&m_model, &AppModel::changed);
    connect(&m_model, &AppModel::changed, this, [this] { m_pageDirty = true; });
    m_rebuild.now();
}

MacControlsView::~MacControlsView() = default;

void MacControlsView::refreshNow() {
    m_rebuild.now();
    if (auto* stepped = steppedPage(m_page)) stepped->finishBuilding();
}

void MacControlsView::rebuild() {
    const auto& version = m_model.systemVersion();
    const bool gate = !version || version->major >= 26;
    const bool allowed = !m_operationAllowed || m_operationAllowed();
    const bool busy = m_session.isBusy();
    m_platformNotice->setVisible(!gate);
    m_hostNotice->setVisible(!allowed);
    const bool inert = !gate || !allowed;
    m_refresh->setEnabled(!inert && !busy);
    m_section->setEnabled(!inert && !busy);
    parkFocus();
    followSections();
    if (m_pageDirty) showPage();
    // The Background Items page disables only its switches and Reload
    // while the model works or reads; disabling and enabling all of its
    // rows would lay them all out again. The other pages are built again
    // on each change and disabled whole.
    if (auto* background = qobject_cast<BackgroundItemsPage*>(m_page)) {
        background->setLocked(inert || BackgroundItemsPage::lockedBy(m_model));
    } else if (QWidget* content = m_page) {
        content->setEnabled(!inert && !busy);
    }
    restoreFocus();
    const auto pending = m_model.pendingCount();
    m_pending->setVisible(pending >= 1);
    m_pending->setEnabled(!inert && !busy);
    m_pendingCount->setText(qs(mactools::rules::pendingCountText(pending)));

    if (m_model.reviewing() && !m_review) {
        m_review = new ReviewSheet(m_model, window());
        m_review->setAttribute(Qt::WA_DeleteOnClose);
        m_review->open();
    } else if (!m_model.reviewing() && m_review) {
        m_review->close();
    }
    if (m_model.run() && !m_runSheet) {
        m_runSheet = new RunSheet(m_model, window());
        m_runSheet->setAttribute(Qt::WA_DeleteOnClose);
        m_runSheet->open();
    } else if (m_runSheet) {
        if (m_model.run()) {
            m_runSheet->refresh();
        } else {
            m_runSheet->hide();
            m_runSheet->deleteLater();
        }
    }
}

// The menu lists what the last read found; it is filled again only when
// that changed, so an open menu is left alone.
void MacControlsView::followSections() {
    auto entries = sectionEntries(m_model.facilities());
    if (entries != m_entries) {
        m_entries = std::move(entries);
        m_section->clear();
        for (const auto& [label, page] : m_entries) m_section->addItem(label);
    }
    const auto page = shownPage(m_model);
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].second == page) m_section->setCurrentIndex(static_cast<int>(i));
    }
}

void MacControlsView::showPage() {
    m_pageDirty = false;
    const int scroll = m_scroll->verticalScrollBar()->value();
    const auto page = shownPage(m_model);
    // A list of the same items shows the model's values in its rows: the
    // switch with the keyboard keeps it, and nothing is built again.
    if (auto* shown = qobject_cast<BackgroundItemsPage*>(m_page);
        shown && page.kind == Page::Kind::background && shown->follow()) {
        return;
    }
    // A long page shows its first part within a frame and builds the rest
    // after its first paint, a part per turn.
    const SteppedPage::ShowingScope showing;
    QWidget* content = nullptr;
    switch (page.kind) {
        case Page::Kind::overview: content = overviewPage(m_context); break;
        case Page::Kind::intelligence: content = intelligencePage(m_context); break;
        case Page::Kind::group: content = tweakGroupPage(m_context, page.group); break;
        case Page::Kind::background: content = backgroundPage(m_context); break;
        case Page::Kind::storage: content = storagePage(m_context); break;
        case Page::Kind::changes: content = changesPage(m_context); break;
    }
    content->setObjectName(QStringLiteral("macControlsPage"));
    retire(m_page);
    m_page = content;
    m_shown->addWidget(content);
    content->show();
    m_scroll->verticalScrollBar()->setValue(scroll);
}

// A page no longer shown is deleted at once; a Background Items page, which
// can hold hundreds of rows, is kept hidden and gives its rows back a few
// steps per turn, then goes (with the view, if that goes first).
void MacControlsView::retire(QWidget* page) {
    auto* rows = qobject_cast<BackgroundItemsPage*>(page);
    if (!rows) {
        delete page;
        return;
    }
    m_shown->removeWidget(rows);
    rows->hide();
    rows->setObjectName({});
    shedLater(rows);
}

void MacControlsView::shedLater(QPointer<BackgroundItemsPage> rows) {
    constexpr std::size_t kStepsPerTurn = 3;
    QTimer::singleShot(0, this, [this, rows] {
        if (!rows) return;
        if (rows->shedRows(kStepsPerTurn)) {
            shedLater(rows);
        } else {
            delete rows.data();
        }
    });
}

// Disabling a switch or the whole page, or building the page again, moves
// the keyboard out of it (to the scroll area): the control that had it gets
// it back once it is there and enabled again, in whichever page shows by
// then, unless the owner has put the keyboard somewhere else meanwhile.
void MacControlsView::parkFocus() {
    auto* focused = window()->focusWidget();
    if (QWidget* content = m_page; focused && content && content->isAncestorOf(focused)) {
        m_parkedFocus = focused->accessibleName();
    }
}

void MacControlsView::restoreFocus() {
    QWidget* content = m_page;
    auto* focused = window()->focusWidget();
    if (m_parkedFocus.isEmpty() || !content || !content->isEnabled() ||
        (focused && focused != m_scroll && !content->isAncestorOf(focused))) {
        return;
    }
    if (focused && focused->accessibleName() == m_parkedFocus) {
        m_parkedFocus.clear();
    } else if (focusNamed(content, m_parkedFocus) != Found::disabled) {
        m_parkedFocus.clear();
    }
}

MacControlsView::Found MacControlsView::focusNamed(QWidget* content, const QString& name) {
    // The control may be in a part still to be built.
    if (auto* stepped = steppedPage(content)) stepped->finishBuilding();
    for (auto* widget : content->findChildren<QWidget*>()) {
        if (widget->accessibleName() == name && widget->focusPolicy() != Qt::NoFocus) {
            if (!widget->isEnabled()) return Found::disabled;
            widget->setFocus();
            return Found::focused;
        }
    }
    return Found::none;
}

void MacControlsView::confirm(const QString& title, const QString& message, const QString& action,
                              std::function<void()> act) {
    QMetaObject::invokeMethod(
        this,
        [this, title, message, action, act = std::move(act)] {
            if (m_confirmation) return;
            // The question heads the dialog's body: a window-modal dialog
            // may show no title bar at all.
            auto* box = new QMessageBox(QMessageBox::Warning, title, title, QMessageBox::NoButton, window());
            box->setInformativeText(message);
            // The message names items other programs installed: plain text,
            // its own label included.
            box->setTextFormat(Qt::PlainText);
            for (auto* label : box->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
            box->setWindowModality(Qt::WindowModal);
            auto* go = box->addButton(action, QMessageBox::AcceptRole);
            auto* cancel = box->addButton(QMessageBox::Cancel);
            box->setDefaultButton(cancel);
            box->setEscapeButton(cancel);
            box->setAttribute(Qt::WA_DeleteOnClose);
            m_confirmation = box;
            connect(box, &QMessageBox::finished, this, [this, box, go, act] {
                if (box->clickedButton() == go) act();
                m_pageDirty = true;  // a switch the owner flipped shows the model's value again
                m_rebuild.schedule();
            });
            box->open();
        },
        Qt::QueuedConnection);
}

}  // namespace zizarer::maccontrols
