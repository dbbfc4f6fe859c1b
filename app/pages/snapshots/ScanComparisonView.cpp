// SPDX-License-Identifier: MIT
#include "pages/snapshots/ScanComparisonView.h"

#include <algorithm>

#include <QComboBox>
#include <QDateTime>
#include <QLocale>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "pages/common/ListPagination.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"

namespace zizarer {

// Each row and both net totals use this, so a gain reads the same in all of them. Zero gets no
// plus sign, so an unchanged size does not look like growth.
QString ScanComparisonView::signedSize(int64_t bytes) {
    const QString text = qs(diskcore::DiskFormat::bytes(bytes));
    return bytes > 0 ? QStringLiteral("+") + text : text;
}

namespace {

// Names an earlier scan in the picker by its start time. The seconds tell apart scans begun within
// the same minute.
QString startedText(const SavedScanSnapshot& saved) {
    // The abbreviated date with hours, minutes and seconds.
    QDateTime when = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(saved.scan.started.unixSeconds() * 1000.0));
    // The pattern fixes the order of the parts, and the default locale supplies the month and
    // AM/PM words. The quotes keep "at" from being read as format letters.
    return QLocale().toString(when, QStringLiteral("MMM d, yyyy 'at' h:mm:ss AP"));
}

}  // namespace

