// SPDX-License-Identifier: MIT
#include "pages/processes/ProcessesView.h"

#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>

#include "model/ExplorerPlatform.h"
#include "model/processes/RuntimeModel.h"
#include "model/processes/RuntimeTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/CoalescedRebuild.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/processes/ProcessDetailsView.h"
#include "pages/processes/ProcessListView.h"
#include "pages/processes/RuntimeCPUHeatmap.h"
#include "pages/processes/RuntimeMemoryMap.h"
#include "pages/processes/RuntimeParts.h"
#include "pages/processes/RuntimeSummary.h"
#include "pages/processes/RuntimeVisibilityProbe.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

using namespace runtimepage;
using diskcore::RuntimeCPUScale;
using diskcore::RuntimeProcessGrouping;

namespace {

// The width below which a control row stacks its parts.
constexpr int kViewRowWidth = 430 + 12 + 160 + 12 + 120 + 12 + 110;
// Two pickers of 205, the note with at least 330, and the row's gaps of 18: 776 in all. Changing a
// picker's width or a spacing in the constructor means changing this sum too.
constexpr int kGroupRowWidth = 205 + 18 + 205 + 18 + 330;

// The box has no label beside it, so its name is given to assistive tools and shown as the
// tooltip.
QComboBox* runtimePicker(const QString& name, const QStringList& items, int width, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->addItems(items);
    box->setFixedWidth(width);
    box->setAccessibleName(name);
    box->setToolTip(name);
    return box;
}

// `part`, put in the stack (hidden until made current).
template <typename Part>
Part* added(QStackedWidget* stack, Part* part) {
    // A stacked widget makes the first widget added current. The loading page goes in first, so
    // those added later stay hidden until rebuild() picks them.
    stack->addWidget(part);
    return part;
}

}  // namespace

