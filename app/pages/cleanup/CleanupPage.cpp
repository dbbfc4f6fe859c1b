// SPDX-License-Identifier: MIT
#include "pages/cleanup/CleanupPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/CleanupTexts.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerModel.h"
#include "model/StorageLabels.h"
#include "pages/cleanup/AutoCleanerCard.h"
#include "pages/cleanup/LabelledLine.h"
#include "pages/cleanup/RemovalMeasurementView.h"
#include "pages/cleanup/StagedReview.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/FocusOrder.h"
#include "pages/common/Panel.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/TextTone.h"
#include "pages/common/TrashFolder.h"
#include "pages/common/UiText.h"

#include "model/ExplorerPlatform.h"
#include "pages/dashboard/TrashInventoryView.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {

// Keeps the Quick Cleanup page in step with the explorer model. Model signals lead to
// scheduleRebuild, m_rebuild merges them, and follow then updates the page: followHead remakes the
// upper panels when their HeadLook differs, and StagedReview adjusts its rows in place. Buttons
// such as Done only ask the model to act, and the page changes when the model's signals come back.
// The assertion ties the page's public row limit, which also caps the kept list, to the limit
// StagedReview uses.
static_assert(CleanupPage::kMaximumRows == StagedReview::kMaximumRows);

// The lasting parts are made once here and only updated afterwards. m_review must exist before the
// closing rebuild, because follow uses it without a null check. The callback reads m_atOnce when
// it runs, so the same one serves deferred and immediate updates.
CleanupPage::CleanupPage(ExplorerModel& model, QWidget* parent)
    : QWidget(parent),
      m_model(model),
      m_rebuild([this] { follow(m_atOnce); }, CoalescedRebuild::Turn::afterPostedEvents) {
    setObjectName(QStringLiteral("quick-cleanup"));
    m_content = makeScrollingPage(this);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(24, 24, 24, 24);
    m_column->setSpacing(16);
    m_column->setAlignment(Qt::AlignTop);

    auto* header = new QHBoxLayout;
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Quick Cleanup"), 28, m_content);
    title->setAccessibleName(QStringLiteral("Quick Cleanup"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    auto* art = new DoodleArt(DoodleTopic::cleanup, m_content);
    art->setFixedSize(72, 72);
    header->addWidget(art, 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_done = new StorageButton(QStringLiteral("done"), QStringLiteral("Done"), QString(), false, m_content);
    connect(m_done, &QAbstractButton::clicked, this, [this] { m_model.setShowCleanup(false); });
    header->addWidget(m_done, 0, Qt::AlignVCenter);
    m_column->addLayout(header);
    m_subtitle = makeLabel(QString(), TextTone::secondary, sans(13), m_content);
    m_subtitle->setWordWrap(true);
    m_column->addWidget(m_subtitle);
    m_column->addWidget(new TrashInventoryView(m_model, TrashInventoryModel::standardMeasure(), m_content));

    // The column grows and shrinks with the staged list: what stays in
    // place is not painted again when it does.
    m_content->setAttribute(Qt::WA_StaticContents);
    m_body = new QWidget(m_content);
    m_body->setAttribute(Qt::WA_StaticContents);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(16);
    // A lasting host for the panels that followHead replaces. Swapping the child inside it keeps
    // the panels above the review without touching the body layout.
    auto* head = new QWidget(m_body);
    m_headColumn = new QVBoxLayout(head);
    m_headColumn->setContentsMargins(0, 0, 0, 0);
    body->addWidget(head);
    m_review = new StagedReview(m_model, m_body);
    m_review->hide();
    body->addWidget(m_review);
    body->addStretch(1);
    m_column->addWidget(m_body);

    // Has its own handler because the flag must be set before scheduleRebuild picks the delay.
    connect(&m_model, &ExplorerModel::busyChanged, this, [this] {
        m_busyChanged = true;
        scheduleRebuild();
    });
    // If follow or followHead starts to read another model value, its change signal belongs in
    // this list, or the page would not notice the change.
    for (auto signal : ExplorerModel::ChangeSignals{&ExplorerModel::scanChanged, &ExplorerModel::stagedChanged,
                        &ExplorerModel::showCleanupChanged, &ExplorerModel::quickCleanupFailuresChanged,
                        &ExplorerModel::quickCleanupCandidateIDsChanged, &ExplorerModel::incompleteCleanupChanged,
                        &ExplorerModel::lastTrashedURLsChanged, &ExplorerModel::lastPermanentlyDeletedCountChanged,
                        &ExplorerModel::deleteNodeCachesPermanentlyChanged, &ExplorerModel::allocationIndexChanged}) {
        connect(&m_model, signal, this, &CleanupPage::scheduleRebuild);
    }
    connect(&m_model.developerReport(), &DeveloperReportModel::contentsChanged, this, &CleanupPage::scheduleRebuild);
    // Fills the page before the constructor returns, so it is never shown with an empty subtitle
    // while a scheduled update waits.
    rebuild();
}

void CleanupPage::scheduleRebuild() {
    // A running cleanup changes the list after every item: the page follows
    // it a few times a second instead of after each change. The start and
    // the end of any work show at once, so no control looks usable while
    // the model refuses it.
    const int delay = m_model.busy() && !m_busyChanged ? 250 : 0;
    // The flag counts for one call. A busyChanged gets a delay of 0, and a stagedChanged that
    // follows while the model is still busy gets 250 milliseconds again.
    m_busyChanged = false;
    m_rebuild.scheduleWithin(delay);
}

// The flag is set only around now(), which runs the callback before it returns. Updates scheduled
// from signals therefore find it false and leave the exclusive total to be measured later.
void CleanupPage::rebuild() {
    m_atOnce = true;
    m_rebuild.now();
    m_atOnce = false;
}

StorageButton* CleanupPage::cleanupButton() const {
    // The review object exists all the time, so being hidden stands for not shown. isHidden looks
    // at the widget's own hide state, so the button is also returned when the page itself is not
    // yet on screen.
    return m_review->isHidden() ? nullptr : m_review->cleanupButton();
}

RemovalMeasurementView* CleanupPage::measurement() const {
    return m_review->isHidden() ? nullptr : m_review->measurement();
}

// Asks the review even while it is hidden, since follow keeps it up to date then too.
bool CleanupPage::totalPending() const { return m_review->totalPending(); }

void CleanupPage::follow(bool atOnce) {
    const auto& scan = m_model.scan();
    const bool staged = !m_model.staged().empty();
    m_done->setVisible(m_model.showCleanup());
    m_subtitle->setText(qs(cleanupPageSubtitle(scan != nullptr, staged)));
    // The head comes first, and its result must not stop the rows from following. In the next
    // statement the review's call stands to the left of ||, so it runs in either case; with the
    // operands swapped, a remade head would skip it.
    bool reordered = followHead();
    // The rows follow the list even while they are not shown, so that they
    // go with their items.
    reordered = m_review->follow(atOnce) || reordered;
    // Staged items alone are not enough: without a scan the review stays hidden although its rows
    // are kept current.
    m_review->setVisible(scan && staged);
    // Qt puts new widgets at the end of the Tab chain, so remade panels would otherwise be reached
    // after older controls that lie below them.
    if (reordered) {
        orderFocusAsLaidOut(m_content);
    }
}

// Collects what the upper panels would show, compares it with the last look and builds them again
// only on a difference. Returns true when they were remade, which tells follow to repair the Tab
// order.
bool CleanupPage::followHead() {
    const auto& scan = m_model.scan();
    const bool stagedEmpty = m_model.staged().empty();
    HeadLook look;
    // Only the address is kept, as a mark of which scan the panels were made from. It is compared
    // but not read through.
    look.scan = scan.get();
    look.easy = m_model.easyCleanupIDs();
    if (scan) {
        look.failures = m_model.quickCleanupFailures();
    } else {
        // Suggestions and failures are ids into a scan's nodes, so without a scan both lists stay
        // empty here.
        look.easy.clear();
    }
    look.stagedEmpty = stagedEmpty;
    look.permanentlyDeleted = m_model.lastPermanentlyDeletedCount();
    look.trashed = m_model.lastTrashedURLs();
    // Only the card and the notices after a cleanup have controls that
    // follow the model's work.
    const bool followsBusy = !look.easy.empty() || (stagedEmpty && (look.permanentlyDeleted >= 1 || !look.trashed.empty()));
    // Stays false when no panel has a control that depends on it. With items staged and no
    // suggestions, the start of a cleanup then leaves the head alone; with three suggestions it
    // counts as a change and the buttons are made again with the right enabled state.
    look.busy = followsBusy && m_model.busy();
    // m_headLook is empty before the first call and an empty optional equals no look, so the first
    // call goes on to build the panels.
    if (m_headLook == look) {
        return false;
    }
    m_headLook = look;
    // The old panels go later: this may run while one of their buttons is
    // still handling its click.
    if (m_head) {
        // Deletion waits for the event loop, so the old head is taken out of the layout and hidden
        // now. Otherwise both heads would share the space until then.
        m_headColumn->removeWidget(m_head);
        m_head->hide();
        m_head->deleteLater();
    }
    m_head = new QWidget(m_headColumn->parentWidget());
    auto* column = new QVBoxLayout(m_head);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_headColumn->addWidget(m_head);
    if (scan && !look.easy.empty()) {
        column->addWidget(makePanel(new AutoCleanerCard(m_model)));
    }
    // addKeptPanel dereferences the scan, so this test is its precondition.
    if (scan && !look.failures.empty()) {
        addKeptPanel(column);
    }
    // The results of the last cleanup show only while nothing is staged. After 2 permanent
    // deletions and 5 moves to the Trash, both this panel and the moved notice appear.
    if (stagedEmpty && look.permanentlyDeleted >= 1) {
        addPermanentPanel(column);
    }
    // The empty view is the last resort: nothing staged, moved, deleted or suggested. Kept items
    // do not rule it out, so it can stand below their panel.
    if (stagedEmpty && !look.trashed.empty()) {
        addMovedNotice(column, m_head);
    } else if (stagedEmpty && look.permanentlyDeleted == 0 && look.easy.empty()) {
        auto* empty = new StorageEmptyView(scan ? QStringLiteral("No rebuildable items found in this scan")
                                                : QStringLiteral("Scan to find rebuildable items"),
                                           QStringLiteral("tray"),
                                           QStringLiteral("Scan a folder, or add an item from Storage for "
                                                          "individual review."),
                                           m_head);
        empty->setMinimumHeight(260);
        column->addWidget(empty);
    }
    refreshTextTones(m_head);
    // Nothing to show takes no room between the page's parts.
    m_head->setVisible(column->count() > 0);
    // The host is hidden along with the head, since the body layout would still put its spacing of
    // 16 after a visible but empty host. This is the case with items staged and no suggestions or
    // failures.
    m_headColumn->parentWidget()->setVisible(column->count() > 0);
    return true;
}

// Lists the items the last cleanup left in place, each with its reason and a way to inspect it.
// Must be called with a scan present, as paths and bounds come from it.
void CleanupPage::addKeptPanel(QVBoxLayout* column) {
    const auto& scan = *m_model.scan();
    auto* content = new QWidget;
    auto* panel = new QVBoxLayout(content);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->setSpacing(12);
    panel->addWidget(makeLabel(QStringLiteral("Kept or skipped"), TextTone::ink, sans(15, quovary::QVFontWeight::semibold),
                               content));
    // A run where the Trash refuses everything keeps every item: draw the
    // first rows and count the rest, as the staged list does.
    size_t drawn = 0;
    size_t kept = 0;
    for (const auto& [id, text] : m_model.quickCleanupFailures()) {
        // An id outside the node list has no path to show. It is left out of the count as well, so
        // the remainder line speaks only of items that could be listed.
        if (id < 0 || id >= static_cast<int64_t>(scan.nodes.size())) {
            continue;
        }
        ++kept;
        // Goes on counting after the limit instead of leaving the loop. With 230 valid failures,
        // 200 rows are drawn, kept reaches 230 and the last line says "+ 30 more kept or skipped
        // items".
        if (drawn == kMaximumRows) {
            continue;
        }
        ++drawn;
        auto* row = new QHBoxLayout;
        auto* details = new QVBoxLayout;
        details->setSpacing(4);
        const std::string path = scan.path(id);
        auto* location = makeLabel(qs(StorageLabels::location(path)), TextTone::ink, sans(12), content);
        location->setToolTip(qs(path));
        details->addWidget(location);
        auto* reason = makeLabel(qs(text), TextTone::yellow, sans(11), content);
        reason->setWordWrap(true);
        details->addWidget(reason);
        row->addLayout(details, 1);
        auto* inspect =
            new StorageButton(QStringLiteral("inspect"), QStringLiteral("Inspect kept item"), QString(), false, content);
        // The click may come after the failure list has changed, so the handler holds its own copy
        // of the id.
        const int64_t nodeID = id;
        connect(inspect, &QAbstractButton::clicked, this, [this, nodeID] {
            m_model.openStorage(StorageSection::explore);
            // Negative ids were skipped above, so only the upper bound is tested, against the scan
            // present at the click. With no scan or a shorter one, the click ends at the Explore
            // section.
            if (m_model.scan() && nodeID < static_cast<int64_t>(m_model.scan()->nodes.size())) {
                m_model.open(m_model.scan()->nodes[static_cast<size_t>(nodeID)]);
            }
        });
        row->addWidget(inspect, 0, Qt::AlignTop);
        panel->addLayout(row);
    }
    if (drawn < kept) {
        panel->addWidget(makeLabel(QStringLiteral("+ ") + QString::number(kept - drawn) +
                                       QStringLiteral(" more kept or skipped items"),
                                   TextTone::secondary, sans(11), content));
    }
    column->addWidget(makePanel(content));
}

// Reports deletions that did not go through the Trash. It needs no scan, since the count comes
// straight from the model.
void CleanupPage::addPermanentPanel(QVBoxLayout* column) {
    auto* content = new QWidget;
    auto* panel = new QVBoxLayout(content);
    panel->setContentsMargins(16, 16, 16, 16);
    panel->setSpacing(12);
    panel->addLayout(labelled(QStringLiteral("checkmark.circle"),
                              QString::number(m_model.lastPermanentlyDeletedCount()) + QStringLiteral(" permanently deleted"),
                              TextTone::mint, sans(17, quovary::QVFontWeight::semibold), content));
    panel->addWidget(makeLabel(QStringLiteral("These folders bypassed Trash. Refresh to see current storage totals."),
                               TextTone::secondary, sans(13), content));
    auto* refresh = new StorageButton(QStringLiteral("refresh scan results"), QStringLiteral("Refresh scan results"),
                                      QString(), true, content);
    // Fixed when the panel is made. With at least one permanent deletion and nothing staged,
    // HeadLook includes the busy state, so the panel is remade when work starts or ends.
    refresh->setEnabled(!m_model.busy());
    connect(refresh, &QAbstractButton::clicked, this, &CleanupPage::rescan);
    auto* row = new QHBoxLayout;
    row->addWidget(refresh);
    row->addStretch(1);
    panel->addLayout(row);
    column->addWidget(makePanel(content));
}

// Adds a bare layout instead of a panel, so the labels and buttons need a parent passed in; here
// that is the new head.
void CleanupPage::addMovedNotice(QVBoxLayout* column, QWidget* parent) {
    auto* notice = new QVBoxLayout;
    notice->setContentsMargins(0, 24, 0, 24);
    notice->setSpacing(12);
    notice->addLayout(labelled(QStringLiteral("checkmark.circle"), QStringLiteral("Moved to Trash"), TextTone::mint,
                               sans(17, quovary::QVFontWeight::semibold), parent));
    notice->addWidget(makeLabel(QStringLiteral("You can review or restore these items from Trash. Trash still uses "
                                               "disk space until emptied."),
                                TextTone::secondary, sans(13), parent));
    auto* row = new QHBoxLayout;
    auto* show = new StorageButton(QStringLiteral("show in trash"), QStringLiteral("Show in Trash"), QString(), false,
                                   parent);
    // The moved items selected where they lie in the Trash (the platform
    // opens their folder when no file manager can select them).
    // When nothing could show them, the page says where the Trash lies and
    // what to install, until a later click shows them.
    QWidget* unreachable = makeTrashUnreachableNotice(m_model.platform(), parent);
    // The result of the last attempt is kept in the page because this notice is destroyed and made
    // again with the head. A new notice then still shows the hint.
    unreachable->setVisible(m_trashUnreachable);
    connect(show, &QAbstractButton::clicked, this, [this, unreachable] {
        // Reads the list at the click, not when the button was made. If it is empty by then, there
        // is nothing to select and the Trash folder itself is opened.
        const auto& moved = m_model.lastTrashedURLs();
        const bool shown = moved.empty() ? openTrashInFileManager(m_model.platform())
                                         : m_model.platform().showItemsInFileManager(moved.paths());
        // Remembers the outcome for the next notice and updates the present one directly, as no
        // model signal follows from this click.
        m_trashUnreachable = !shown;
        unreachable->setVisible(!shown);
    });
    row->addWidget(show);
    auto* refresh = new StorageButton(QStringLiteral("refresh scan results"), QStringLiteral("Refresh scan results"),
                                      QString(), true, parent);
    refresh->setEnabled(!m_model.busy());
    connect(refresh, &QAbstractButton::clicked, this, &CleanupPage::rescan);
    row->addWidget(refresh);
    row->addStretch(1);
    notice->addLayout(row);
    notice->addWidget(unreachable);
    column->addLayout(notice);
}

void CleanupPage::rescan() {
    const auto& scan = m_model.scan();
    // followHead adds the notices with a Refresh button without asking for a scan, so the button
    // can be there when none exists. The click then does nothing.
    if (!scan) {
        return;
    }
    // Scans the same root again and passes on the protected-folder permission of the last scan, so
    // that a refresh covers what that scan was allowed to read.
    m_model.start(scan->rootPath, std::nullopt, m_model.lastScanAllowedProtectedFolder(), true, false);
}

}  // namespace zizarer
