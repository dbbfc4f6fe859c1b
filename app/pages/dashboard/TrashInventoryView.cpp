// SPDX-License-Identifier: MIT
#include "pages/dashboard/TrashInventoryView.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QToolButton>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>

#include "diskcore/scan/DiskFormat.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "model/ExplorerPlatform.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/dashboard/DashboardTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TrashFolder.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/dashboard/DashboardWidgets.h"
#include "pages/dashboard/TrashItemList.h"

namespace zizarer {

namespace {
// Shows the measured size of the Trash in a header that folds and, below it, the loading row,
// messages, item list and buttons. A measurement starts in measure(), which hands the excluded
// folders to the inventory. The inventory's signals then lead through m_rebuild to build(), which
// copies its state into widgets the constructor made once; only the message labels are made anew.
// The sizes of the rows and of the size column are set by fitSizes() while the list is still
// empty, because a full list may be very long.
constexpr int kRowHeight = 44;
// A whole number of rows: 220 / 44 is 5 with nothing left over, so build() ends a full list on a
// row's edge by this count.
constexpr int kListHeight = 220;

// The largest cell a size text can need in `list` (the sizes with the most
// digits in each unit of either style), measured as the list's items are:
// its height is any row's, one line of text.
QSize largestSizeCell(const QTableView& list) {
    QStyleOptionViewItem cell;
    cell.initFrom(&list);
    cell.font = list.font();
    cell.fontMetrics = list.fontMetrics();
    // Tells the style that the item has text; without this flag the text would not count towards
    // the size.
    cell.features = QStyleOptionViewItem::HasDisplay;
    cell.displayAlignment = Qt::AlignRight | Qt::AlignVCenter;
    QSize largest;
    // Both bases are tried because a size text may step up a unit at 1000 or at 1024. For each,
    // `unit` runs through the powers of the base, starting at 1 for plain bytes.
    for (double base : {1000.0, 1024.0}) {
        double unit = 1;
        for (int power = 0; power <= 6; ++power, unit *= base) {
            // The leads below 1000 give three digits before the point. Those above it still belong
            // to the same unit when a unit holds 1024, and so give four.
            for (double lead : {999.44, 888.88, 1023.96, 1008.88}) {
                const double bytes = lead * unit;
                // Keeps the cast inside int64_t, which ends near 9.22e18; converting a larger
                // double would be undefined. 1023.96 * 1024^5 is about 1.15e18 and passes, while
                // at power 6 even 888.88e18 does not.
                if (bytes < 9.2e18) {
                    cell.text = qs(diskcore::DiskFormat::bytes(static_cast<int64_t>(bytes)));
                    // Width and height grow separately, so the result has room for the widest text
                    // and for the tallest, even if these are two different texts.
                    largest = largest.expandedTo(
                        list.style()->sizeFromContents(QStyle::CT_ItemViewItem, &cell, QSize(), &list));
                }
            }
        }
    }
    return largest;
}
}  // namespace

// Makes the lasting widgets, connects the signals and runs one build. No measurement starts here:
// the first one waits for showEvent() or one of the signals connected below. The body starts
// hidden, in step with m_expanded being false.
TrashInventoryView::TrashInventoryView(FeatureHost& model, TrashInventoryModel::Measure measurement,
                                       QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_inventory(std::move(measurement)),
      m_rebuild([this] { build(); }) {
    setObjectName(QStringLiteral("trash-inventory"));
    // A subclass of QWidget does not paint a style sheet's background by itself; this attribute
    // makes it do so.
    setAttribute(Qt::WA_StyledBackground, true);
    QColor fill = Tints::mint();
    fill.setAlphaF(0.05);
    QColor stroke = Tints::mint();
    stroke.setAlphaF(0.22);
    // The selector by object name keeps the border and fill off the child widgets. HexArgb is
    // needed because the default colour name leaves out the alpha, which would make both colours
    // opaque.
    setStyleSheet(QStringLiteral("#trash-inventory { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(fill.name(QColor::HexArgb), stroke.name(QColor::HexArgb)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    m_toggle = new QToolButton(this);
    m_toggle->setAutoRaise(true);
    m_toggle->setArrowType(Qt::RightArrow);
    m_toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_toggle->setText(QStringLiteral("In Trash"));
    m_toggle->setFont(sans(14, quovary::QVFontWeight::semibold));
    m_toggle->setAccessibleName(QStringLiteral("In Trash"));
    connect(m_toggle, &QToolButton::clicked, this, [this] { setExpanded(!m_expanded); });
    header->addWidget(m_toggle);
    header->addStretch(1);
    m_size = makeTinted(QString(), Tints::secondaryText, sans(13), this);
    header->addWidget(m_size);
    column->addLayout(header);

    m_body = new QWidget(this);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 8, 0, 0);
    body->setSpacing(10);
    QLabel* intro = makeTinted(
        QStringLiteral("Review or restore items in the file manager. This measures your Trash on every "
                       "local volume; network volumes are not included. Trash still uses space until "
                       "emptied."),
        Tints::secondaryText, sans(12), m_body);
    intro->setWordWrap(true);
    body->addWidget(intro);
    auto* buttons = new QHBoxLayout;
    auto* open = new StorageButton(QStringLiteral("Open Trash in the file manager"), {}, {}, false, m_body);
    buttons->addWidget(open);
    m_refreshButton = new StorageButton(QStringLiteral("Refresh Trash"), {}, {}, false, m_body);
    connect(m_refreshButton, &QAbstractButton::clicked, this, &TrashInventoryView::measure);
    buttons->addWidget(m_refreshButton);
    buttons->addStretch(1);
    body->addLayout(buttons);
    m_unreachable = makeTrashUnreachableNotice(m_model.platform(), m_body);
    body->addWidget(m_unreachable);
    // The notice follows the latest attempt: a failure shows it and the next success hides it.
    // revealSelected() drives the same notice.
    connect(open, &QAbstractButton::clicked, this, [this] {
        m_unreachable->setVisible(!openTrashInFileManager(m_model.platform()));
    });

    m_loadingRow = new QWidget(m_body);
    auto* loading = new QHBoxLayout(m_loadingRow);
    loading->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QProgressBar(m_loadingRow);
    // An empty range turns the bar into a busy indicator, as there is no known total to count
    // towards.
    bar->setRange(0, 0);
    bar->setFixedSize(48, 6);
    bar->setTextVisible(false);
    loading->addWidget(bar);
    loading->addWidget(makeTinted(QStringLiteral("Measuring Trash…"), Tints::secondaryText, sans(12), m_loadingRow));
    loading->addStretch(1);
    m_cancel = new StorageButton(QStringLiteral("Cancel"), {}, {}, false, m_loadingRow);
    // Only asks the inventory to stop. The loading row goes away when build() next finds loading()
    // false.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_inventory.cancel(); });
    loading->addWidget(m_cancel);
    body->addWidget(m_loadingRow);

    // Holds the labels that build() clears and fills again; stateTexts() reads them back from
    // here.
    m_state = new QVBoxLayout;
    m_state->setSpacing(8);
    body->addLayout(m_state);

    // Parented to the view, since a table view does not take ownership of the model it is given.
    m_items = new TrashItemList(this);
    // A table of rows of one height: laying it out visits none of its rows,
    // and a Trash may hold a hundred thousand.
    m_list = new QTableView(m_body);
    m_list->setModel(m_items);
    m_list->setShowGrid(false);
    m_list->setWordWrap(false);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setAlternatingRowColors(false);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Without this the header's own minimum could overrule the height that fitSizes() gives the
    // rows.
    m_list->verticalHeader()->setMinimumSectionSize(0);
    m_list->horizontalHeader()->setHighlightSections(false);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->horizontalHeader()->setStretchLastSection(false);
    // The name column takes the width that the fixed size column leaves.
    m_list->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    // The size column is as wide as a size text can be, so that no row is
    // read to size it.
    m_list->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Fixed);
    // Cutting in the middle keeps both the start of a long name and its end, where the file
    // extension stands.
    m_list->setTextElideMode(Qt::ElideMiddle);
    m_list->setAccessibleName(QStringLiteral("Trash items"));
    connect(m_list, &QTableView::activated, this, [this] { revealSelected(); });
    // Font and style changes are delivered to the list itself, so the view has to watch it to
    // learn of them.
    m_list->installEventFilter(this);
    body->addWidget(m_list);
    m_reveal = new StorageButton(QStringLiteral("Show in the file manager"), {}, {}, false, m_body);
    connect(m_reveal, &QAbstractButton::clicked, this, &TrashInventoryView::revealSelected);
    body->addWidget(m_reveal, 0, Qt::AlignLeft);
    column->addWidget(m_body);
    m_body->setVisible(false);

    // The report, the loading state and the error change at different moments, and build() reads
    // all three, so each of them has to lead to it.
    m_rebuild.follow(&m_inventory, &TrashInventoryModel::reportChanged);
    m_rebuild.follow(&m_inventory, &TrashInventoryModel::loadingChanged);
    m_rebuild.follow(&m_inventory, &TrashInventoryModel::errorChanged);
    // Only an error that is present opens the panel. When the signal tells of a cleared error, the
    // panel stays as the user left it.
    connect(&m_inventory, &TrashInventoryModel::errorChanged, this, [this] {
        if (m_inventory.error()) {
            setExpanded(true);
        }
    });
    connect(&m_model, &FeatureHost::excludedFoldersChanged, this, &TrashInventoryView::measure);
    // The signal also comes when work begins, hence the test that nothing is busy any more. Work
    // that moved nothing to the Trash leaves its size alone and needs no new measurement.
    connect(&m_model, &FeatureHost::busyChanged, this, [this] {
        if (!m_model.busy() && !m_model.lastTrashedURLs().empty()) {
            measure();
        }
    });
    // Files may have been trashed, restored or emptied in another program meanwhile. A hidden
    // panel skips this, as showEvent() measures when it comes back.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && isVisible()) {
            measure();
        }
    });
    // Brings the labels, the loading row and the list into line with the inventory before any
    // signal arrives.
    m_rebuild.now();
}

