// SPDX-License-Identifier: MIT
#include "pages/schedule/ScanScheduleSettingsView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QVBoxLayout>

#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/schedule/ScanScheduleModel.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"

namespace zizarer {

namespace {

// Builds the page that edits a ScanScheduleModel and keeps its controls in step with it. A user's
// action goes from a control's signal to one call on the model, and the model's changed signal
// leads back to refresh(), which rewrites the controls from the model. While refresh() writes it
// sets m_refreshing, so the toggle and spin box handlers can tell its writes from the user's.
// labelledRow() returns a whole title-and-value row and hands out the value label through a
// pointer, so refresh() can hide the row and fill in the value separately.
QWidget* labelledRow(const QString& title, QLabel** value, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makeLabel(title, TextTone::ink, sans(13), row));
    layout->addStretch(1);
    *value = makeLabel(QString(), TextTone::secondary, sans(13), row);
    layout->addWidget(*value);
    return row;
}

}  // namespace

ScanScheduleSettingsView::ScanScheduleSettingsView(FeatureHost& model, QWidget* parent)
    : ScanScheduleSettingsView(model.feature<ScanScheduleModel>(), parent) {}

// Only a reference to the schedule is kept, so the schedule must outlive this view.
ScanScheduleSettingsView::ScanScheduleSettingsView(ScanScheduleModel& schedule, QWidget* parent)
    : QWidget(parent), m_schedule(schedule) {
    setObjectName(QStringLiteral("recurring-scans"));
    QWidget* page = makeScrollingPage(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(18);
    column->setAlignment(Qt::AlignTop);
    column->addWidget(makeLabel(QStringLiteral("Recurring Scans"), TextTone::ink, sans(22, quovary::QVFontWeight::semibold), page));
    auto* intro = makeLabel(QStringLiteral("Keep history current with full scans of one approved folder while Zizarer "
                                           "is running. The window can stay closed."),
                            TextTone::secondary, sans(13), page);
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* folderRow = new QHBoxLayout;
    folderRow->setSpacing(8);
    // The folder symbol before the approved path. Decoration.
    m_folderSymbol = new SymbolGlyph(
        QStringLiteral("folder"), [] { return textToneColor(TextTone::mint); }, 16, page);
    folderRow->addWidget(m_folderSymbol, 0, Qt::AlignTop);
    m_folder = makeLabel(QString(), TextTone::ink, sans(13), page);
    m_folder->setWordWrap(true);
    m_folder->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Caps the label at three lines of wrapped text plus 2 pixels: a line spacing of 16 gives 50.
    // A longer path is cut off there and cannot push the controls below it down the page.
    m_folder->setMaximumHeight(QFontMetrics(sans(13)).lineSpacing() * 3 + 2);
    folderRow->addWidget(m_folder, 1);
    column->addLayout(folderRow);
    auto* buttons = new QHBoxLayout;
    m_approve = new StorageButton(QStringLiteral("use current scan folder"), QStringLiteral("Use Current Scan Folder"),
                                  QString(), true, page);
    connect(m_approve, &QAbstractButton::clicked, this, [this] { m_schedule.approveCurrentFolder(); });
    buttons->addWidget(m_approve);
    m_forget = new StorageButton(QStringLiteral("forget folder"), QStringLiteral("Forget Folder"), QString(), false, page);
    connect(m_forget, &QAbstractButton::clicked, this, [this] { m_schedule.forgetFolder(); });
    buttons->addWidget(m_forget);
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_enable = new QCheckBox(QStringLiteral("Enable recurring full scans"), page);
    // toggled also fires for the setChecked() in refresh(), hence the guard. After a real click
    // refresh() is called directly, without relying on a changed signal, so the box ends up
    // showing what the model's enabled() reports and not merely what was clicked.
    connect(m_enable, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing) {
            m_schedule.setEnabled(on);
            refresh();
        }
    });
    column->addWidget(m_enable);
    auto* frequency = new QHBoxLayout;
    auto* frequencyLabel = makeLabel(QStringLiteral("Scan frequency"), TextTone::ink, sans(13), page);
    frequency->addWidget(frequencyLabel);
    m_interval = new QComboBox(page);
    m_interval->setAccessibleName(QStringLiteral("Scan frequency"));
    m_interval->setMaximumWidth(320);
    frequencyLabel->setBuddy(m_interval);
    // Each entry carries the interval's raw value as item data. Both the handler below and
    // refresh() go by that value, so the order of the entries can change without breaking either.
    for (ScanScheduleInterval interval : ScanScheduleIntervals::all) {
        m_interval->addItem(qs(ScanScheduleIntervals::title(interval)), ScanScheduleIntervals::rawValue(interval));
    }
    // activated fires only when the user picks an entry, not for setCurrentIndex(), so this
    // handler needs no m_refreshing check. A value that fromRaw() does not recognise leaves the
    // model alone.
    connect(m_interval, &QComboBox::activated, this, [this](int index) {
        if (auto interval = ScanScheduleIntervals::fromRaw(m_interval->itemData(index).toInt())) {
            m_schedule.setInterval(*interval);
        }
    });
    frequency->addWidget(m_interval);
    frequency->addStretch(1);
    column->addLayout(frequency);
    m_idle = new QCheckBox(QStringLiteral("Only scan when this computer is idle"), page);
    // Without the guard, the setChecked() in refresh() would send the model's own value back to it
    // as if the user had changed it.
    connect(m_idle, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing) {
            m_schedule.setRequireIdle(on);
        }
    });
    column->addWidget(m_idle);
    m_idleRow = new QWidget(page);
    {
        auto* row = new QHBoxLayout(m_idleRow);
        row->setContentsMargins(0, 0, 0, 0);
        auto* label = makeLabel(QStringLiteral("Idle for"), TextTone::ink, sans(13), m_idleRow);
        row->addWidget(label);
        m_idleMinutes = new QSpinBox(m_idleRow);
        // QSpinBox clamps to this range. If the model held 180, refresh() would make the box show
        // 120, and because valueChanged is ignored during a refresh the model would keep its 180.
        m_idleMinutes->setRange(1, 120);
        m_idleMinutes->setSuffix(QStringLiteral(" minutes"));
        m_idleMinutes->setAccessibleName(QStringLiteral("Idle minutes"));
        label->setBuddy(m_idleMinutes);
        connect(m_idleMinutes, &QSpinBox::valueChanged, this, [this](int minutes) {
            if (!m_refreshing) {
                m_schedule.setIdleMinutes(minutes);
            }
        });
        row->addWidget(m_idleMinutes);
        row->addStretch(1);
    }
    column->addWidget(m_idleRow);
    m_idleNote = makeLabel(QStringLiteral("Idle time is not available on this system."), TextTone::yellow, sans(11), page);
    column->addWidget(m_idleNote);
    m_nextRunRow = labelledRow(QStringLiteral("Next scan"), &m_nextRun, page);
    column->addWidget(m_nextRunRow);
    m_lastRunRow = labelledRow(QStringLiteral("Last scheduled scan"), &m_lastRun, page);
    column->addWidget(m_lastRunRow);
    m_status = makeLabel(QString(), TextTone::mint, sans(13), page);
    m_status->setWordWrap(true);
    column->addWidget(m_status);
    m_lastResult = makeLabel(QString(), TextTone::secondary, sans(11), page);
    m_lastResult->setWordWrap(true);
    m_lastResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_lastResult);
    auto* footer = makeLabel(QStringLiteral("Scans wait for cleanup selections, reviews, file moves, exports, history "
                                            "operations and agent requests. They keep your current page and use your "
                                            "current excluded folders. Changing the scan folder holds this schedule "
                                            "until you approve the new one."),
                             TextTone::secondary, sans(11), page);
    footer->setWordWrap(true);
    column->addWidget(footer);
    column->addStretch(1);
    // These four are created directly, not by makeLabel(), which takes a font, so they get the
    // size used by the labels beside them here.
    for (QWidget* control : std::initializer_list<QWidget*>{m_enable, m_interval, m_idle, m_idleMinutes}) {
        control->setFont(sans(13));
    }
    // Connected last because refresh() dereferences nearly every widget made above. The direct
    // call after it then gives the empty labels and optional rows their first state.
    connect(&m_schedule, &ScanScheduleModel::changed, this, &ScanScheduleSettingsView::refresh);
    refresh();
}