// Builds the whole widget tree once; afterwards refresh() changes texts and visibility, and rows
// are added as needed. Input goes one way round: a control calls the model, the model emits
// changed(), and refresh() reads the state back. No handler here redraws the panel itself.
ScanComparisonView::ScanComparisonView(FeatureHost& explorer, const SavedScanSnapshot& snapshot, QWidget* parent)
    : QWidget(parent), m_explorer(explorer), m_comparison(new ScanComparisonModel(explorer, snapshot, this)) {
    setObjectName(QStringLiteral("scan-comparison"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addWidget(makeLabel(QStringLiteral("Compare file changes"), TextTone::ink,
                                sans(17, quovary::QVFontWeight::semibold), this));
    // The hint and m_controls are alternatives: refresh() shows the hint when no earlier scan can
    // be compared, and the controls otherwise.
    m_hint = makeLabel(QStringLiteral("Scan this folder again to compare its files. Scans now save a metadata-only "
                                      "index automatically unless disabled in Settings."),
                       TextTone::secondary, sans(13), this);
    m_hint->setWordWrap(true);
    column->addWidget(m_hint);

    // All the controls and results share this parent, so a single setVisible() swaps them with the
    // hint.
    m_controls = new QWidget(this);
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(14);
    auto* pickerRow = new QHBoxLayout;
    auto* pickerLabel = makeLabel(QStringLiteral("Before"), TextTone::ink, sans(13), m_controls);
    pickerRow->addWidget(pickerLabel);
    m_picker = new QComboBox(m_controls);
    m_picker->setAccessibleName(QStringLiteral("Before"));
    pickerLabel->setBuddy(m_picker);
    pickerRow->addWidget(m_picker);
    pickerRow->addStretch(1);
    controls->addLayout(pickerRow);
    auto* rangeRow = new QHBoxLayout;
    rangeRow->setSpacing(8);
    for (const auto& range : ScanComparisonModel::ranges()) {
        auto* button = new StorageButton(QString::fromLatin1(range.label), QString::fromLatin1(range.label), QString(),
                                         false, m_controls);
        // The range is captured by value, because the loop's reference ends with the loop while
        // the button can be clicked much later.
        connect(button, &QAbstractButton::clicked, this, [this, range] { m_comparison->chooseRange(range); });
        m_ranges.push_back(button);
        rangeRow->addWidget(button);
    }
    rangeRow->addStretch(1);
    controls->addLayout(rangeRow);
    m_filter = new QLineEdit(m_controls);
    m_filter->setPlaceholderText(QStringLiteral("Filter changed paths"));
    m_filter->setAccessibleName(QStringLiteral("Filter changed paths"));
    m_filter->setClearButtonEnabled(true);
    controls->addWidget(m_filter);
    m_loadingRow = new QWidget(m_controls);
    {
        auto* row = new QHBoxLayout(m_loadingRow);
        row->setContentsMargins(0, 0, 0, 0);
        auto* spinner = new QProgressBar(m_loadingRow);
        // An equal minimum and maximum turns the bar into a busy indicator, as the comparison
        // reports no progress to this view.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(48, 5);
        row->addWidget(spinner);
        row->addWidget(makeLabel(QStringLiteral("Comparing file metadata…"), TextTone::secondary, sans(13), m_loadingRow));
        row->addStretch(1);
    }
    controls->addWidget(m_loadingRow);
    m_message = makeLabel(QString(), TextTone::yellow, sans(13), m_controls);
    m_message->setWordWrap(true);
    controls->addWidget(m_message);

    // Holds everything that needs a finished result, so refresh() can hide it as one while a run
    // is loading or has failed.
    m_resultBox = new QWidget(m_controls);
    auto* result = new QVBoxLayout(m_resultBox);
    result->setContentsMargins(0, 0, 0, 0);
    result->setSpacing(10);
    auto* totalsRow = new QHBoxLayout;
    m_totals = makeLabel(QString(), TextTone::ink, sans(14, quovary::QVFontWeight::semibold), m_resultBox);
    totalsRow->addWidget(m_totals);
    totalsRow->addStretch(1);
    m_net = makeLabel(QString(), TextTone::ink, sans(11), m_resultBox);
    totalsRow->addWidget(m_net);
    result->addLayout(totalsRow);
    auto* note = makeLabel(QStringLiteral("Paths, sizes and modification dates only. A modified date is not proof that "
                                          "file contents changed. Renames appear as removed and added paths. "
                                          "Allocation changes can reflect hard-link or ownership changes."),
                           TextTone::secondary, sans(11), m_resultBox);
    note->setWordWrap(true);
    result->addWidget(note);
    m_partial = makeLabel(QStringLiteral("⚠ At least one scan was incomplete. Removed paths may have been skipped; "
                                         "totals describe observed entries only."),
                          TextTone::yellow, sans(11), m_resultBox);
    m_partial->setWordWrap(true);
    result->addWidget(m_partial);
    m_truncated = makeLabel(QStringLiteral("Showing the first 100,000 matches. Refine the path filter to inspect other "
                                           "changes. Net totals include every indexed entry."),
                            TextTone::yellow, sans(11), m_resultBox);
    m_truncated->setWordWrap(true);
    result->addWidget(m_truncated);
    m_rows = new QWidget(m_resultBox);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    result->addWidget(m_rows);
    m_pager = new ListPagination(QStringLiteral("changes"), m_resultBox);
    // Must be the model's page size: refresh() works out the first row of a page from the same
    // constant, and another value here would make page numbers and rows disagree.
    m_pager->setPageSize(ScanComparisonModel::kPageSize);
    connect(m_pager, &ListPagination::pageChanged, this, [this](int page) { m_comparison->setPage(page); });
    result->addWidget(m_pager);
    controls->addWidget(m_resultBox);
    column->addWidget(m_controls);

    // Runs for the user's choice and also for index changes made by code. refreshChoices() raises
    // m_updatingPicker while it rebuilds the list, so that clearing and refilling are not taken
    // for a choice.
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_updatingPicker) {
            return;
        }
        const QString text = m_picker->itemData(index).toString();
        // The first item, "Choose a scan", carries an empty string and so clears the earlier scan.
        // The other items carry the text of a scan's id.
        m_comparison->setBeforeID(text.isEmpty() ? std::nullopt : Uuid::parse(text.toStdString()));
    });
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) { m_comparison->setSearch(text); });
    connect(m_comparison, &ScanComparisonModel::changed, this, &ScanComparisonView::refresh);
    // Saving or removing a scan can change the candidates without any change in the comparison, so
    // the host's signal refreshes the panel as well.
    connect(&m_explorer, &FeatureHost::savedSnapshotsChanged, this, &ScanComparisonView::refresh);
    // Sets the first state by hand; until a signal arrives nothing else would decide between the
    // hint and the controls.
    refresh();
}