// Changes only what is visible. Measuring and building do not depend on m_expanded, so a panel
// that is opened later already holds the current state.
void TrashInventoryView::setExpanded(bool expanded) {
    m_expanded = expanded;
    m_toggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    m_body->setVisible(expanded);
}

bool TrashInventoryView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)) {
        // Drops the measured cell so that fitSizes() takes a new one. Without a report nothing
        // more is needed now, because build() calls fitSizes() before it gives the list a report.
        m_sizeCell.reset();
        if (m_items->report()) {
            // Refitted in place, visiting every row once: rare, and the
            // owner's place in the list stays.
            fitSizes();
        }
    }
    // The event is only observed: the base class returns false, so the list still handles it.
    return QWidget::eventFilter(watched, event);
}

void TrashInventoryView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    measure();
}

// Qt can also send this event when the window is minimized; a measurement under way is then
// cancelled, and showEvent() starts another when the window returns.
void TrashInventoryView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_inventory.cancel();
}

// Reads the excluded folders at each call, so a changed selection takes effect with the next
// measurement.
void TrashInventoryView::measure() {
    m_inventory.refresh(m_model.excludedFolders());
}

// Takes everything it shows from the inventory and keeps no notes of its own, so it may run at any
// time and any number of times.
void TrashInventoryView::build() {
    const QString label = qs(m_inventory.sizeLabel());
    m_size->setText(label);
    m_size->setAccessibleName(QStringLiteral("Trash size: ") + label);
    m_refreshButton->setEnabled(!m_inventory.loading());
    m_loadingRow->setVisible(m_inventory.loading());
    clearLayout(m_state, Disposal::nextTurn);
    const auto& report = m_inventory.report();
    // Compares which report is held, not what is in it. A build caused by loading or an error
    // alone thus leaves the list with its selection and scroll position.
    if (m_items->report() != report) {
        // Sized while the list is empty (a refresh empties it; a report
        // that replaces another empties it first): sizing the rows of a
        // full list would visit every one of them.
        if (m_items->report()) {
            m_items->setReport(nullptr);
        }
        if (report) {
            fitSizes();
            m_items->setReport(report);
        }
    }
    const size_t count = m_inventory.items().size();
    m_list->setVisible(report && count > 0);
    m_reveal->setVisible(report && count > 0);
    // Five rows' room at most; the rest scrolls.
    m_list->setFixedHeight(kRowHeight * static_cast<int>(std::min<size_t>(count, kListHeight / kRowHeight)) +
                           (count * kRowHeight > kListHeight ? kListHeight % kRowHeight : 0));
    // Not an alternative to the report below: if the inventory has both, the error stands first
    // and the report's lines follow.
    if (m_inventory.error()) {
        QLabel* error = makeTinted(qs(*m_inventory.error()), Tints::yellow, sans(13), m_body);
        error->setWordWrap(true);
        m_state->addWidget(error);
    }
    if (report) {
        m_state->addWidget(makeTinted(qs(DashboardTexts::trashTopLevelSummary(m_inventory.allocatedBytes(), count)),
                                      [] { return AppColors::ink(); },
                                      sans(13, quovary::QVFontWeight::medium), m_body));
        if (report->skipped > 0) {
            m_state->addWidget(makeTinted(
                qs(LocaleFormat::counted(report->skipped, "item", "items")) +
                    QStringLiteral(" skipped. The measured size is partial."),
                Tints::yellow, sans(12), m_body));
        }
        // Said only of a report that is there. While none exists the panel makes no claim about
        // the contents.
        if (count == 0) {
            m_state->addWidget(makeTinted(QStringLiteral("No items found in Trash."), Tints::secondaryText,
                                          sans(13), m_body));
        }
    }
}

