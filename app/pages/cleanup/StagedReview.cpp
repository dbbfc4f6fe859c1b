// SPDX-License-Identifier: MIT
#include "pages/cleanup/StagedReview.h"

#include <QCheckBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>

#include "diskcore/analysis/StorageAllocationIndex.h"
#include "diskcore/cleanup/ChromeSigningClones.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/CleanupEngine.h"
#include "model/CleanupTexts.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/StorageLabels.h"
#include "model/insight/FolderSymlinksModel.h"
#include "pages/cleanup/LabelledLine.h"
#include "pages/cleanup/RemovalMeasurementView.h"
#include "pages/common/CachedHeightColumn.h"
#include "pages/common/Divider.h"
#include "pages/common/Panel.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/developer/DeveloperPageParts.h"
#include "pages/insight/FolderSymlinksView.h"
#include "pages/inspector/AllocationDetailsView.h"

namespace zizarer {

namespace {

// The size column of a staged row: "Shared" for an item the scan charged
// nothing because its files share storage charged elsewhere.
std::string stagedSizeText(const diskcore::DiskNode& node, const diskcore::StorageAllocationIndex* index) {
    // An item of zero bytes with no shared files still shows its zero size, and so does any zero
    // item while there is no index.
    if (node.allocatedBytes == 0 && index && index->summary(node).sharedFiles > 0) {
        return "Shared";
    }
    return diskcore::DiskFormat::bytes(node.allocatedBytes);
}

bool signingCopyPlace(const std::string& path) {
    return diskcore::ChromeSigningClones::location(path).has_value();
}

// Has to be asked before an id is used to index the nodes: with 100 nodes, 99 passes while 100 and
// -1 fail.
bool validID(const diskcore::ScanResult& scan, int64_t id) {
    return id >= 0 && id < static_cast<int64_t>(scan.nodes.size());
}

}  // namespace

// Builds the parts that stay for the widget's whole life. The staged list is not read here, so the
// review has no rows until follow is called.
StagedReview::StagedReview(ExplorerModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_total(model) {
    // Rows come and go below what stays in place: only what moved or came
    // is painted again.
    setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    // With no scan and no ids the panel's measure button stays disabled until follow hands it a
    // selection.
    m_measurement = new RemovalMeasurementView(m_model, nullptr, {});
    column->addWidget(makePanel(m_measurement));
    column->addSpacing(8);  // clear of the panel's shadow
    auto* rows = new QWidget(this);
    rows->setAttribute(Qt::WA_StaticContents);
    m_rowsColumn = new CachedHeightColumn(rows);
    m_rowsColumn->setContentsMargins(0, 0, 0, 0);
    m_rowsColumn->setSpacing(16);
    column->addWidget(rows);
    m_more = makeLabel(QString(), TextTone::secondary, sans(11), this);
    column->addWidget(m_more);
    m_switch = new QCheckBox(QStringLiteral("Delete Node dependencies and package caches permanently"), this);
    connect(m_switch, &QCheckBox::toggled, this, [this](bool on) { m_model.setDeleteNodeCachesPermanently(on); });
    column->addWidget(m_switch);
    m_switchNote = makeLabel(QStringLiteral("Bypasses Trash. Local changes in these folders cannot be restored."),
                             TextTone::secondary, sans(11), this);
    column->addWidget(m_switchNote);
    auto* summary = new QHBoxLayout;
    m_summary = makeLabel(QString(), TextTone::ink, sans(13, quovary::QVFontWeight::medium), this);
    summary->addWidget(m_summary, 0, Qt::AlignTop);
    summary->addStretch(1);
    // The deferred call below holds only the model, so it still runs if this review is destroyed
    // before the timer fires.
    m_cleanupButton = new StorageButton(QStringLiteral("move to trash…"), QStringLiteral("Move to Trash…"),
                                        QStringLiteral("trash"), true, this);
    // The confirmation is modal: it opens once the click has been handled.
    connect(m_cleanupButton, &QAbstractButton::clicked, this,
            [this] { QTimer::singleShot(0, &m_model, [model = &m_model] { model->trashStaged(); }); });
    summary->addWidget(m_cleanupButton, 0, Qt::AlignTop);
    column->addLayout(summary);
    m_footer = makeLabel(QString(), TextTone::secondary, sans(11), this);
    column->addWidget(m_footer);

    m_discarding.setSingleShot(true);
    connect(&m_discarding, &QTimer::timeout, this, &StagedReview::discardSome);
    // The total may arrive after follow has returned, so the summary text is written from this
    // signal and not in follow.
    connect(&m_total, &StagedExclusiveTotal::measured, this, &StagedReview::showSummary);
}

// Brings the whole review in line with the model and returns whether rows came, went or were made
// again. The order matters: a change of scan clears what was remembered, the permanent places are
// settled before the looks that depend on them, and the texts below the rows use the counts from
// both. atOnce is passed on to the total alone.
bool StagedReview::follow(bool atOnce) {
    const auto& scan = m_model.scan();
    const auto& staged = m_model.staged();
    const bool busy = m_model.busy();
    bool changed = false;
    // The review keeps no scan alive through this pointer. Once the old scan is gone, lock gives
    // null, which differs from any new scan. If the model has no scan either, both sides are null,
    // and the branch for an empty list drops the rows instead.
    if (m_scan.lock() != scan) {
        // Rows, sections and answers belong to one scan.
        changed = !m_rows.empty();
        for (Row& row : m_rows) {
            dropRow(row);
        }
        m_rows.clear();
        m_scan = scan;
        // The remembered places and answers are keyed by node id, and the same id names another
        // node in another scan.
        m_placesKnown = false;
        m_placeAnswers.clear();
    }
    if (!scan || staged.empty()) {
        // followRows stands on the left of the ||, so it runs even when changed is already true.
        // The same holds for the call further down.
        changed = followRows({}, busy) || changed;
        m_measurement->setSelection(nullptr, {});
        m_total.follow(atOnce);
        return changed;
    }
    followPermanentPlaces();
    const auto& incomplete = m_model.incompleteCleanup();
    size_t incompleteInPlace = 0;
    for (const auto& entry : incomplete) {
        incompleteInPlace += m_permanentPlaces.count(entry.first);
    }
    // Staged folders that may be deleted for good: the switch is offered
    // for them, and they are deleted so while it is on.
    const size_t offered = m_permanentPlaces.size() - incompleteInPlace;
    // Items added despite an incomplete check are left out of permanent deletion. With five
    // permanent places, two of them such items, three are offered; with the switch off, none is
    // counted as permanent.
    const size_t permanent = m_model.deleteNodeCachesPermanently() ? offered : 0;

    std::vector<std::pair<int64_t, Look>> wanted;
    std::vector<int64_t> measured;
    wantedRows(permanent > 0, wanted, measured);
    changed = followRows(wanted, busy) || changed;
    m_measurement->setSelection(scan, std::move(measured));

    // With 130 staged items and 100 rows the line reads "+ 30 more staged items". Staged ids that
    // are not in the scan draw no row and are part of that number too.
    m_more->setVisible(wanted.size() < staged.size());
    m_more->setText(QStringLiteral("+ ") + QString::number(staged.size() - wanted.size()) +
                    QStringLiteral(" more staged items"));
    m_switch->setVisible(offered > 0);
    m_switchNote->setVisible(offered > 0);
    {
        // toggled also fires when code changes the box, and its handler would write the value
        // straight back into the model.
        const QSignalBlocker quiet(m_switch);
        m_switch->setChecked(m_model.deleteNodeCachesPermanently());
    }
    m_switch->setEnabled(!busy);
    // One folder to be deleted for good is enough to change the title, as "Move to Trash" would no
    // longer describe the whole run.
    const bool cleanUp = permanent > 0;
    m_cleanupButton->setTitle(cleanUp ? QStringLiteral("clean up…") : QStringLiteral("move to trash…"),
                              cleanUp ? QStringLiteral("Clean Up…") : QStringLiteral("Move to Trash…"));
    m_cleanupButton->setEnabled(!busy);
    m_footer->setText(qs(cleanupFooter(permanent, staged.size())));
    m_total.follow(atOnce);
    return changed;
}

void StagedReview::wantedRows(bool permanent, std::vector<std::pair<int64_t, Look>>& wanted,
                              std::vector<int64_t>& measured) const {
    // The scan is used without a null test, so this may only be called once follow has ruled out a
    // missing one. The staged ids are expected in ascending order, which the pairing in followRows
    // relies on.
    const auto& scan = *m_model.scan();
    const auto& incomplete = m_model.incompleteCleanup();
    // Sorts a copy, so the model's own order stays untouched and the binary search below is valid.
    NodeIDList candidates = m_model.quickCleanupCandidateIDs();
    std::sort(candidates.begin(), candidates.end());
    const diskcore::StorageAllocationIndex* index = m_model.allocationIndex().get();
    const diskcore::DeveloperReport* report = m_model.developerReport().report().get();
    for (int64_t id : m_model.staged()) {
        // Collected before the row limit and the id check, so up to 21 ids are passed on even
        // where no row is drawn. An id outside the scan may be among them; measure then refuses to
        // start.
        if (measured.size() <= RemovalMeasurementView::kMaximumIDs) {
            measured.push_back(id);
        }
        // Full rows alone do not end the loop: it goes on, without making looks, until the
        // measurement has its 21 ids or the list ends.
        if (wanted.size() == kMaximumRows) {
            if (measured.size() > RemovalMeasurementView::kMaximumIDs) {
                break;  // the rest draw no row
            }
            continue;
        }
        if (!validID(scan, id)) {
            continue;
        }
        Look look;
        look.suggestion = std::binary_search(candidates.begin(), candidates.end(), id);
        look.report = report;
        if (!look.suggestion) {
            // A row of the same report keeps the category it was made with.
            auto shown = std::lower_bound(m_rows.begin(), m_rows.end(), id,
                                          [](const Row& row, int64_t wantedID) { return row.id < wantedID; });
            // The category is taken over only from a row with the same id and the same report. A
            // row shown as a suggestion never had its category looked up, so it cannot supply one.
            // The search needs m_rows in id order.
            look.category = shown != m_rows.end() && shown->id == id && shown->look.report == report &&
                                    !shown->look.suggestion
                                ? shown->look.category
                                : m_model.developerReport().category(id);
        }
        auto accepted = incomplete.find(id);
        // Permanent deletion needs all three: the switch in effect, no accepted warning for the
        // item, and a folder among the known permanent places.
        look.permanent = permanent && accepted == incomplete.end() && m_permanentPlaces.count(id);
        if (accepted != incomplete.end()) {
            look.skipped = accepted->second.skipped;
        }
        look.index = index;
        wanted.emplace_back(id, look);
    }
}

// Changes the shown rows into the wanted ones with as few new widgets as possible. Both lists need
// ascending ids without duplicates. With rows 3, 5, 8 and wanted 3, 6, 8, row 3 is kept, 5 is
// dropped, 6 is made and placed after 3, and 8 is kept, provided that the looks of 3 and 8 are
// unchanged.
bool StagedReview::followRows(const std::vector<std::pair<int64_t, Look>>& wanted, bool busy) {
    bool changed = false;
    std::vector<Row> rows;
    rows.reserve(wanted.size());
    size_t old = 0;
    // Where the next new row goes: after the last row kept or made.
    QWidget* group = nullptr;
    int next = 0;
    const auto place = [&](Row made) {
        if (!group) {
            // No row has been kept or made yet, so the new one goes to the very front: into the
            // first group if there is one, otherwise into a new group.
            group = m_rowsColumn->count() > 0 ? m_rowsColumn->itemAt(0)->widget() : makeGroup(0);
            next = 0;
        } else if (next == columnOf(group)->count() && next >= 2 * kGroupRows) {
            group = makeGroup(m_rowsColumn->indexOf(group) + 1);  // a full group ends here
            next = 0;
        }
        // setParent hides a widget, which is why show follows once the row is in its layout. A row
        // put into the middle of a full group overfills it; tidyGroups splits it afterwards.
        made.widget->setParent(group);
        columnOf(group)->insertWidget(next++, made.widget);
        made.widget->show();
        rows.push_back(made);
        changed = true;
    };
    // Both lists run in id order: one pass pairs them.
    for (const auto& [id, look] : wanted) {
        // Shown rows with a smaller id than the next wanted one are no longer wanted.
        for (; old < m_rows.size() && m_rows[old].id < id; ++old) {
            dropRow(m_rows[old]);
            changed = true;
        }
        if (old < m_rows.size() && m_rows[old].id == id) {
            Row& kept = m_rows[old++];
            // Moves the insertion point behind the kept row, so that a new row with a higher id
            // lands directly after it.
            group = kept.widget->parentWidget();
            next = columnOf(group)->indexOf(kept.widget) + 1;
            if (kept.look == look) {
                // Whether the model is busy is not part of the look, so a kept row has its buttons
                // updated here instead of being made again.
                kept.remove->setEnabled(!busy);
                if (kept.review) {
                    kept.review->setEnabled(!busy);
                }
                rows.push_back(kept);
                continue;
            }
            // Made again in its place; its symlink section stays as it is.
            --next;
            // The new row is made before the old one is dropped, because it takes over the symlink
            // section, which would otherwise be deleted with the old widget. Dropping the old row
            // then frees its position in the layout, and place fills that same position.
            Row made = makeRow(id, look, kept.section, group);
            dropRow(kept);
            place(made);
            continue;
        }
        Row made = makeRow(id, look, nullptr, group ? group : m_rowsColumn->parentWidget());
        place(made);
    }
    // Whatever is left has higher ids than the last wanted row.
    for (; old < m_rows.size(); ++old) {
        dropRow(m_rows[old]);
        changed = true;
    }
    m_rows = std::move(rows);
    if (changed) {
        tidyGroups();
    }
    return changed;
}

// The cast holds because each group is made by makeGroup, which gives it this kind of layout.
QVBoxLayout* StagedReview::columnOf(QWidget* group) { return static_cast<QVBoxLayout*>(group->layout()); }

QWidget* StagedReview::makeGroup(int at) {
    auto* group = new QWidget(m_rowsColumn->parentWidget());
    group->setAttribute(Qt::WA_StaticContents);
    auto* column = new CachedHeightColumn(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_rowsColumn->insertWidget(at, group);
    // A child added to a parent that is already visible stays hidden until it is shown.
    group->show();
    return group;
}

// The rows sit in groups of kGroupRows to 2 × kGroupRows: a row that comes
// or goes lays out its group again, not every row. Empty groups go; an
// overfull one (rows came in its middle) hands its rows past the first
// kGroupRows to new groups after it.
void StagedReview::tidyGroups() {
    for (int at = 0; at < m_rowsColumn->count(); ++at) {
        QWidget* held = m_rowsColumn->itemAt(at)->widget();
        QVBoxLayout* column = columnOf(held);
        if (column->count() == 0) {
            // The next group slides into this position, so the index steps back to keep the loop
            // from skipping it.
            m_rowsColumn->removeWidget(held);
            discard(held);
            --at;
            continue;
        }
        // Splits until the last part fits. If kGroupRows were 10, a group of 35 would keep 10 and
        // pass on 25, and that group would keep 10 and pass on 15.
        while (column->count() > 2 * kGroupRows) {
            QWidget* split = makeGroup(at + 1);
            while (column->count() > kGroupRows) {
                // Taking the row at the same position each time, and adding it at the end of the
                // new group, keeps the rows in id order.
                QWidget* moved = column->itemAt(kGroupRows)->widget();
                column->removeWidget(moved);
                columnOf(split)->addWidget(moved);
                moved->show();
            }
            column = columnOf(split);
            ++at;
        }
    }
}

// The row leaves its layout at once, since place and tidyGroups rely on the layout's counts and
// positions; the widget itself is only queued for deletion.
void StagedReview::dropRow(Row& row) {
    if (QLayout* column = row.widget->parentWidget()->layout()) {
        column->removeWidget(row.widget);
    }
    discard(row.widget);
}

void StagedReview::discard(QWidget* widget) {
    // Later, and a group of rows per turn: the row's own button may still be
    // handling its click, and a list unstaged at once would otherwise hold
    // the thread while every row goes.
    widget->hide();
    // Rows are queued before tidyGroups queues their emptied group, so they are deleted before the
    // group that is still their parent.
    m_discarded.emplace_back(widget);
    // One pending timer serves a whole burst of dropped rows.
    if (!m_discarding.isActive()) {
        m_discarding.start(0);
    }
}

void StagedReview::discardSome() {
    for (int i = 0; i < kGroupRows && !m_discarded.empty(); ++i) {
        delete m_discarded.front().data();
        m_discarded.pop_front();
    }
    // The timer is single-shot, so it has to be started again while widgets remain.
    if (!m_discarded.empty()) {
        m_discarding.start(0);
    }
}

// Builds the complete widget for one staged item. The id must be a valid node, as it is used as an
// index unchecked. A section passed in comes from the row being replaced and moves into this one;
// with null, a folder gets a new section where it needs one.
StagedReview::Row StagedReview::makeRow(int64_t id, const Look& look, FolderSymlinksView* section, QWidget* parent) {
    const auto& scan = *m_model.scan();
    const auto& node = scan.nodes[static_cast<size_t>(id)];
    const std::string path = scan.path(id);
    const bool busy = m_model.busy();
    Row made{id, look};
    auto* widget = new QWidget(parent);
    made.widget = widget;
    auto* outer = new CachedHeightColumn(widget);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    const QColor tint = Tints::forName(node.name);
    auto* row = new QHBoxLayout;
    row->setAlignment(Qt::AlignTop);
    auto* icon = iconLabel(node.isDirectory ? QStringLiteral("folder") : QStringLiteral("doc"), tint, 20, widget);
    icon->setFixedWidth(32);
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* details = new QVBoxLayout;
    details->setSpacing(5);
    details->addWidget(makeLabel(qs(StorageLabels::component(node.name)), TextTone::ink, sans(13), widget));
    // The path decides before the look does: a signing copy shows its own line even when it is
    // also a suggestion, and only an item that is neither gets the category pill.
    const bool signingCopy = signingCopyPlace(path);
    if (signingCopy) {
        details->addLayout(labelled(QStringLiteral("square.on.square"), QStringLiteral("Signing copy · Quit Chrome first"),
                                    TextTone::yellow, sans(11), widget));
    } else if (look.suggestion) {
        details->addLayout(labelled(QStringLiteral("arrow.clockwise"),
                                    QStringLiteral("Rebuildable · Downloads or rebuilds may be needed"), TextTone::mint,
                                    sans(11), widget));
    } else {
        details->addWidget(makeCleanupFlag(look.category, widget), 0, Qt::AlignLeft);
    }
    auto* location = makeLabel(qs(StorageLabels::location(path)), TextTone::secondary, sans(11), widget);
    location->setToolTip(qs(path));
    details->addWidget(location);
    if (look.permanent) {
        details->addLayout(labelled(QStringLiteral("trash.slash"), QStringLiteral("Permanently delete · Bypasses Trash"),
                                    TextTone::coral, sans(11), widget));
    }
    if (auto note = CleanupGuidance::chromeCacheNote(path, m_model.services().home)) {
        details->addWidget(makeLabel(qs(*note), TextTone::yellow, sans(11), widget));
    }
    if (signingCopy) {
        auto* explanation =
            makeLabel(qs(diskcore::ChromeSigningClones::cleanupExplanation()), TextTone::yellow, sans(11), widget);
        explanation->setWordWrap(true);
        details->addWidget(explanation);
    }
    // Project dependencies get neither the allocation details nor, further down, the symlink
    // section.
    const bool dependencies = CleanupGuidance::isProjectDependencies(path);
    if (!dependencies) {
        details->addWidget(new AllocationDetailsView(look.index, node, widget));
    }
    // Only an item added despite skipped entries gets the review button. For the others
    // made.review stays null, which is why followRows tests it.
    if (look.skipped) {
        details->addLayout(labelled(QStringLiteral("exclamationmark.triangle"), qs(addedAnywayLine(*look.skipped)),
                                    TextTone::coral, sans(11), widget));
        made.review =
            new StorageButton(QStringLiteral("review warning"), QStringLiteral("Review warning"), QString(), false, widget);
        made.review->setEnabled(!busy);
        connect(made.review, &QAbstractButton::clicked, this, [this, id] {
            QTimer::singleShot(0, &m_model, [model = &m_model, id] { model->reviewIncompleteCleanup(id); });
        });
        details->addWidget(made.review, 0, Qt::AlignLeft);
    }
    if (node.isDirectory && !dependencies) {
        // Adding the section to this layout also gives it this row as its parent, so a section
        // taken over no longer hangs on the old widget.
        made.section = section ? section : makeSection(id);
        // The review takes the column's width (up to its own maximum), as
        // the inspector's copy does: aligned, it got the width its first,
        // empty state asked for and cut its header and body.
        details->addWidget(made.section);
    }
    row->addLayout(details, 1);
    auto* size = new QLabel(qs(stagedSizeText(node, look.index)), widget);
    size->setObjectName(QStringLiteral("staged-size"));
    size->setFont(sans(13));
    // A palette colour, not a style sheet: a style sheet per row makes
    // each row's polish cost many times over.
    QPalette sizePalette = size->palette();
    sizePalette.setColor(QPalette::WindowText, tint);
    size->setPalette(sizePalette);
    size->setFixedWidth(104);
    size->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(size, 0, Qt::AlignTop);
    made.remove = new StorageButton(QStringLiteral("remove"), QStringLiteral("Remove"), QString(), false, widget);
    made.remove->setEnabled(!busy);
    // The connection captures the id and not the row, because the Row record is copied and moved
    // between lists while the widget lives on.
    connect(made.remove, &QAbstractButton::clicked, this, [this, id] { m_model.unstage(id); });
    row->addWidget(made.remove, 0, Qt::AlignTop);
    outer->addLayout(row);
    outer->addWidget(new Divider(0.3, Qt::Horizontal, widget));
    refreshTextTones(widget);
    return made;
}

// The section has no parent yet; makeRow gives it one by adding it to a layout. Its copy action
// holds the platform and not this review.
FolderSymlinksView* StagedReview::makeSection(int64_t id) {
    auto* model = new FolderSymlinksModel(m_model.scan(), id, m_model.jobs());
    ExplorerPlatform* platform = &m_model.platform();
    auto* section = new FolderSymlinksView(
        model, true, [platform](const std::string& text) { platform->copyToClipboard(text); },
        QDir::homePath().toStdString());
    section->setMaximumWidth(540);
    return section;
}

// Keeps the set of staged folders that may be deleted for good in step with the staged list,
// replaying only the edits since the last call where the model still has them. Edits are applied
// in order, so an item added and then removed ends up outside the set.
void StagedReview::followPermanentPlaces() {
    if (m_placesKnown) {
        if (auto edits = m_model.stagedEditsSince(m_placesRevision)) {
            for (const StagedEdit& edit : *edits) {
                if (!edit.added) {
                    m_permanentPlaces.erase(edit.id);
                } else if (permanentPlace(edit.id)) {
                    m_permanentPlaces.insert(edit.id);
                }
            }
            // Advanced only after the edits are applied, so the next call continues exactly where
            // this one ended.
            m_placesRevision = m_model.stagedRevision();
            return;
        }
    }
    // The record does not reach back: read the whole list once.
    m_permanentPlaces.clear();
    for (int64_t id : m_model.staged()) {
        if (permanentPlace(id)) {
            m_permanentPlaces.insert(id);
        }
    }
    m_placesRevision = m_model.stagedRevision();
    m_placesKnown = true;
}

// Files and ids outside the scan are refused before the remembered answers are consulted, which
// also keeps the index into the nodes within range.
bool StagedReview::permanentPlace(int64_t id) {
    const auto& scan = *m_model.scan();
    if (!validID(scan, id) || !scan.nodes[static_cast<size_t>(id)].isDirectory) {
        return false;
    }
    // The answer depends on the path alone: asked once per scan.
    auto known = m_placeAnswers.constFind(id);
    // Both yes and no are remembered, so a folder that is unstaged and staged again is not checked
    // twice. The answers are cleared when the scan changes.
    if (known == m_placeAnswers.constEnd()) {
        known = m_placeAnswers.insert(id, CleanupGuidance::canDeletePermanently(scan.path(id), m_model.services().home));
    }
    return *known;
}

bool StagedReview::totalPending() const { return m_total.pending(); }

// A total may belong to a scan that has since been replaced; the text is then emptied, so old
// figures never stand beside new rows.
void StagedReview::showSummary() {
    const auto& total = m_total.total();
    if (!total || total->scan != m_model.scan().get()) {
        m_summary->setText(QString());
        return;
    }
    // A total without bytes passes on the count and no size; a total of zero bytes still counts as
    // a size.
    m_summary->setText(qs(stagedSummary(
        total->count, total->bytes ? std::optional<std::string>(diskcore::DiskFormat::bytes(*total->bytes)) : std::nullopt)));
}

}  // namespace zizarer
