// SPDX-License-Identifier: MIT
#include "pages/aisessions/ConversationArchiveView.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "diskcore/aisessions/ConversationExport.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/ConversationArchiveModel.h"
#include "model/LocaleFormat.h"
#include "model/SpeedFormat.h"
#include "pages/common/Panel.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"

namespace zizarer {

namespace {

using Provider = ConversationArchiveModel::Provider;

// Builds the export panel, the status line and the receipt panel, and redraws them in refresh from
// the archive model and the last inventory passed to setInventory. Buttons, date field and
// checkbox write to the model, whose changed signal leads back to refresh. Because refresh also
// sets the date and the checkbox, it blocks their signals while doing so. The receipt panel leads
// through cleanup in steps: review, acknowledge, then move to Trash.
bool includes(Provider provider, diskcore::AISessionProvider session) {
    // For a single assistant, both sides must be Claude or both must not be. With Codex chosen, a
    // Codex session gives false == false, a match, and a Claude session false == true, no match.
    return provider == Provider::all ||
           (provider == Provider::claude) == (session == diskcore::AISessionProvider::claude);
}

// Converts to milliseconds, as 1.5 seconds become 1500, and takes the calendar day in the local
// time zone, QDateTime's default.
QDate localDate(diskcore::Date date) {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(date.unixSeconds() * 1000.0)).date();
}

}  // namespace

