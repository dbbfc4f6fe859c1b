// SPDX-License-Identifier: MIT
#include "pages/processes/DriveMonitoringView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QScrollArea>
#include <QSpinBox>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/processes/RuntimeModel.h"
#include "model/processes/RuntimeTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/CoalescedRebuild.h"
#include "pages/common/Divider.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/processes/RuntimeParts.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

using namespace runtimepage;

namespace {

// Builds a settings and status page over a RuntimeModel. The constructor creates the fixed widgets
// once and connects the user's actions to the model's setters. In the other direction, the model's
// drivesChanged and settingsChanged signals feed m_rebuild, whose callback rebuild() copies the
// model's state into the widgets. That step updates the fixed controls in place but deletes and
// recreates the drive and event rows, so pointers to those rows last only until the next rebuild.
// Showing the page starts a poll of the drives, and hiding it cancels that poll through the handle
// in m_shownPoll.
constexpr int kCheckMinutes[] = {1, 5, 10, 15, 30, 60};

// Empties a layout by taking its first item until none is left. A layout item does not own its
// widget, so both are deleted. Deletion is immediate, so a caller that keeps pointers to the rows
// must clear them as well, as rebuildDrives() and rebuildEvents() do.
QWidget* clearRows(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    return nullptr;
}

// Makes a number box without arrows whose name serves both screen readers and the tooltip. The
// explicit range matters: Qt's default ends at 99.99, so a stored threshold of 250 GB would
// otherwise be shown cut down. Values are rounded to two decimals.
QDoubleSpinBox* thresholdField(const QString& name, int width, QWidget* parent) {
    auto* field = new QDoubleSpinBox(parent);
    field->setAccessibleName(name);
    field->setToolTip(name);
    field->setRange(-1e9, 1e9);
    field->setDecimals(2);
    field->setButtonSymbols(QAbstractSpinBox::NoButtons);
    field->setFixedWidth(width + 20);
    return field;
}

}  // namespace