// Builds the controls empty, connects them, and leaves all their values to the first rebuild().
// The four presentations are not made here but on first use. The probe is bound last, when the
// page is complete.
ProcessesView::ProcessesView(RuntimeModel& model, ExplorerPlatform& platform, QWidget* parent)
    : QWidget(parent), m_model(model), m_platform(platform) {
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 24, 24, 24);
    page->setSpacing(18);
    m_probe = new RuntimeVisibilityProbe(this);

    // Title row.
    auto* titleRow = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    titles->addWidget(new quovary::QVSectionHeader(QStringLiteral("Processes"), 28, this));
    m_subtitle = text(QString(), Tints::secondaryText, body(), this);
    m_subtitle->setWordWrap(true);
    titles->addWidget(m_subtitle);
    titleRow->addLayout(titles, 1);
    auto* widget = new StorageButton(QStringLiteral("System Widget"), {}, QStringLiteral("macwindow"), false, this);
    titleRow->addWidget(widget, 0, Qt::AlignTop);
    page->addLayout(titleRow);
    m_summary = new RuntimeSummary(model, this);
    page->addWidget(m_summary);

    // View and filters.
    m_viewRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_viewRow->setSpacing(12);
    auto* segments = new QWidget(this);
    segments->setAccessibleName(QStringLiteral("View"));
    segments->setMinimumWidth(350);
    segments->setMaximumWidth(430);
    auto* segmentRow = new QHBoxLayout(segments);
    segmentRow->setContentsMargins(0, 0, 0, 0);
    segmentRow->setSpacing(0);
    m_presentations = new QButtonGroup(this);
    m_presentations->setExclusive(true);
    // Ids count up in allCases order. A click uses the id as an index into allCases, and rebuild()
    // finds the button by the enum's numeric value, so the enum's values must run from 0 in that
    // same order.
    int id = 0;
    for (RuntimePresentation presentation : RuntimePresentations::allCases) {
        auto* button = new QPushButton(qs(RuntimePresentations::rawValue(presentation)), segments);
        button->setCheckable(true);
        button->setFont(callout());
        m_presentations->addButton(button, id++);
        segmentRow->addWidget(button, 1);
    }
    m_viewRow->addWidget(segments);
    auto* filters = new QHBoxLayout;
    filters->setSpacing(12);
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search name, PID or path"));
    m_search->setAccessibleName(QStringLiteral("Search name, PID or path"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumWidth(160);
    filters->addWidget(m_search, 1);
    QStringList sorts;
    // The picker's index is the position in allCases one way and the enum's value the other, so
    // the two orders must agree; the groupings below depend on the same rule.
    for (RuntimeSort sort : RuntimeSorts::allCases) {
        sorts << qs(RuntimeSorts::rawValue(sort));
    }
    m_sort = runtimePicker(QStringLiteral("Sort"), sorts, 120, this);
    filters->addWidget(m_sort);
    m_pause = new StorageButton(QStringLiteral("Pause"), {}, QStringLiteral("pause"), false, this);
    filters->addWidget(m_pause);
    m_viewRow->addLayout(filters, 1);
    page->addLayout(m_viewRow);

    // Grouping.
    m_groupRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_groupRow->setSpacing(18);
    auto* pickers = new QHBoxLayout;
    pickers->setSpacing(18);
    QStringList groupings;
    for (auto grouping : diskcore::RuntimeProcessGroupings::allCases) {
        groupings << qs(diskcore::RuntimeProcessGroupings::rawValue(grouping));
    }
    m_grouping = runtimePicker(QStringLiteral("Group"), groupings, 205, this);
    // These two titles are written by hand and must follow the order of
    // RuntimeCPUScales::allCases, which the handler indexes; rebuild() chooses index 1 for the
    // whole system.
    m_scale = runtimePicker(QStringLiteral("CPU scale"), {QStringLiteral("One core"), QStringLiteral("Whole system")}, 205, this);
    pickers->addWidget(m_grouping);
    pickers->addWidget(m_scale);
    m_groupRow->addLayout(pickers);
    m_note = text(QString(), Tints::secondaryText, caption2(), this);
    m_note->setWordWrap(true);
    m_groupRow->addWidget(m_note, 1);
    page->addLayout(m_groupRow);

    // Content.
    m_content = new QStackedWidget(this);
    m_loading = new QWidget(m_content);
    auto* loadingColumn = new QVBoxLayout(m_loading);
    loadingColumn->addStretch(1);
    auto* spinner = new QProgressBar(m_loading);
    // A range of 0 to 0 makes the bar a busy indicator, as the length of the first reading is not
    // known.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    spinner->setAccessibleName(QStringLiteral("Reading processes…"));
    loadingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    loadingColumn->addWidget(text(QStringLiteral("Reading processes…"), Tints::secondaryText, body(), m_loading), 0,
                             Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_content->addWidget(m_loading);
    page->addWidget(m_content, 1);

    // Status row and footnote.
    auto* statusRow = new QHBoxLayout;
    m_status = text(QString(), Tints::secondaryText, caption(), this);
    statusRow->addWidget(m_status, 1);
    // The three items pair by position with the seconds in the handler below and with the
    // thresholds in rebuild(); a new choice has to be added in all three places.
    m_interval = runtimePicker(QStringLiteral("Refresh"),
                        {QStringLiteral("1 second"), QStringLiteral("2 seconds"), QStringLiteral("5 seconds")}, 150, this);
    statusRow->addWidget(m_interval);
    page->addLayout(statusRow);
    auto* footnote = text(QStringLiteral("GPU / VRAM is unavailable in this view. Disk I/O above covers physical storage "
                                         "drivers; a process's own is in its details (other users' processes: needs "
                                         "administrator rights)."),
                          Tints::secondaryText, caption(), this);
    footnote->setWordWrap(true);
    page->addWidget(footnote);

    // Controls write the model; the model's changes come back through rebuild().
    connect(widget, &QPushButton::clicked, this, [this] { m_model.showWidget(); });
    // idClicked, textEdited and activated fire when the user acts, not when code sets the control.
    // That lets rebuild() write the model's values into these controls without sending them back
    // to the model.
    connect(m_presentations, &QButtonGroup::idClicked, this,
            [this](int index) { m_model.setPresentation(RuntimePresentations::allCases[index]); });
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& value) { m_model.setSearch(value.toStdString()); });
    connect(m_sort, &QComboBox::activated, this, [this](int index) { m_model.setSort(RuntimeSorts::allCases[index]); });
    // Toggles from the model's state rather than the button's title, which may lag behind until
    // the next rebuild().
    connect(m_pause, &QPushButton::clicked, this, [this] { m_model.setPaused(!m_model.paused()); });
    connect(m_grouping, &QComboBox::activated, this,
            [this](int index) { m_model.setGrouping(diskcore::RuntimeProcessGroupings::allCases[index]); });
    connect(m_scale, &QComboBox::activated, this,
            [this](int index) { m_model.setCPUScale(diskcore::RuntimeCPUScales::allCases[index]); });
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        const double seconds[] = {1, 2, 5};
        m_model.setInterval(seconds[index]);
    });

    m_rebuild = new CoalescedRebuild([this] { rebuild(); });
    m_rebuild->setParent(this);
    // The seven signals all lead to one rebuild(), which reads everything afresh and need not know
    // which of them fired. The braced list compiles only while the signals share one signature.
    for (auto signal : {&RuntimeModel::snapshotChanged, &RuntimeModel::groupsChanged, &RuntimeModel::viewChanged,
                        &RuntimeModel::selectedIDChanged, &RuntimeModel::pausedChanged, &RuntimeModel::intervalChanged,
                        &RuntimeModel::iconsChanged}) {
        m_rebuild->follow(&model, signal);
    }
    // The queued connection opens the alert from the event loop, after the code that set the error
    // has returned, instead of in the middle of it.
    connect(&model, &RuntimeModel::errorChanged, this, &ProcessesView::showError, Qt::QueuedConnection);
    rebuild();
    m_probe->bind(model);
}