// Creates every widget before connecting to the model, since refresh uses them without null
// checks. The closing refresh fills in the first state.
ConversationArchiveView::ConversationArchiveView(ConversationArchiveModel& model, QWidget* parent)
    : QWidget(parent), m_model(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);

    auto* planBody = new QWidget;
    auto* plan = new QVBoxLayout(planBody);
    plan->setContentsMargins(18, 16, 18, 16);
    plan->setSpacing(10);
    plan->addWidget(makeLabel(QStringLiteral("Export older conversations"), TextTone::ink,
                              sans(17, quovary::QVFontWeight::semibold)));
    plan->addWidget(makeLabel(
        QStringLiteral("Pack older Claude Code and Codex conversations into one compact ZIP. "
                       "Your session files stay where they are."),
        TextTone::secondary, sans(13)));
    auto* agents = new QHBoxLayout;
    agents->setSpacing(10);
    agents->addWidget(makeLabel(QStringLiteral("Agents"), TextTone::secondary, sans(12)));
    for (size_t i = 0; i < 3; ++i) {
        Provider provider = ConversationArchiveModel::allProviders[i];
        QString title = qs(ConversationArchiveModel::title(provider));
        m_providers[i] = new StorageButton(title, title);
        connect(m_providers[i], &QPushButton::clicked, this,
                [this, provider] { m_model.setProvider(provider); });
        agents->addWidget(m_providers[i]);
    }
    agents->addSpacing(16);
    agents->addWidget(makeLabel(QStringLiteral("Before"), TextTone::secondary, sans(12)));
    m_before = new QDateEdit;
    m_before->setCalendarPopup(true);
    m_before->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_before->setAccessibleName(QStringLiteral("Export conversations before"));
    connect(m_before, &QDateEdit::dateChanged, this, [this](QDate date) {
        // Noon stands for the whole day and lies well away from midnight, where a clock change
        // could shift the date. The hour does not affect the plan, because refresh cuts the value
        // back to the start of its day.
        QDateTime noon(date, QTime(12, 0));
        diskcore::Date chosen =
            diskcore::Date::fromUnix(static_cast<double>(noon.toSecsSinceEpoch()));
        // Picking the day the model already holds leaves its exact time untouched and causes no
        // further change.
        if (localDate(m_model.before()) != date) {
            m_model.setBefore(chosen);
        }
    });
    agents->addWidget(m_before);
    agents->addStretch();
    plan->addLayout(agents);
    m_plan = makeLabel(QString(), TextTone::ink, sans(13));
    plan->addWidget(m_plan);
    auto* actions = new QHBoxLayout;
    m_export =
        new StorageButton(QStringLiteral("export archive…"), QStringLiteral("Export Archive…"),
                          QStringLiteral("archivebox"), true);
    connect(m_export, &QPushButton::clicked, this, [this] { m_model.chooseDestination(); });
    m_cancel = new StorageButton(QStringLiteral("cancel"), QStringLiteral("Cancel export"),
                                 QStringLiteral("xmark"));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_model.cancelExport(); });
    actions->addWidget(m_export);
    actions->addWidget(m_cancel);
    actions->addStretch();
    plan->addLayout(actions);
    m_helperMissing =
        makeLabel(QStringLiteral("The archiving helper is missing from this installation."),
                  TextTone::coral, sans(12));
    plan->addWidget(m_helperMissing);
    layout->addWidget(makePanel(planBody));

    m_status = makeLabel(QString(), TextTone::secondary, sans(13));
    m_status->setWordWrap(true);
    m_status->setAccessibleName(QStringLiteral("Archive status"));
    layout->addWidget(m_status);

    auto* receiptBody = new QWidget;
    auto* receipt = new QVBoxLayout(receiptBody);
    receipt->setContentsMargins(18, 14, 18, 14);
    receipt->setSpacing(8);
    m_receipt = makeLabel(QString(), TextTone::ink, sans(13));
    m_receipt->setWordWrap(true);
    m_receipt->setTextInteractionFlags(Qt::TextSelectableByMouse);
    receipt->addWidget(m_receipt);
    m_review = new StorageButton(QStringLiteral("review originals for cleanup…"),
                                 QStringLiteral("Review originals"), QStringLiteral("checklist"));
    // Only sets a flag in the model; refresh then hides this button and shows the review box in
    // its place.
    connect(m_review, &QPushButton::clicked, this, [this] { m_model.setReviewCleanup(true); });
    receipt->addWidget(m_review, 0, Qt::AlignLeft);
    m_reviewBox = new QWidget;
    auto* review = new QVBoxLayout(m_reviewBox);
    review->setContentsMargins(0, 6, 0, 0);
    m_reviewText = makeLabel(QString(), TextTone::secondary, sans(12));
    m_reviewText->setWordWrap(true);
    review->addWidget(m_reviewText);
    m_acknowledge =
        new QCheckBox(QStringLiteral("I understand the archive keeps conversations, not full "
                                     "resumable histories, and the originals go to Trash."));
    m_acknowledge->setFont(sans(12));
    // The tick is stored in the model, and refresh enables the move button from there.
    connect(m_acknowledge, &QCheckBox::toggled, this,
            [this](bool on) { m_model.setCleanupAcknowledged(on); });
    review->addWidget(m_acknowledge);
    m_move = new StorageButton(QStringLiteral("move verified originals to trash…"),
                               QStringLiteral("Move Verified Originals to Trash…"),
                               QStringLiteral("trash"), true);
    connect(m_move, &QPushButton::clicked, this, [this] { m_model.trashVerifiedOriginals(); });
    review->addWidget(m_move, 0, Qt::AlignLeft);
    receipt->addWidget(m_reviewBox);
    m_trashed = new QListWidget;
    m_trashed->setAccessibleName(QStringLiteral("Originals moved to Trash"));
    m_trashed->setMaximumHeight(140);
    receipt->addWidget(m_trashed);
    // The panel is kept as a member so that refresh can hide the receipt together with its frame.
    m_receiptPanel = makePanel(receiptBody);
    layout->addWidget(m_receiptPanel);
    layout->addStretch();

    connect(&m_model, &ConversationArchiveModel::changed, this, &ConversationArchiveView::refresh);
    refresh();
}

// Takes the report the plan is counted from. An empty one is valid and brings back the "Counting"
// text.
void ConversationArchiveView::setInventory(
    const std::optional<diskcore::AISessionInventoryReport>& report) {
    m_report = report;
    refresh();
}