// Brings the picker in line with the model's candidates and its chosen earlier scan. The
// candidates are pointers used within this call; what is kept for the next comparison is their ids
// as text.
void ScanComparisonView::refreshChoices() {
    // Mirrors the picker's item data by position, so entry 0 is the empty string of "Choose a
    // scan".
    QStringList ids{QString()};
    // Index 0 stands when no earlier scan is chosen or the chosen one is no longer a candidate.
    int current = 0;
    const auto candidates = m_comparison->candidates();
    for (const SavedScanSnapshot* candidate : candidates) {
        ids << QString::fromStdString(candidate->id.text());
        if (m_comparison->beforeID() && candidate->id == *m_comparison->beforeID()) {
            // The id has just been appended, so its index is the size less one: the first
            // candidate makes the size 2 and gets index 1.
            current = static_cast<int>(ids.size()) - 1;
        }
    }
    // Paging refreshes too: the list is built again only when it changed.
    if (ids == m_choiceIDs && current == m_picker->currentIndex()) {
        return;
    }
    // Without the flag, clear() would reach the index handler with no item selected and reset the
    // model's earlier scan in the middle of a rebuild.
    m_updatingPicker = true;
    m_picker->clear();
    m_picker->addItem(QStringLiteral("Choose a scan"), QString());
    for (const SavedScanSnapshot* candidate : candidates) {
        m_picker->addItem(startedText(*candidate), QString::fromStdString(candidate->id.text()));
    }
    m_picker->setCurrentIndex(current);
    // Stored after the rebuild for the next call to compare with. It starts out empty while ids
    // holds at least one entry, so the first call builds the list.
    m_choiceIDs = ids;
    m_updatingPicker = false;
}

// Redraws the panel from the model's present state and can be called at any time, as it keeps no
// record of what changed. With no candidates it stops after showing the hint and leaves the hidden
// controls as they were.
void ScanComparisonView::refresh() {
    const bool none = m_comparison->candidates().empty();
    m_hint->setVisible(none);
    m_controls->setVisible(!none);
    if (none) {
        return;
    }
    refreshChoices();
    const ScanComparisonModel::Comparison& comparison = m_comparison->result();
    m_loadingRow->setVisible(comparison.loading);
    m_message->setVisible(comparison.error.has_value());
    // An absent error clears the text, so an old message does not linger in the hidden label.
    m_message->setText(QString::fromStdString(comparison.error.value_or(std::string())));
    const auto& result = comparison.value;
    if (!result) {
        // The rows keep their state inside the hidden box: showing thirty
        // rows one by one lays each out on its own when the next result
        // comes, which took longer than a frame.
        m_resultBox->hide();
        // Queues prepare() once per wait: not while one is already queued, and not when a full
        // page of rows exists. Passing this as the timer's context drops the call if the view is
        // destroyed first.
        if (comparison.loading && !m_preparing &&
            m_rowViews.size() < static_cast<size_t>(ScanComparisonModel::kPageSize)) {
            m_preparing = true;
            QTimer::singleShot(0, this, &ScanComparisonView::prepare);
        }
        return;
    }
    m_totals->setText(qs(LocaleFormat::grouped(result->changeCount)) + QStringLiteral(" matching changes"));
    m_net->setText(QStringLiteral("Net logical ") + signedSize(result->logicalDelta) +
                   QStringLiteral(" · attributed allocation ") + signedSize(result->allocatedDelta));
    m_partial->setVisible(result->partialCoverage);
    m_truncated->setVisible(result->truncated);
    // Paging counts the entries held in changes, not changeCount, because the rows below are read
    // from that vector.
    const auto total = static_cast<int64_t>(result->changes.size());
    const int64_t first = static_cast<int64_t>(m_comparison->page()) * ScanComparisonModel::kPageSize;
    // With 30 rows to a page and 65 changes, page 2 starts at 60 and shows 5. Page 3 would start
    // at 90, and the clamp turns -25 into 0 rows.
    const int64_t shown = std::clamp<int64_t>(total - first, 0, ScanComparisonModel::kPageSize);
    // A page's rows are made once and filled again for every page: making
    // and laying out thirty rows anew took longer than a frame.
    while (static_cast<int64_t>(m_rowViews.size()) < shown) {
        addRow();
    }
    // Rows shown one by one are laid out one by one: when the page's length
    // changes, the list is hidden around the change and laid out once.
    bool lengthChanges = false;
    for (size_t i = 0; i < m_rowViews.size(); ++i) {
        // True when a row's own hidden flag is the opposite of what the new page needs: hidden but
        // wanted, or shown but past the end. isHidden() ignores hidden parents, so this also works
        // inside a hidden box.
        lengthChanges = lengthChanges || m_rowViews[i].row->isHidden() == (static_cast<int64_t>(i) < shown);
    }
    // A hidden result box already holds back the layout, so the list needs hiding only when the
    // box is on show.
    const bool hideList = lengthChanges && !m_resultBox->isHidden();
    if (hideList) {
        m_rows->hide();
    }
    for (size_t i = 0; i < m_rowViews.size(); ++i) {
        const RowView& view = m_rowViews[i];
        if (static_cast<int64_t>(i) >= shown) {
            view.row->hide();
            continue;
        }
        // In range because i is below shown, and shown is at most the number of changes from first
        // onwards.
        const diskcore::ScanFileChange& change = result->changes[static_cast<size_t>(first) + i];
        const bool removed = change.kind == diskcore::ScanFileChange::Kind::removed;
        view.kind->setText(qs(diskcore::ScanFileChange::text(change.kind)));
        // Rows are reused, so the tone is set each time; otherwise a row that last showed a
        // removal would stay coral.
        setTextTone(view.kind, removed ? TextTone::coral : TextTone::mint);
        const QString path = qs(change.path);
        view.path->setText(path);
        // The label may be narrower than the path, so the tooltip carries the full text.
        view.path->setToolTip(path);
        view.size->setText(signedSize(change.logicalDelta()));
        view.row->show();
    }
    if (hideList) {
        m_rows->show();
    }
    m_pager->setTotal(total);
    // The model owns the page number; the pager follows it here, also when the page was changed by
    // something other than the pager.
    m_pager->setPage(m_comparison->page());
    // Shown once filled, so the box and its rows are laid out in one pass.
    m_resultBox->show();
}

