// SPDX-License-Identifier: MIT
#include "pages/snapshots/SavedHistoryView.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/SettingWrite.h"
#include "model/StorageLabels.h"
#include "pages/common/Divider.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/ListPagination.h"
#include "pages/common/Panel.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/snapshots/SavedSnapshotDetail.h"
#include "quovaryui/components/QVCard.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {
namespace {

// Shows the History page: a retention picker, then one of four contents, namely a loading line, an
// empty state, a paged list of saved scans, or one scan's detail. The model owns the saved scans,
// and its change signals lead to refresh(), which works out from the model and m_selected what to
// show. Clicking a row calls select(), which stores an id and refreshes; the detail's callbacks
// come back through select() and reviewTrash(). Anything that moves history to Trash first asks
// through m_confirm. The constructor must build every widget before its closing refresh(), which
// uses them without null checks.
constexpr int64_t kRetentionChoices[] = {0, 7, 14, 30};

// One saved scan in the list: the whole row is one button.
class SnapshotRow : public QPushButton {
public:
    // Takes what it needs out of saved while building and keeps no reference to it, so the row
    // stays valid when the model replaces its list.
    SnapshotRow(const SavedScanSnapshot& saved, QWidget* parent) : QPushButton(parent) {
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        const QString title = qs(StorageLabels::location(saved.scan.rootPath));
        const QString subtitle = QStringLiteral("Saved ") + qs(LocaleFormat::abbreviatedDateTime(saved.savedAt));
        // nodes[0] is the scanned root, so its allocated size stands for the whole scan. A scan
        // without nodes shows as zero bytes.
        const int64_t bytes = saved.scan.nodes.empty() ? 0 : saved.scan.nodes[0].allocatedBytes;
        // The button has no text of its own because the words are in child labels, so a screen
        // reader needs title, date and size joined here.
        setAccessibleName(title + QStringLiteral(", ") + subtitle + QStringLiteral(", ") +
                          qs(diskcore::DiskFormat::bytes(bytes)));
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 16, 0, 16);
        layout->setSpacing(14);
        m_clock = new QWidget(this);
        m_clock->setFixedSize(18, 18);
        // m_clock and m_chevron are plain widgets with no drawing of their own; eventFilter()
        // paints their icons.
        m_clock->installEventFilter(this);
        layout->addWidget(m_clock);
        auto* text = new QVBoxLayout;
        text->setSpacing(6);
        m_title = makeLabel(title, TextTone::ink, sans(14, quovary::QVFontWeight::semibold), this);
        // An ignored width hint lets the layout squeeze the title below its full length, so a long
        // path cannot widen the row. paintEvent() then elides it to fit.
        m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        m_fullTitle = title;
        text->addWidget(m_title);
        text->addWidget(makeLabel(subtitle, TextTone::secondary, sans(11), this));
        layout->addLayout(text, 1);
        auto* size = new QVBoxLayout;
        size->setSpacing(5);
        size->addWidget(makeLabel(qs(diskcore::DiskFormat::bytes(bytes)), TextTone::ink, sans(13), this), 0, Qt::AlignRight);
        size->addWidget(makeLabel(QStringLiteral("on disk at scan time"), TextTone::secondary, sans(11), this), 0,
                        Qt::AlignRight);
        layout->addLayout(size);
        m_chevron = new QWidget(this);
        m_chevron->setFixedSize(11, 11);
        m_chevron->installEventFilter(this);
        layout->addWidget(m_chevron);
        // Labels let the mouse through so that a press on the text reaches the button beneath,
        // which keeps the whole row clickable.
        for (QLabel* label : findChildren<QLabel*>()) {
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
        }
    }
    QString title() const { return m_fullTitle; }
    // QPushButton would measure its own text, which is empty here, so both hints come from the
    // layout. The minimum width is a fixed 120 because the title can shrink, while the height
    // stays that of the full contents.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return QSize(120, layout()->sizeHint().height()); }

protected:
    // Draws the two icons in place of the widgets' own paint handling. Returning true ends the
    // paint event there; other events go on to the base class.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && (watched == m_clock || watched == m_chevron)) {
            auto* widget = static_cast<QWidget*>(watched);
            QPainter painter(widget);
            quovary::QVIcons::paint(&painter, QRectF(widget->rect()),
                                    watched == m_clock ? QStringLiteral("clock.arrow.circlepath")
                                                       : QStringLiteral("chevron.right"),
                                    Tints::mint());
            return true;
        }
        return QPushButton::eventFilter(watched, event);
    }
    // Replaces the button's painting altogether, so no native frame or focus ring appears and the
    // wash is the only sign of hover or focus. The elided text is worked out again from
    // m_fullTitle at each paint, so a row that grows wider gets its letters back.
    void paintEvent(QPaintEvent*) override {
        // The title is elided in the middle to the width it was given.
        m_title->setText(m_title->fontMetrics().elidedText(m_fullTitle, Qt::ElideMiddle, m_title->width()));
        if (underMouse() || hasFocus()) {
            QPainter painter(this);
            QColor wash = Tints::mint();
            // Focus wins over hover: a row that has both is washed at 0.12, one that is only
            // hovered at 0.06.
            wash.setAlphaF(hasFocus() ? 0.12 : 0.06);
            painter.fillRect(rect(), wash);
        }
    }