// Copies the model's whole state into the controls, whatever it was that changed. The flag must be
// cleared on every way out: an early return added in between would leave the two check boxes and
// the idle minutes ignoring the user.
void ScanScheduleSettingsView::refresh() {
    m_refreshing = true;
    const auto path = m_schedule.approvedPath();
    m_folder->setText(path ? qs(*path) : QStringLiteral("No folder approved yet"));
    m_folderSymbol->setVisible(path.has_value());
    setTextTone(m_folder, path ? TextTone::ink : TextTone::secondary);
    m_forget->setVisible(path.has_value());
    m_enable->setChecked(m_schedule.enabled());
    // Recurring scans cannot be switched while no folder is approved. Disabling the box blocks
    // only the user; the setChecked() above still works on it.
    m_enable->setEnabled(path.has_value());
    // Finds the entry by raw value. If none matches the model's interval, the previous selection
    // stays.
    for (int i = 0; i < m_interval->count(); ++i) {
        if (m_interval->itemData(i).toInt() == ScanScheduleIntervals::rawValue(m_schedule.interval())) {
            m_interval->setCurrentIndex(i);
        }
    }
    m_idle->setChecked(m_schedule.requireIdle());
    m_idleRow->setVisible(m_schedule.requireIdle());
    m_idleMinutes->setValue(m_schedule.idleMinutes());
    // The warning matters only while the idle condition is on, so a system without idle detection
    // shows nothing until the user asks for it.
    m_idleNote->setVisible(m_schedule.requireIdle() && !m_schedule.idleAvailable());
    m_nextRunRow->setVisible(m_schedule.nextRun().has_value());
    // The optional must be tested before it is dereferenced. With no next run the row is already
    // hidden, and its label just keeps the old text.
    if (m_schedule.nextRun()) {
        m_nextRun->setText(qs(LocaleFormat::abbreviatedDateTime(*m_schedule.nextRun())));
    }
    m_lastRunRow->setVisible(m_schedule.lastRun().has_value());
    if (m_schedule.lastRun()) {
        m_lastRun->setText(qs(LocaleFormat::abbreviatedDateTime(*m_schedule.lastRun())));
    }
    m_status->setText(qs(m_schedule.status()));
    m_lastResult->setVisible(m_schedule.lastResult().has_value());
    m_lastResult->setText(qs(m_schedule.lastResult().value_or("")));
    m_refreshing = false;
}

}  // namespace zizarer