void ScanComparisonView::prepare() {
    // Cleared before the early return, so that a later comparison can queue another call.
    m_preparing = false;
    // The result may have come, or the run ended, between queuing and now. refresh() then makes
    // the rows it needs itself.
    if (!m_comparison->result().loading) {
        return;
    }
    // The number formats of this thread are made on first use (the first
    // one loads the locale's data): a count and a size in each unit's style
    // formatted now leave them ready for the result.
    LocaleFormat::grouped(1);
    for (int64_t bytes : {int64_t{1}, int64_t{1'500}, int64_t{1'500'000}, int64_t{1'500'000'000}}) {
        signedSize(bytes);
    }
    while (m_rowViews.size() < static_cast<size_t>(ScanComparisonModel::kPageSize)) {
        addRow();
    }
    // A selectable label makes its text document on its first text, and
    // keeps it: given one now (inside the hidden box), the result's paths
    // only replace it.
    for (const RowView& view : m_rowViews) {
        if (view.path->text().isEmpty()) {
            view.path->setText(QStringLiteral(" "));
        }
    }
}

// Adds an empty, reusable row at the end of both the layout and m_rowViews, so one index means the
// same place in each. refresh() fills it in.
void ScanComparisonView::addRow() {
    RowView view;
    view.row = new QWidget(m_rows);
    auto* layout = new QHBoxLayout(view.row);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(12);
    view.kind = makeLabel(QString(), TextTone::mint, sans(11), view.row);
    // Each row has its own layout, so a fixed width is what lines the paths up from row to row.
    view.kind->setFixedWidth(66);
    layout->addWidget(view.kind, 0, Qt::AlignVCenter);
    view.path = makeLabel(QString(), TextTone::ink, sans(13), view.row);
    view.path->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Ignoring the text's own width keeps a long path from widening the panel; the label takes
    // what the kind and size columns leave.
    view.path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(view.path, 1, Qt::AlignVCenter);
    view.size = makeLabel(QString(), TextTone::ink, sans(13), view.row);
    layout->addWidget(view.size, 0, Qt::AlignVCenter);
    m_rowLayout->addWidget(view.row);
    m_rowViews.push_back(view);
}

// isVisibleTo() looks at the widgets between a row and this view, so the rows are reported even
// when the panel itself is not on screen.
QStringList ScanComparisonView::rowTexts() const {
    QStringList texts;
    for (const RowView& view : m_rowViews) {
        // On the page: neither the row nor the result box is hidden.
        if (view.row->isVisibleTo(this)) {
            texts << view.kind->text() + QLatin1Char('|') + view.path->text() + QLatin1Char('|') +
                         view.size->text();
        }
    }
    return texts;
}

}  // namespace zizarer