void TrashInventoryView::fitSizes() {
    // The measuring formats and lays out 48 texts: two bases, six powers that fit and four leads.
    // It is therefore kept until the font or style changes.
    if (!m_sizeCell) {
        m_sizeCell = largestSizeCell(*m_list);
    }
    const QSize cell = *m_sizeCell;
    m_list->verticalHeader()->setDefaultSectionSize(cell.height());
    QHeaderView* header = m_list->horizontalHeader();
    // The column's heading may be wider than any size text, in a large header font for instance,
    // so the wider of the two wins.
    header->resizeSection(1, std::max(header->sectionSizeHint(1), cell.width()));
}

void TrashInventoryView::revealSelected() {
    // With no current row the index gives row -1, for which item() returns null, and nothing
    // happens.
    const auto* item = m_items->item(m_list->currentIndex().row());
    if (item && m_items->report()) {
        m_unreachable->setVisible(!m_model.platform().showInFileManager(m_items->report()->trashedPath(*item)));
    }
}

QStringList TrashInventoryView::stateTexts() const {
    QStringList texts;
    for (int i = 0; i < m_state->count(); ++i) {
        // An entry that is a spacer or a nested layout has no widget; the cast passes that null
        // through and the entry is skipped.
        if (auto* label = qobject_cast<QLabel*>(m_state->itemAt(i)->widget())) {
            texts << label->text();
        }
    }
    return texts;
}

}  // namespace zizarer