// Redraws the whole view from the model and m_report. It runs on every changed signal and must not
// write to the model, or it would call itself again through that signal.
void ConversationArchiveView::refresh() {
    bool busy = m_model.busy();
    for (size_t i = 0; i < 3; ++i) {
        m_providers[i]->setProminent(ConversationArchiveModel::allProviders[i] ==
                                     m_model.provider());
        m_providers[i]->setEnabled(!busy);
    }
    {
        // setDate would emit dateChanged and run the handler that writes to the model. The blocker
        // ends with this scope, so edits by the user are signalled again.
        QSignalBlocker block(m_before);
        m_before->setDate(localDate(m_model.before()));
    }
    m_before->setEnabled(!busy);
    // Records count if modified strictly before the start of the chosen day. For noon on 10 March
    // the cutoff is 10 March 00:00: a file from 9 March 23:59 is in, one from 10 March 00:00 is
    // out.
    diskcore::Date cutoff = diskcore::ConversationExport::startOfLocalDay(m_model.before());
    std::string day = diskcore::ConversationExport::localDayText(cutoff);
    if (m_report) {
        int64_t count = 0;
        int64_t bytes = 0;
        for (const auto& record : m_report->sessions) {
            if (record.modified < cutoff && includes(m_model.provider(), record.provider)) {
                ++count;
                bytes += record.allocatedBytes;
            }
        }
        m_plan->setText(qs(LocaleFormat::grouped(count) + " transcript files · " +
                           diskcore::DiskFormat::bytes(bytes) + " modified before " + day));
    } else {
        m_plan->setText(qs("Counting transcript files modified before " + day + "…"));
    }
    bool helper = m_model.helperIsExecutable();
    m_helperMissing->setVisible(!helper);
    m_export->setEnabled(!busy && helper);
    // Follows the packer, not `busy`, so a busy phase in which the packer is not running offers no
    // cancel button.
    m_cancel->setVisible(m_model.isPackerRunning());
    std::string status = m_model.status();
    // The elapsed time is worked out anew here, so it advances only when refresh runs.
    if (busy && m_model.started()) {
        status +=
            "  " + SpeedFormat::duration(diskcore::Date::now().secondsSince(*m_model.started()));
    }
    m_status->setText(qs(status));
    m_status->setVisible(!status.empty());

    const auto& completed = m_model.completed();
    // The panel also stays up while there are trashed paths to list, even without a completed
    // archive.
    m_receiptPanel->setVisible(completed.has_value() || !m_model.trashedURLs().empty());
    if (completed) {
        const auto& r = completed->receipt;
        m_receipt->setText(qs("Your archive is ready: " + completed->url + "\n" +
                              LocaleFormat::grouped(r.sessions) + " conversations · " +
                              LocaleFormat::grouped(r.prompts) + " prompts · " +
                              LocaleFormat::grouped(r.messages) + " messages · " +
                              diskcore::DiskFormat::bytes(completed->bytes) + " · " +
                              SpeedFormat::duration(completed->elapsed)));
    }
    // Cleanup is offered when an archive is complete, carries a cleanup plan and has not been
    // cleaned up yet. The review button and the review box then exclude each other through
    // reviewCleanup.
    bool offered = completed && completed->cleanup && !m_model.cleanupFinished();
    m_review->setVisible(offered && !m_model.reviewCleanup());
    m_reviewBox->setVisible(offered && m_model.reviewCleanup());
    if (offered) {
        const auto& cleanup = *completed->cleanup;
        m_reviewText->setText(
            qs(LocaleFormat::grouped(static_cast<int64_t>(cleanup.items.size())) +
               " verified originals · " + diskcore::DiskFormat::bytes(cleanup.sourceBytes()) +
               " allocated by Linux. To recover an original, use the file manager\u2019s Restore "
               "action in Trash."));
    }
    {
        // Keeps setChecked from emitting toggled, which would write the acknowledgement back to
        // the model during a redraw.
        QSignalBlocker block(m_acknowledge);
        m_acknowledge->setChecked(m_model.cleanupAcknowledged());
    }
    m_move->setEnabled(!busy && m_model.cleanupAcknowledged());
    // The list is rebuilt from nothing each time, so repeated refreshes add no duplicates.
    m_trashed->clear();
    for (const std::string& path : m_model.trashedURLs()) {
        m_trashed->addItem(qs(path));
    }
    m_trashed->setVisible(!m_model.trashedURLs().empty());
}

}  // namespace zizarer
