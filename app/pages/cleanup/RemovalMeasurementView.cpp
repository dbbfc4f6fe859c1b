// SPDX-License-Identifier: MIT
#include "pages/cleanup/RemovalMeasurementView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include "diskcore/cleanup/RemovalMeasurement.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerPlatform.h"
#include "model/FeatureHost.h"
#include "model/easyMove/EasyMoveModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"

namespace zizarer {

namespace {

// Measures on request what removing a set of scan nodes together would release, and shows the
// result in a panel. measure turns the ids into paths and hands them to the model with a
// cancellation token and a callback, which stores either a report or an error. The code that
// changes this state then calls refresh, which derives texts, visibility and enabled buttons from
// it. A running number ties each callback to its measurement, so a late outcome cannot overwrite a
// newer selection.
QLabel* valueRow(QVBoxLayout* column, const QString& title, QWidget* parent) {
    auto* row = new QHBoxLayout;
    row->addWidget(makeLabel(title, TextTone::ink, sans(13), parent));
    row->addStretch(1);
    auto* value = makeLabel(QString(), TextTone::ink, sans(13, quovary::QVFontWeight::medium), parent);
    row->addWidget(value);
    column->addLayout(row);
    return value;
}

}  // namespace

RemovalMeasurementView::RemovalMeasurementView(FeatureHost& model, diskcore::SharedScan scan,
                                               std::vector<int64_t> ids, QWidget* parent)
    : QWidget(parent), m_model(model), m_scan(std::move(scan)), m_ids(std::move(ids)) {
    setObjectName(QStringLiteral("removal-measurement"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto* measureRow = new QHBoxLayout;
    m_measure = new StorageButton(QString(), QString(), QString(), false, this);
    connect(m_measure, &QAbstractButton::clicked, this, &RemovalMeasurementView::measure);
    measureRow->addWidget(m_measure);
    m_spinner = new QProgressBar(this);
    // An equal minimum and maximum turn the bar into a busy indicator without a percentage.
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(48, 5);
    measureRow->addWidget(m_spinner);
    m_cancel = new StorageButton(QStringLiteral("cancel"), QStringLiteral("Cancel"), QString(), false, this);
    connect(m_cancel, &QAbstractButton::clicked, this, &RemovalMeasurementView::cancelMeasurement);
    measureRow->addWidget(m_cancel);
    measureRow->addStretch(1);
    column->addLayout(measureRow);

    m_limitNote = makeLabel(QStringLiteral("Live joint measurement supports up to 20 paths at once."),
                            TextTone::secondary, sans(11), this);
    column->addWidget(m_limitNote);

    // The report rows share one widget, so refresh shows or hides them together.
    m_reportBlock = new QWidget(this);
    auto* report = new QVBoxLayout(m_reportBlock);
    report->setContentsMargins(0, 0, 0, 0);
    report->setSpacing(6);
    m_measuredAt = makeLabel(QString(), TextTone::secondary, sans(11), m_reportBlock);
    report->addWidget(m_measuredAt);
    m_frees = valueRow(report, QStringLiteral("Potential file allocation released together"), m_reportBlock);
    m_held = valueRow(report, QStringLiteral("Held by names or clones elsewhere"), m_reportBlock);
    m_uncertain = valueRow(report, QStringLiteral("Uncertain shared allocation"), m_reportBlock);
    m_partial = makeLabel(QString(), TextTone::yellow, sans(12), m_reportBlock);
    report->addWidget(m_partial);
    m_warning = makeLabel(QString(), TextTone::secondary, sans(11), m_reportBlock);
    m_warning->setWordWrap(true);
    report->addWidget(m_warning);
    column->addWidget(m_reportBlock);

    m_errorLabel = makeLabel(QString(), TextTone::yellow, sans(11), this);
    m_errorLabel->setWordWrap(true);
    column->addWidget(m_errorLabel);

    // These signals only bring the controls up to date. A new scan does not change what is
    // measured; that takes a call of setSelection.
    for (auto signal : {&FeatureHost::busyChanged, &FeatureHost::scanChanged}) {
        connect(&m_model, signal, this, &RemovalMeasurementView::refresh);
    }
    connect(&m_model.feature<EasyMoveModel>(), &EasyMoveModel::changed, this, &RemovalMeasurementView::refresh);
    refresh();
}

// The model may still deliver the outcome later; the callback then finds its pointer to the panel
// null and returns.
RemovalMeasurementView::~RemovalMeasurementView() { cancelMeasurement(); }

void RemovalMeasurementView::setSelection(diskcore::SharedScan scan, std::vector<int64_t> ids) {
    // Ids are compared in order, so {3, 5} and {5, 3} count as different selections.
    if (scan == m_scan && ids == m_ids) {
        return;
    }
    // Cancelling must come before the token is reset, or the job could no longer be reached. The
    // raised number makes the callback drop the old outcome, so the running flag has to be cleared
    // here.
    cancelMeasurement();
    ++m_measurement;
    m_token.reset();
    m_running = false;
    m_report.reset();
    m_error.reset();
    m_scan = std::move(scan);
    m_ids = std::move(ids);
    refresh();
}

void RemovalMeasurementView::measure() {
    if (!m_model.work().allows(WorkRequest::changeStorage) || m_running || m_ids.empty() ||
        m_ids.size() > kMaximumIDs || !m_scan) {
        return;
    }
    // Every id is checked before any state changes, so one bad id leaves the panel as it was. With
    // 100 nodes the valid ids are 0 to 99.
    for (int64_t id : m_ids) {
        if (id < 0 || id >= static_cast<int64_t>(m_scan->nodes.size())) {
            return;
        }
    }
    m_running = true;
    m_report.reset();
    m_error.reset();
    std::vector<std::string> paths;
    for (int64_t id : m_ids) {
        paths.push_back(m_scan->path(id));
    }
    diskcore::CancellationToken token;
    m_token = token;
    // If this measurement gets number 1 and setSelection then raises the count to 2, the outcome
    // still carries 1 and is dropped.
    const uint64_t measurement = ++m_measurement;
    QPointer<RemovalMeasurementView> self(this);
    // The model's jobs outlive the panel: the model ends its work even when
    // the panel is gone.
    m_model.measureRemoval(
        std::move(paths), kMaximumEntries, token,
        [self, token, measurement](JobOutcome<diskcore::LiveRemovalReport>& outcome) {
            if (!self || self->m_measurement != measurement) {
                return;
            }
            // Cancellation is tested first, so a result that arrives after Cancel was pressed is
            // not shown.
            if (outcome.cancelled || token.isCancelled()) {
                self->m_error = "Measurement cancelled.";
            } else if (outcome.value) {
                self->m_report = std::move(*outcome.value);
            } else {
                self->m_error = outcome.errorMessage();
            }
            self->m_running = false;
            self->m_token.reset();
            self->refresh();
        });
    // Shows the spinner and Cancel, and hides the old report until the outcome arrives.
    refresh();
}

// Only asks the job to stop. The panel stays in its running state until the callback arrives,
// unless setSelection has reset it; with no token this does nothing.
void RemovalMeasurementView::cancelMeasurement() {
    if (m_token) {
        m_token->cancel();
    }
}

// Leaves the running flag and the number alone, so the outcome of a measurement still under way
// would replace this report.
void RemovalMeasurementView::showReport(diskcore::LiveRemovalReport report) {
    m_report = std::move(report);
    m_error.reset();
    refresh();
}

void RemovalMeasurementView::refresh() {
    m_measure->setTitle(m_report ? QStringLiteral("Measure again") : QStringLiteral("Measure selected paths together"));
    // Exactly 20 ids can be measured; 21 disable the button and bring up the limit note. That is
    // why a caller needs to pass no more than 21 of a longer list.
    m_measure->setEnabled(!m_model.busy() && !m_model.feature<EasyMoveModel>().busy() && !m_ids.empty() && m_ids.size() <= kMaximumIDs);
    m_spinner->setVisible(m_running);
    m_cancel->setVisible(m_running);
    m_limitNote->setVisible(m_ids.size() > kMaximumIDs);
    m_reportBlock->setVisible(m_report.has_value());
    if (m_report) {
        const auto& r = *m_report;
        // The time is cut to whole seconds and shown without its date.
        const QDateTime at = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(r.measuredAt.unixSeconds()));
        m_measuredAt->setText(QStringLiteral("Live metadata estimate · ") +
                              QLocale().toString(at.time(), QLocale::ShortFormat));
        m_frees->setText(qs(diskcore::DiskFormat::bytes(r.total.freesBytes)));
        m_held->setText(qs(diskcore::DiskFormat::bytes(r.total.heldElsewhereBytes)));
        m_uncertain->setText(qs(diskcore::DiskFormat::bytes(r.total.uncertainBytes)));
        m_partial->setVisible(r.incomplete);
        m_partial->setText(QStringLiteral("⚠ Partial measurement · ") + QString::number(r.skippedEntries) +
                           QStringLiteral(" skipped"));
        m_warning->setText(qs(r.warning));
    }
    m_errorLabel->setVisible(m_error.has_value());
    if (m_error) {
        m_errorLabel->setText(qs(*m_error));
    }
}

}  // namespace zizarer