// Widgets appear in the order they are added to the column. Every widget that rebuild() touches
// has to exist before the call at the end.
DriveMonitoringView::DriveMonitoringView(RuntimeModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setAutoFillBackground(true);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the viewport, so the word-wrapped labels reflow when
    // the page is resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    column->addWidget(new quovary::QVSectionHeader(QStringLiteral("Drive Monitoring"), 28, content));
    auto* intro = text(QStringLiteral("Watch free space across local drives without scanning file contents. Events stay "
                                      "on this computer."),
                       Tints::secondaryText, body(), content);
    intro->setWordWrap(true);
    column->addWidget(intro);

    m_enabled = new QCheckBox(QStringLiteral("Monitor free space"), content);
    column->addWidget(m_enabled);
    auto* frequencyRow = new QHBoxLayout;
    frequencyRow->addWidget(text(QStringLiteral("Check frequency"), AppColors::ink, body(), content));
    m_frequency = new QComboBox(content);
    m_frequency->setAccessibleName(QStringLiteral("Check frequency"));
    // Each item carries its minutes as data, which rebuild() uses to find the entry for the
    // model's interval.
    for (int minutes : kCheckMinutes) {
        m_frequency->addItem(minutes == 1 ? QStringLiteral("Every 1 minute") : QStringLiteral("Every %1 minutes").arg(minutes),
                             minutes);
    }
    m_frequency->setMaximumWidth(320);
    frequencyRow->addWidget(m_frequency);
    frequencyRow->addStretch(1);
    column->addLayout(frequencyRow);
    m_idle = new QCheckBox(QStringLiteral("Only poll when this computer is idle"), content);
    column->addWidget(m_idle);
    // The spin box sits in a widget of its own so that rebuild() can hide the whole line at once;
    // a bare layout cannot be hidden.
    m_idleRow = new QWidget(content);
    auto* idleRow = new QHBoxLayout(m_idleRow);
    idleRow->setContentsMargins(0, 0, 0, 0);
    m_idleMinutes = new QSpinBox(m_idleRow);
    // The same limits are repeated in the clamp in rebuild(); change both together.
    m_idleMinutes->setRange(1, 120);
    m_idleMinutes->setPrefix(QStringLiteral("Idle for "));
    m_idleMinutes->setSuffix(QStringLiteral(" minutes"));
    m_idleMinutes->setAccessibleName(QStringLiteral("Idle minutes"));
    idleRow->addWidget(m_idleMinutes);
    idleRow->addStretch(1);
    column->addWidget(m_idleRow);
    m_idleNote = text(QString::fromUtf8(RuntimeModel::kIdleUnavailable), Tints::yellow, caption(), content);
    column->addWidget(m_idleNote);
    m_alerts = new QCheckBox(QStringLiteral("Notify me when available space drops"), content);
    column->addWidget(m_alerts);
    m_alertsNote = text(QString(), Tints::yellow, caption(), content);
    m_alertsNote->setWordWrap(true);
    column->addWidget(m_alertsNote);
    auto* thresholds = new QHBoxLayout;
    thresholds->addWidget(text(QStringLiteral("Alert after a drop of"), AppColors::ink, body(), content));
    m_gb = thresholdField(QStringLiteral("GB"), 70, content);
    thresholds->addWidget(m_gb);
    thresholds->addWidget(text(QStringLiteral("GB or"), AppColors::ink, body(), content));
    m_percent = thresholdField(QStringLiteral("Percent"), 60, content);
    thresholds->addWidget(m_percent);
    thresholds->addWidget(text(QStringLiteral("% of capacity"), AppColors::ink, body(), content));
    thresholds->addStretch(1);
    column->addLayout(thresholds);
    auto* explain = text(QStringLiteral("Small drops accumulate until a threshold is reached. An increase or an alert "
                                        "starts a new baseline."),
                         Tints::secondaryText, caption(), content);
    explain->setWordWrap(true);
    column->addWidget(explain);
    // Symbol and text share one widget, so a single setVisible() shows or hides the warning as a
    // whole.
    m_warningRow = new QWidget(content);
    auto* warningLine = new QHBoxLayout(m_warningRow);
    warningLine->setContentsMargins(0, 0, 0, 0);
    warningLine->addWidget(new SymbolGlyph(QStringLiteral("exclamationmark.triangle"), Tints::yellow, 16, m_warningRow),
                           0, Qt::AlignTop);
    m_warning = text(QString(), Tints::yellow, body(), m_warningRow);
    m_warning->setWordWrap(true);
    warningLine->addWidget(m_warning, 1);
    column->addWidget(m_warningRow);
    column->addWidget(new Divider(0.12, Qt::Horizontal, content));
    m_drives = new QVBoxLayout;
    m_drives->setSpacing(0);
    column->addLayout(m_drives);
    auto* eventsHeader = new QHBoxLayout;
    eventsHeader->addWidget(text(QStringLiteral("Recent events"), AppColors::ink, title3(), content));
    eventsHeader->addStretch(1);
    m_refresh = new StorageButton(QStringLiteral("Refresh"), {}, {}, false, content);
    eventsHeader->addWidget(m_refresh);
    column->addLayout(eventsHeader);
    m_noEvents = text(QStringLiteral("No space-drop events recorded yet."), Tints::secondaryText, body(), content);
    column->addWidget(m_noEvents);
    m_events = new QVBoxLayout;
    m_events->setSpacing(0);
    column->addLayout(m_events);
    column->addStretch(1);
    scroll->setWidget(content);

    // The check boxes use clicked, which setChecked() does not emit. With toggled, each rebuild()
    // that changed a box would write the value back to the model.
    connect(m_enabled, &QCheckBox::clicked, this, [this](bool on) { m_model.setMonitoringEnabled(on); });
    // The items were added in the order of kCheckMinutes, so an item's index is also its array
    // index: the third entry, index 2, sets 10 minutes. Sorting the box or adding an item
    // elsewhere would break this. The activated signal comes only from the user, so the -1 that
    // rebuild() may set never reaches the array.
    connect(m_frequency, &QComboBox::activated, this,
            [this](int index) { m_model.setMonitoringIntervalMinutes(kCheckMinutes[index]); });
    connect(m_idle, &QCheckBox::clicked, this, [this](bool on) { m_model.setMonitoringRequireIdle(on); });
    // valueChanged also fires when rebuild() calls setValue(), so the comparison stops the model's
    // own value from being written back to it. A model value of 200 is shown as 120; if that
    // changes the box, 120 differs from 200 and is stored.
    connect(m_idleMinutes, &QSpinBox::valueChanged, this, [this](int minutes) {
        if (minutes != m_model.monitoringIdleMinutes()) {
            m_model.setMonitoringIdleMinutes(minutes);
        }
    });
    // The box has already flipped when clicked arrives. It is set back to the model's state first
    // and the wish is passed on in `on`: with alerts off, a click shows off again and requests
    // true. A later rebuild() shows what the model made of the request.
    connect(m_alerts, &QCheckBox::clicked, this, [this](bool on) {
        m_alerts->setChecked(m_model.alertsEnabled());  // the model decides
        m_model.requestAlerts(on);
    });
    // editingFinished comes on Return or loss of focus, so half-typed numbers do not reach the
    // model, and setValue() in rebuild() does not trigger it.
    connect(m_gb, &QDoubleSpinBox::editingFinished, this, [this] { m_model.setAlertThresholdGB(m_gb->value()); });
    connect(m_percent, &QDoubleSpinBox::editingFinished, this,
            [this] { m_model.setAlertThresholdPercent(m_percent->value()); });
    // This poll's handle is not stored in m_shownPoll, so hideEvent() does not cancel it.
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model.refreshDrives(); });

    // Both signals share one rebuild object, which the page owns as its parent. The direct call
    // below fills the page before the constructor returns instead of waiting for a signal.
    m_rebuild = new CoalescedRebuild([this] { rebuild(); });
    m_rebuild->setParent(this);
    m_rebuild->follow(&model, &RuntimeModel::drivesChanged);
    m_rebuild->follow(&model, &RuntimeModel::settingsChanged);
    rebuild();
}