private:
    QWidget* m_clock = nullptr;
    QWidget* m_chevron = nullptr;
    QLabel* m_title = nullptr;
    // Kept apart from m_title, whose text may already be shortened; title() returns this one.
    QString m_fullTitle;
};

QProgressBar* spinner(QWidget* parent) {
    auto* bar = new QProgressBar(parent);
    // An equal minimum and maximum of 0 puts the bar in Qt's busy mode, which shows movement
    // without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(48, 5);
    return bar;
}

}  // namespace

SavedHistoryView::SavedHistoryView(FeatureHost& model, QWidget* parent) : QWidget(parent), m_model(model) {
    setObjectName(QStringLiteral("history"));
    // The default way to ask. exec() blocks this call until the dialog closes, and the answer is
    // true only if the action button was clicked, so Cancel and Escape both count as no.
    // setConfirm() can replace the function.
    m_confirm = [this](const QString& title, const QString& message, const QString& action) {
        // The question heads the dialog's body: a window-modal dialog may
        // show no title bar at all.
        QMessageBox box(QMessageBox::Warning, title, title, QMessageBox::NoButton, window());
        box.setInformativeText(message);
        box.setWindowModality(Qt::WindowModal);
        QPushButton* act = box.addButton(action, QMessageBox::DestructiveRole);
        QPushButton* cancel = box.addButton(QMessageBox::Cancel);
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == act;
    };
    QWidget* page = makeScrollingPage(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);
    column->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto* title = new quovary::QVSectionHeader(QStringLiteral("History"), 28, page);
    title->setAccessibleName(QStringLiteral("History"));
    titles->addWidget(title);
    titles->addWidget(makeLabel(QStringLiteral("Local scan history and changes over time."), TextTone::secondary,
                                sans(13), page));
    header->addLayout(titles);
    auto* doodle = new DoodleArt(DoodleTopic::snapshots, page);
    doodle->setFixedSize(80, 80);
    header->addWidget(doodle);
    header->addStretch(1);
    m_refresh = new StorageButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"),
                                  false, page);
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_model.refreshSnapshotHistory(); });
    header->addWidget(m_refresh);
    column->addLayout(header);

    auto* retention = new QHBoxLayout;
    auto* pickerLabel = makeLabel(QStringLiteral("Keep saved scans per folder"), TextTone::ink, sans(13), page);
    retention->addWidget(pickerLabel);
    m_picker = new QComboBox(page);
    m_picker->setAccessibleName(QStringLiteral("Keep saved scans per folder"));
    m_picker->setMaximumWidth(340);
    pickerLabel->setBuddy(m_picker);
    // Each entry carries its count as item data, with 0 meaning that nothing is moved
    // automatically. refresh() finds the current entry by that data, so the wording can change
    // freely but the values must match what is stored.
    for (int64_t value : kRetentionChoices) {
        m_picker->addItem(value == 0 ? QStringLiteral("Until I review them") : QStringLiteral("Latest ") + QString::number(value),
                          QVariant::fromValue(value));
    }
    // activated reports the user's choices, not setCurrentIndex(), so refresh() can move the
    // picker without starting a retention change. The m_updatingPicker flag guards the same rule
    // and would still hold it if the connection moved to a signal that does fire on such changes.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        if (!m_updatingPicker) {
            chooseRetention(m_picker->itemData(index).toLongLong());
        }
    });
    retention->addWidget(m_picker);
    m_retentionSpinner = spinner(page);
    retention->addWidget(m_retentionSpinner);
    retention->addStretch(1);
    column->addLayout(retention);

    m_warningRow = new QWidget(page);
    {
        auto* row = new QHBoxLayout(m_warningRow);
        row->setContentsMargins(0, 0, 0, 0);
        m_warningText = makeLabel(QString(), TextTone::yellow, sans(13), m_warningRow);
        m_warningText->setWordWrap(true);
        row->addWidget(m_warningText, 1);
        m_tryAgain = new StorageButton(QStringLiteral("try again"), QStringLiteral("Try Again"), QString(), false,
                                       m_warningRow);
        connect(m_tryAgain, &QAbstractButton::clicked, this, [this] { m_model.refreshSnapshotHistory(); });
        row->addWidget(m_tryAgain);
    }
    column->addWidget(m_warningRow);

    m_loading = new QWidget(page);
    {
        auto* row = new QHBoxLayout(m_loading);
        row->setContentsMargins(0, 36, 0, 36);
        row->addWidget(spinner(m_loading));
        row->addWidget(makeLabel(QStringLiteral("Loading saved snapshots…"), TextTone::secondary, sans(13), m_loading));
        row->addStretch(1);
    }
    column->addWidget(m_loading);

    auto* emptyContent = new QWidget;
    {
        auto* stack = new QVBoxLayout(emptyContent);
        stack->setContentsMargins(24, 24, 24, 24);
        stack->setSpacing(14);
        stack->addWidget(makeLabel(QStringLiteral("No snapshots saved yet"), TextTone::ink,
                                   sans(22, quovary::QVFontWeight::semibold), emptyContent));
        auto* text = makeLabel(QStringLiteral("Run a scan to start your history. Completed scans save automatically "
                                              "unless disabled in Settings; Save Snapshot is also available above your "
                                              "results."),
                               TextTone::secondary, sans(13), emptyContent);
        text->setWordWrap(true);
        stack->addWidget(text);
        m_emptyButton = new StorageButton(QStringLiteral("go to storage"), QStringLiteral("Go to Storage"),
                                          QStringLiteral("internaldrive"), true, emptyContent);
        connect(m_emptyButton, &QAbstractButton::clicked, this, [this] { m_model.openStorage(StorageSection::explore); });
        stack->addWidget(m_emptyButton, 0, Qt::AlignLeft);
    }
    m_empty = makePanel(emptyContent, page);
    column->addWidget(m_empty);

    m_list = new QWidget(page);
    {
        auto* stack = new QVBoxLayout(m_list);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(12);
        auto* note = makeLabel(QStringLiteral("Saved locally on this computer. New snapshots keep file paths, sizes and "
                                              "modification dates for comparisons, plus top-level totals. File contents "
                                              "are never stored. Older records contain top-level totals only."),
                               TextTone::secondary, sans(13), m_list);
        note->setWordWrap(true);
        stack->addWidget(note);
        m_rows = new QWidget(m_list);
        m_rowLayout = new QVBoxLayout(m_rows);
        m_rowLayout->setContentsMargins(0, 0, 0, 0);
        m_rowLayout->setSpacing(0);
        stack->addWidget(m_rows);
        m_pager = new ListPagination(QStringLiteral("snapshots"), m_list);
        m_pager->setPageSize(kPageSize);
        // Paging only swaps the rows. m_page is this view's copy of the position, which refresh()
        // sets back to 0 when the list of ids changes.
        connect(m_pager, &ListPagination::pageChanged, this, [this](int page) {
            m_page = page;
            rebuildRows();
        });
        stack->addWidget(m_pager);
    }
    column->addWidget(m_list);

    auto* detailBox = new QWidget(page);
    m_detailHolder = new QVBoxLayout(detailBox);
    m_detailHolder->setContentsMargins(0, 0, 0, 0);
    column->addWidget(detailBox);

    // The loop deduces one type for the whole list, so a signal added here must have the same
    // signature as the others. Several may fire for one model change; refresh() can run repeatedly
    // because it computes everything afresh.
    for (auto signal : {&FeatureHost::savedSnapshotsChanged, &FeatureHost::snapshotHistoryLoadingChanged,
                        &FeatureHost::snapshotHistoryWarningChanged, &FeatureHost::busyChanged,
                        &FeatureHost::snapshotBusyChanged, &FeatureHost::scanChanged}) {
        connect(&m_model, signal, this, &SavedHistoryView::refresh);
    }
    refresh();
}

void SavedHistoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_model.refreshSnapshotHistory();
}

// A setting that was never stored reads as 0, the choice that keeps all scans.
int64_t SavedHistoryView::retentionCount() const {
    return m_model.defaults().integerValue(kRetentionKey).value_or(0);
}

// Choosing 0 moves nothing, so it is stored without a question. Any other count is stored and
// applied only after the user agrees; on refusal the stored value is untouched and the picker goes
// on showing it.
void SavedHistoryView::chooseRetention(int64_t value) {
    auto& defaults = m_model.defaults();
    if (value == 0) {
        writeSetting(defaults, kRetentionKey, 0);
        refresh();
        return;
    }
    refresh();  // the picker keeps the stored value while asking
    const QString action = QStringLiteral("Keep Latest ") + QString::number(value) + QStringLiteral(" per Folder");
    const bool confirmed = m_confirm(
        QStringLiteral("Automatically move older saved scans to Trash?"),
        QStringLiteral("This applies now and after future scans. Only older Zizarer history metadata goes to Trash; "
                       "scanned files stay in place. You can recover metadata from Trash or turn this policy off here."),
        action);
    if (!confirmed) {
        refresh();
        return;
    }
    // The count is stored before applySnapshotRetention(), which is given only a callback and no
    // number. The busy flag is also set before that call, so a callback that ran at once would
    // still be the last to change it.
    writeSetting(defaults, kRetentionKey, value);
    m_retentionBusy = true;
    refresh();
    // The callback may arrive after the page has been destroyed. The QPointer is null by then, so
    // nothing touches the dead widget.
    QPointer<SavedHistoryView> self(this);
    m_model.applySnapshotRetention([self] {
        if (self) {
            self->m_retentionBusy = false;
            self->refresh();
        }
    });
}