// Detached in the body, while the probe still exists; as a child of the page it is destroyed only
// later, by the QWidget base.
ProcessesView::~ProcessesView() { m_probe->detach(); }

void ProcessesView::refreshNow() { m_rebuild->now(); }

QWidget* ProcessesView::content() const { return m_content->currentWidget(); }

QString ProcessesView::subtitle() const { return m_subtitle->text(); }
QString ProcessesView::statusText() const { return m_status->text(); }
QString ProcessesView::groupingNote() const { return m_note->text(); }

// The chosen view's segment reads as chosen in either appearance: its face
// tinted with the accent and its title in bold.
void ProcessesView::markSelectedView() {
    const QColor tinted = StorageTheme::mixed(AppColors::canvas(), AppColors::mint(), 0.25);
    for (QAbstractButton* button : m_presentations->buttons()) {
        const bool chosen = button->isChecked();
        QFont font = button->font();
        font.setBold(chosen);
        button->setFont(font);
        QPalette palette = button->palette();
        // An unchosen button takes its colour from the application's palette, since its own may
        // still hold the tint from when it was chosen.
        palette.setColor(QPalette::Button, chosen ? tinted : QApplication::palette().color(QPalette::Button));
        button->setPalette(palette);
    }
}

// Carries the model's state into every control, then refreshes the one presentation in view. It is
// safe to repeat, because it keeps nothing between calls but the last grouping, which it needs to
// notice a change.
void ProcessesView::rebuild() {
    const auto grouping = m_model.grouping();
    // A negative value means no grouping has been seen yet, so the first pass clears nothing. Ids
    // expanded under one grouping are not carried into another, and the set is emptied here,
    // before the list's refresh below can apply it.
    if (m_lastGrouping >= 0 && m_lastGrouping != static_cast<int>(grouping)) {
        m_expanded.clear();
    }
    m_lastGrouping = static_cast<int>(grouping);
    const bool whole = m_model.cpuScale() == RuntimeCPUScale::wholeSystem;
    m_subtitle->setText(QStringLiteral("Live CPU and memory on this computer. ") +
                        (whole ? QStringLiteral("100% CPU equals all logical cores combined.")
                               : QStringLiteral("100% CPU equals one logical core; a process can exceed 100%.")));
    m_presentations->button(static_cast<int>(m_model.presentation()))->setChecked(true);
    markSelectedView();
    // setText() moves the cursor to the end, so the text is replaced only when it differs;
    // otherwise every sample would disturb someone typing in the middle of it.
    if (m_search->text().toStdString() != m_model.search()) {
        m_search->setText(qs(m_model.search()));
    }
    m_sort->setCurrentIndex(static_cast<int>(m_model.sort()));
    m_pause->setTitle(m_model.paused() ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    m_pause->setSymbol(m_model.paused() ? QStringLiteral("play") : QStringLiteral("pause"));
    m_grouping->setCurrentIndex(static_cast<int>(grouping));
    m_scale->setCurrentIndex(whole ? 1 : 0);
    switch (grouping) {
    case RuntimeProcessGrouping::individual: m_note->setText(QStringLiteral("Each row keeps its own PID and start identity.")); break;
    case RuntimeProcessGrouping::parentTree: m_note->setText(QStringLiteral("Expand a parent to inspect its child processes.")); break;
    case RuntimeProcessGrouping::application:
        m_note->setText(QStringLiteral("App bundles include their helpers. Expand to inspect each process."));
        break;
    }
    const double interval = m_model.interval();
    // Maps any interval to the nearest choice by thresholds: 1 or less shows the first, 5 or more
    // the last, and all between, such as 3, show "2 seconds". The model's own value is left as it
    // is.
    m_interval->setCurrentIndex(interval <= 1 ? 0 : interval >= 5 ? 2 : 1);
    const auto& snapshot = m_model.snapshot();
    m_status->setText(qs(RuntimeTexts::status(m_model.visibleGroups().size(), grouping == RuntimeProcessGrouping::individual,
                                              snapshot ? snapshot->processes.size() : 0,
                                              snapshot ? snapshot->inaccessibleProcessCount : 0)));
    // Refreshed before the snapshot is tested, so the summary is kept up to date even while the
    // loading page is showing.
    m_summary->refresh();
    // Without a snapshot no presentation is created or refreshed; the loading page stays until a
    // later rebuild() finds one.
    if (!snapshot) {
        m_content->setCurrentWidget(m_loading);
        return;
    }
    // The other presentations are left as they were and catch up when chosen. Each is refreshed
    // before it is made current, so its old contents do not show first.
    switch (m_model.presentation()) {
    case RuntimePresentation::list:
        list()->refresh();
        m_content->setCurrentWidget(m_list);
        break;
    case RuntimePresentation::memoryMap:
        memoryMap()->refresh();
        m_content->setCurrentWidget(m_memoryMap);
        break;
    case RuntimePresentation::cpuHeatmap:
        heatmap()->refresh();
        m_content->setCurrentWidget(m_heatmap);
        break;
    case RuntimePresentation::details:
        details()->refresh();
        m_content->setCurrentWidget(m_details);
        break;
    }
}

// Built anew for the list and for the details, yet both lead to the same requestEnd(), so no view
// ends a process without the page's confirmation.
ProcessActions ProcessesView::actions() {
    return {[this](const std::string& path) { m_platform.reveal(path); },
            [this](const diskcore::RuntimeProcess& process, bool force) { requestEnd(process, force); }};
}

// Creates the list on first use and returns the same one after that; the assignment is the last
// branch of the conditional. The three below work alike.
ProcessListView* ProcessesView::list() {
    return m_list ? m_list : m_list = added(m_content, new ProcessListView(m_model, m_expanded, actions(), m_content));
}

RuntimeMemoryMap* ProcessesView::memoryMap() {
    return m_memoryMap ? m_memoryMap : m_memoryMap = added(m_content, new RuntimeMemoryMap(m_model, m_content));
}

RuntimeCPUHeatmap* ProcessesView::heatmap() {
    return m_heatmap ? m_heatmap : m_heatmap = added(m_content, new RuntimeCPUHeatmap(m_model, m_content));
}

ProcessDetailsView* ProcessesView::details() {
    return m_details ? m_details : m_details = added(m_content, new ProcessDetailsView(m_model, actions(), m_content));
}

// The rows' directions depend on the width alone, so this is the place where they are chosen.
void ProcessesView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutRows();
}