void DriveMonitoringView::refreshNow() { m_rebuild->now(); }

// Cancels the poll of an earlier showing before its handle is overwritten, since the old poll
// could not be reached through m_shownPoll afterwards.
void DriveMonitoringView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_shownPoll.cancel();
    m_shownPoll = m_model.refreshDrives();
}

// The handle is kept after the cancel, so the next showEvent() cancels it once more; cancelling
// has to stay harmless when repeated.
void DriveMonitoringView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_shownPoll.cancel();
}

// Copies the model into the widgets. It runs on every followed change, so a control added here
// needs a signal that ignores programmatic changes, or a guard like the one on m_idleMinutes.
void DriveMonitoringView::rebuild() {
    const bool on = m_model.monitoringEnabled();
    m_enabled->setChecked(on);
    const int minutes = m_model.monitoringIntervalMinutes();
    // An interval that is not offered, such as 7 minutes, gives -1, which leaves the box blank
    // instead of showing a wrong choice.
    const int index = m_frequency->findData(minutes);
    m_frequency->setCurrentIndex(index);
    m_frequency->setEnabled(on);
    m_idle->setChecked(m_model.monitoringRequireIdle());
    m_idle->setEnabled(on);
    m_idleRow->setVisible(m_model.monitoringRequireIdle());
    m_idleMinutes->setValue(std::clamp(m_model.monitoringIdleMinutes(), 1, 120));
    m_idleNote->setVisible(m_model.monitoringRequireIdle() && !m_model.idleTimeAvailable());
    m_alerts->setChecked(m_model.alertsEnabled());
    m_alerts->setEnabled(on);
    m_alertsNote->setVisible(m_model.alertsNote().has_value());
    m_alertsNote->setText(qs(m_model.alertsNote().value_or("")));
    // A rebuild can arrive while the user is typing, for instance after a poll. The focused field
    // is left alone so its text is not replaced; the first rebuild after the focus has left brings
    // back the model's value.
    if (!m_gb->hasFocus()) {
        m_gb->setValue(m_model.alertThresholdGB());
    }
    if (!m_percent->hasFocus()) {
        m_percent->setValue(m_model.alertThresholdPercent());
    }
    const auto& warning = m_model.driveWarning();
    m_warningRow->setVisible(warning.has_value());
    // The text is emptied along with hiding the row, so warning() does not return an outdated
    // message.
    m_warning->setText(warning ? qs(*warning) : QString());
    rebuildDrives();
    rebuildEvents();
}