// Refusing leaves the detail open and the scan in place. After agreement the page returns to the
// list without waiting for a result from the model.
void SavedHistoryView::reviewTrash(const SavedScanSnapshot& snapshot) {
    const bool confirmed = m_confirm(
        QStringLiteral("Move this saved scan and its file index to Trash?"),
        QStringLiteral("Only Zizarer’s saved metadata is moved. Your scanned files stay in place. History stops saving "
                       "at 512 scans or 2 GB until you make room."),
        QStringLiteral("Move Saved Scan to Trash"));
    if (!confirmed) {
        return;
    }
    m_model.trashSavedSnapshot(snapshot);
    select(std::nullopt);
}

// Does not check that the id is still saved; refresh() looks it up and shows the list if it is not
// found. Passing nullopt closes the detail.
void SavedHistoryView::select(std::optional<Uuid> id) {
    m_selected = id;
    refresh();
}

// The result points into the model's own list, so use it at once and do not keep it across
// anything that may change that list. It is null when nothing is selected or the selected scan is
// gone.
const SavedScanSnapshot* SavedHistoryView::openScan() const {
    if (!m_selected) {
        return nullptr;
    }
    for (const SavedScanSnapshot& saved : m_model.savedSnapshots()) {
        if (saved.id == *m_selected) {
            return &saved;
        }
    }
    return nullptr;
}