void ProcessesView::layoutRows() {
    // The 48 are the page's left and right margins of 24. The view row needs 856 and the grouping
    // row 776, so they stack when the page is narrower than 904 and 824: at 850 the first is
    // stacked and the second is not.
    const int available = width() - 48;
    m_viewRow->setDirection(available >= kViewRowWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_groupRow->setDirection(available >= kGroupRowWidth ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void ProcessesView::requestEnd(const diskcore::RuntimeProcess& process, bool force) {
    // One confirmation at a time: a request made while another is open is dropped, not queued.
    if (m_confirmation) {
        return;
    }
    // Holds a copy of the process, so the samples that go on arriving behind the box cannot change
    // which one the answer applies to.
    m_pending = RuntimePendingAction{process, force};
    auto* box = new QMessageBox(QMessageBox::Warning, qs(RuntimeTexts::confirmationTitle(process, force)),
                                qs(RuntimeTexts::confirmationTitle(process, force)), QMessageBox::NoButton, this);
    // The title is built from the process, and plain text keeps any markup in its name from being
    // interpreted.
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(force ? QStringLiteral("Unsaved work can be lost. The process identity is checked again "
                                                   "before SIGKILL is sent.")
                                  : QStringLiteral("SIGTERM asks the process to exit. Unsaved work may be lost; the "
                                                   "process may choose to keep running."));
    QPushButton* act = box->addButton(force ? QStringLiteral("Force Quit Process") : QStringLiteral("End Process"),
                                      QMessageBox::DestructiveRole);
    QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    // Both Enter and Escape land on Cancel, so ending a process takes a deliberate choice of the
    // other button.
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    connect(box, &QMessageBox::finished, this, [this, box, act] {
        // The request is taken out and cleared before anything is done with it, so it is used once
        // at most, and every way of closing the box ends it. Only the action button goes on to
        // terminate(). The box is still alive here, as its deletion on close is deferred.
        std::optional<RuntimePendingAction> pending = std::exchange(m_pending, std::nullopt);
        if (pending && box->clickedButton() == act) {
            m_model.terminate(pending->process, pending->force);
        }
    });
    m_confirmation = box;
    // open() returns at once, unlike exec(), so the page keeps updating while the question waits.
    box->open();
}

void ProcessesView::showError() {
    // Clearing the error may raise the same signal, which ends here because there is nothing to
    // show. While an alert is up, no second one is opened.
    if (!m_model.error() || m_alert) {
        return;
    }
    auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Process action"), QStringLiteral("Process action"),
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(qs(*m_model.error()));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Dismissing the alert clears the model's error, so the same message is not shown again later.
    connect(box, &QMessageBox::finished, this, [this] { m_model.setError(std::nullopt); });
    m_alert = box;
    box->open();
}

}  // namespace zizarer