// Recreates one row per drive of the last poll. The rows are deleted first and the switch list
// cleared right after, which keeps m_driveSwitches free of deleted boxes and in row order.
void DriveMonitoringView::rebuildDrives() {
    clearRows(m_drives);
    m_driveSwitches.clear();
    const bool on = m_model.monitoringEnabled();
    for (const diskcore::DriveCapacity& drive : m_model.driveHistory().latest) {
        // Created without a parent; adding the row to m_drives at the end of the loop hands it to
        // the widget that holds the layout.
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        line->setSpacing(18);
        // Any pressure other than normal gets the warning colour, for both the symbol and the bar.
        const bool normal = drive.pressure() == diskcore::DrivePressure::normal;
        const auto colour = normal ? Tints::mint : Tints::coral;
        line->addWidget(new SymbolGlyph(QStringLiteral("externaldrive"), colour, 22, row), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(6);
        texts->addWidget(text(qs(drive.name), AppColors::ink, headline(), row));
        texts->addWidget(text(qs(RuntimeTexts::driveLine(drive)), Tints::secondaryText, caption(), row));
        const bool verified = drive.monitoringIdentityVerified();
        if (!verified) {
            texts->addWidget(text(QStringLiteral("Volume identity unavailable · alerts paused"), Tints::yellow, caption2(), row));
        }
        auto* bar = new QProgressBar(row);
        bar->setRange(0, 1000);
        // The bar shows used space in thousandths: a free ratio of 0.25 gives (1 - 0.25) * 1000 =
        // 750. A scale of 100 would move in coarser steps.
        bar->setValue(static_cast<int>(std::lround((1.0 - drive.freeRatio()) * 1000)));
        bar->setTextVisible(false);
        bar->setFixedHeight(6);
        bar->setAccessibleName(qs(drive.name) + QStringLiteral(" used"));
        QPalette palette = bar->palette();
        palette.setColor(QPalette::Highlight, colour());
        bar->setPalette(palette);
        texts->addWidget(bar);
        line->addLayout(texts, 1);
        auto* monitor = new QCheckBox(QStringLiteral("Monitor"), row);
        monitor->setAccessibleName(QStringLiteral("Monitor ") + qs(drive.name));
        // The model stores the excluded drives, so a drive it has no entry for, such as a new one,
        // appears as monitored.
        monitor->setChecked(m_model.excludedDriveIDs().count(drive.id) == 0);
        monitor->setEnabled(on && verified);
        // The id is captured by copy because the loop's reference does not outlive this method.
        // The set is read again at the click, so exclusions changed since the row was built are
        // kept; one id is added or removed and the whole set is written back.
        connect(monitor, &QCheckBox::clicked, this, [this, id = drive.id](bool include) {
            std::set<std::string> excluded = m_model.excludedDriveIDs();
            if (include) {
                excluded.erase(id);
            } else {
                excluded.insert(id);
            }
            m_model.setExcludedDriveIDs(std::move(excluded));
        });
        line->addWidget(monitor);
        m_driveSwitches.push_back(monitor);
        m_drives->addWidget(row);
    }
}

void DriveMonitoringView::rebuildEvents() {
    clearRows(m_events);
    m_eventRows.clear();
    const auto& events = m_model.driveHistory().events;
    m_noEvents->setVisible(events.empty());
    // Walks the history from its end. The newest-first order on the page therefore depends on
    // events being stored oldest first.
    for (auto it = events.rbegin(); it != events.rend(); ++it) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 8, 0, 8);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(5);
        texts->addWidget(text(qs(it->driveName), AppColors::ink, headline(), row));
        auto* what = text(qs(RuntimeTexts::eventText(*it)), AppColors::ink, body(), row);
        // eventTexts() finds the label by this name; the two strings must stay equal.
        what->setObjectName(QStringLiteral("eventText"));
        texts->addWidget(what);
        texts->addWidget(text(qs(diskcore::DiskFormat::bytes(it->freeBytes, false)) + QStringLiteral(" free"),
                              Tints::secondaryText, caption(), row));
        line->addLayout(texts, 1);
        // Multiplies before the cast, so a fraction of a second is kept: 12.345 seconds become
        // 12345 milliseconds.
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(it->timestamp.unixSeconds() * 1000));
        line->addWidget(text(QLocale().toString(when, QLocale::ShortFormat), Tints::secondaryText, caption(), row), 0,
                        Qt::AlignTop);
        m_events->addWidget(row);
        m_eventRows.push_back(row);
    }
}

// Reads the texts from the widgets, not from the model, so it reflects the last rebuild.
QStringList DriveMonitoringView::eventTexts() const {
    QStringList out;
    for (QWidget* row : m_eventRows) {
        if (auto* label = row->findChild<QLabel*>(QStringLiteral("eventText"))) {
            out << label->text();
        }
    }
    return out;
}

}  // namespace zizarer