// Brings every control in line with the model. It holds no state from the signal that caused it,
// so callers change a member or the model first and then call this.
void SavedHistoryView::refresh() {
    const auto& saved = m_model.savedSnapshots();
    const bool loading = m_model.snapshotHistoryLoading();
    std::vector<Uuid> ids;
    for (const auto& s : saved) {
        ids.push_back(s.id);
    }
    // The ids are compared in order, so a reordered list counts as changed too. The page then goes
    // back to the first, since the old page number may lie past the end of a shorter list.
    const bool listChanged = ids != m_listedIDs;
    if (listChanged) {
        m_listedIDs = std::move(ids);
        m_page = 0;
    }
    m_refresh->setVisible(!saved.empty());
    m_refresh->setEnabled(!loading);
    m_updatingPicker = true;
    const int64_t stored = retentionCount();
    // Starts at the first entry, which therefore shows when the stored count matches none of the
    // choices, for example 10.
    int index = 0;
    for (int i = 0; i < m_picker->count(); ++i) {
        if (m_picker->itemData(i).toLongLong() == stored) {
            index = i;
        }
    }
    m_picker->setCurrentIndex(index);
    m_updatingPicker = false;
    // The picker is locked while other work runs, so a second retention change cannot start before
    // the callback has cleared m_retentionBusy.
    m_picker->setEnabled(!m_model.busy() && !m_model.snapshotBusy() && !m_retentionBusy);
    m_retentionSpinner->setVisible(m_retentionBusy);
    const auto& warning = m_model.snapshotHistoryWarning();
    m_warningRow->setVisible(warning.has_value());
    m_warningText->setText(QStringLiteral("⚠ ") + qs(warning.value_or("")));
    m_tryAgain->setEnabled(!loading);
    // Only the wording depends on whether a scan is loaded; the click opens the same Storage
    // section either way.
    m_emptyButton->setTitle(m_model.scan() ? QStringLiteral("back to scan results") : QStringLiteral("go to storage"),
                            m_model.scan() ? QStringLiteral("Back to scan results") : QStringLiteral("Go to Storage"));

    const SavedScanSnapshot* open = openScan();
    // Loading shows only while there is nothing to list. With 5 saved scans and a reload under
    // way, the list or open detail stays on screen instead of flickering to the spinner.
    if (saved.empty()) {
        m_content = loading ? Content::loading : Content::empty;
    } else {
        m_content = open ? Content::detail : Content::list;
    }
    m_loading->setVisible(m_content == Content::loading);
    m_empty->setVisible(m_content == Content::empty);
    m_list->setVisible(m_content == Content::list);
    if (m_content == Content::detail) {
        // The detail is kept while the id stays the same, so a busy signal does not rebuild it and
        // lose the user's place in its pages. Another id replaces it.
        if (!m_detail || !(m_detail->id() == open->id)) {
            delete m_detail;
            // open points into the model's list, which can change while the detail is shown. The
            // trash callback captures this copy and so still has a valid snapshot to pass on.
            const SavedScanSnapshot copy = *open;
            m_detail = new SavedSnapshotDetail(
                m_model, copy, [this] { select(std::nullopt); },
                [this, copy] { reviewTrash(copy); });
            m_detailHolder->addWidget(m_detail);
        }
    } else if (m_detail) {
        // This can run inside a click on the detail's own Back or Trash button. Deleting at once
        // would destroy the button and its callback while they are still executing, so deletion
        // waits for the event loop and hide() takes the widget off screen now.
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    if (m_content == Content::list && (listChanged || m_rowLayout->count() == 0)) {
        rebuildRows();
    }
}

void SavedHistoryView::rebuildRows() {
    clearLayout(m_rowLayout);
    const auto& saved = m_model.savedSnapshots();
    // With 12 rows a page and 30 scans, page 2 starts at index 24 and stops at 30, giving 6 rows.
    // A page past the end gives none.
    const size_t first = static_cast<size_t>(m_page) * kPageSize;
    for (size_t i = first; i < std::min(saved.size(), first + kPageSize); ++i) {
        auto* row = new SnapshotRow(saved[i], m_rows);
        // The click handler captures the id, not the index or a reference, because positions in
        // the model's list may have shifted by the time the row is clicked.
        const Uuid id = saved[i].id;
        connect(row, &QAbstractButton::clicked, this, [this, id] { select(id); });
        m_rowLayout->addWidget(row);
        m_rowLayout->addWidget(new Divider(0.18, Qt::Horizontal, m_rows));
    }
    m_pager->setTotal(static_cast<int64_t>(saved.size()));
    m_pager->setPage(m_page);
}

QStringList SavedHistoryView::rowTitles() const {
    QStringList titles;
    for (int i = 0; i < m_rowLayout->count(); ++i) {
        // The layout alternates rows and dividers, and the cast is null for a divider, so only
        // rows are counted.
        if (auto* row = dynamic_cast<SnapshotRow*>(m_rowLayout->itemAt(i)->widget())) {
            titles << row->title();
        }
    }
    return titles;
}

void SavedHistoryView::clickRow(int index) {
    int seen = 0;
    for (int i = 0; i < m_rowLayout->count(); ++i) {
        if (auto* row = dynamic_cast<SnapshotRow*>(m_rowLayout->itemAt(i)->widget())) {
            // index counts rows from 0 on the current page, not across all scans. The loop returns
            // right after the click because that may change the layout it is walking; an index out
            // of range does nothing.
            if (seen++ == index) {
                row->click();
                return;
            }
        }
    }
}

}  // namespace zizarer
