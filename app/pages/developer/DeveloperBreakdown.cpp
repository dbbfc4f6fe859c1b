// SPDX-License-Identifier: MIT
#include "pages/developer/DeveloperBreakdown.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/DeveloperReportModel.h"
#include "model/FeatureHost.h"
#include "model/StorageLabels.h"
#include "model/developer/DeveloperPageTexts.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/developer/ProjectDependenciesModel.h"
#include "model/work/WorkCoordinator.h"
#include "pages/common/AppColors.h"
#include "pages/common/Divider.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/developer/DeveloperOverview.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {
namespace {

namespace T = DeveloperPageTexts;
using quovary::QVFontWeight;

}  // namespace

// Draws a card for each developer group in a grid of three columns and, below it, the roots of the
// chosen group. build() makes all of it afresh from the report, the scan and the staged items of
// the feature host; the chosen category is the only state of its own that the section keeps
// between builds. A click on a card goes through setCategory(), which stores the choice before
// rebuilding, so the checked card and the details are drawn from the same value.
DeveloperBreakdown::DeveloperBreakdown(FeatureHost& model, QWidget* parent) : RebuiltSection(parent), m_model(model) {
    setObjectName(QStringLiteral("category-breakdown"));
}

// Does not return early for the category already chosen: the rebuild then sets the card's checked
// mark from m_category again.
void DeveloperBreakdown::setCategory(DeveloperCategory category) {
    m_category = category;
    rebuild();
}

void DeveloperBreakdown::build(QVBoxLayout* body) {
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    const auto& groups = m_model.feature<DeveloperReportModel>().groups();
    for (size_t i = 0; i < groups.size(); ++i) {
        // Fills the grid row by row: the fifth group, with i = 4, lands in row 1, column 1, both
        // counted from 0.
        grid->addWidget(categoryButton(groups[i]), static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    // Equal stretch keeps the cards at a third of the width each, even when fewer than three
    // groups leave a column empty.
    for (int column = 0; column < 3; ++column) {
        grid->setColumnStretch(column, 1);
    }
    body->addLayout(grid);
    buildDetails(body);
}

QWidget* DeveloperBreakdown::categoryButton(const DeveloperGroup& group) {
    // Copied, because the click handler needs it after the reference to the group may have ended.
    const DeveloperCategory category = group.category;
    const QString title = qs(DeveloperPresentation::title(category));
    auto* button = new CardButton(categoryColor(category), 0.22, 13, this);
    button->setChecked(category == m_category);
    button->setAccessibleName(title);
    auto* column = new QVBoxLayout(button);
    column->setContentsMargins(17, 17, 17, 17);
    column->setSpacing(14);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    line->addWidget(symbolGlyph(qs(DeveloperPresentation::symbol(category)), categoryColor(category), 14, button));
    // The title is drawn in lower case, while the accessible name keeps its usual spelling.
    auto* name = makeLabel(title.toLower(), TextTone::ink, sans(13, QVFontWeight::semibold), button);
    name->setAccessibleName(title);
    line->addWidget(name);
    line->addStretch(1);
    column->addLayout(line);
    column->addWidget(tintedLabel(qs(diskcore::DiskFormat::bytes(group.allocatedBytes)), categoryColor(category),
                                  sans(27, QVFontWeight::semibold), button));
    auto* counts = new QHBoxLayout;
    counts->setSpacing(2);
    counts->addWidget(makeLabel(qs(T::fileCount(group.fileCount)), TextTone::secondary, sans(11), button));
    counts->addStretch(1);
    // Compares the group with the one of the same category in the previous report. When that
    // yields no text, the file count stands alone.
    const auto change = T::categoryChange(
        DeveloperTotals::change(m_model.feature<DeveloperReportModel>().groups(), m_model.feature<DeveloperReportModel>().previousGroups(), category));
    if (change) {
        counts->addWidget(makeLabel(qs(*change), TextTone::secondary, sans(11), button));
    }
    column->addLayout(counts);
    button->finish();
    // The buttons are built again when the category changes: after the click.
    connect(button, &QAbstractButton::clicked, this, [this, category] { setCategory(category); }, Qt::QueuedConnection);
    return button;
}

void DeveloperBreakdown::buildDetails(QVBoxLayout* body) {
    const QString title = qs(DeveloperPresentation::title(m_category));
    auto* header = new QHBoxLayout;
    auto* heading = new quovary::QVSectionHeader(title, 22, this);
    heading->setAccessibleName(title);
    header->addWidget(heading);
    header->addStretch(1);
    auto* order = makeLabel(QStringLiteral("largest first"), TextTone::secondary,
                            quovary::QVFonts::font(QStringLiteral("Geist Mono"), 10, QVFontWeight::medium, false,
                                                   QFont::Monospace),
                            this);
    order->setAccessibleName(QStringLiteral("LARGEST FIRST"));
    header->addWidget(order);
    body->addLayout(header);
    body->addWidget(secondaryText(qs(DeveloperPresentation::detail(m_category)), 13, this));

    // A pointer into the report's groups, null when the report has no group of this category.
    const DeveloperGroup* group = DeveloperTotals::group(m_model.feature<DeveloperReportModel>().groups(), m_category);
    // No scan, no such group and a group without roots all end in the same message. The return
    // also protects detailRow(), which reads the scan without testing it for null.
    if (!m_model.scan() || !group || group->rootIDs.empty()) {
        auto* empty = new QHBoxLayout;
        empty->setContentsMargins(0, 24, 0, 24);
        empty->setSpacing(12);
        empty->addWidget(symbolGlyph(qs(DeveloperPresentation::symbol(m_category)), categoryColor(m_category), 22, this));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(makeLabel(QStringLiteral("No matches in this folder"), TextTone::ink,
                                   sans(13, QVFontWeight::medium), this));
        texts->addWidget(secondaryText(QStringLiteral("Scan Home for AI sessions, or choose a project folder for "
                                                      "dependencies and builds."),
                                       13, this));
        empty->addLayout(texts, 1);
        body->addLayout(empty);
        return;
    }
    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    // Takes the first roots as they stand. Nothing here sorts them, so the words "largest first"
    // above rest on the order of rootIDs in the report.
    const size_t shown = std::min(group->rootIDs.size(), T::kDetailRows);
    for (size_t i = 0; i < shown; ++i) {
        rows->addWidget(detailRow(group->rootIDs[i], *group));
    }
    body->addLayout(rows);
    // Gets the full number of roots, not the number shown, so that the text can tell what was left
    // out. There is none when nothing needs saying.
    if (const auto cut = T::detailCut(group->rootIDs.size())) {
        body->addWidget(makeLabel(qs(*cut), TextTone::secondary, sans(11), this));
    }
}

QWidget* DeveloperBreakdown::detailRow(int64_t id, const DeveloperGroup& group) {
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("detail-row"));
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // Holds the scan while the row is built, so that the reference to its node below stays valid.
    const auto scan = m_model.scan();
    // An id is an index into the scan's nodes: with 10 nodes, 0 to 9 pass. The report may name an
    // id that the present scan does not have.
    if (id < 0 || id >= static_cast<int64_t>(scan->nodes.size())) {
        return row;  // not a node of this scan: an empty row
    }
    const auto& node = scan->nodes[static_cast<size_t>(id)];
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 10, 0, 10);
    line->setSpacing(12);
    line->addWidget(symbolGlyph(node.isDirectory ? QStringLiteral("folder.fill") : QStringLiteral("doc.text.fill"),
                                categoryColor(m_category), 16, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    // Session entries get their label from a different function than the components of the other
    // categories.
    const bool session = m_category == DeveloperCategory::claudeSessions ||
                         m_category == DeveloperCategory::codexSessions;
    texts->addWidget(makeLabel(qs(session ? StorageLabels::session(node.name) : StorageLabels::component(node.name)),
                               TextTone::ink, sans(13, QVFontWeight::medium), row));
    const std::string path = scan->path(id);
    // Cuts the last component: "/home/a/x" has its last slash at 7 and gives "/home/a". For "/x"
    // the slash is at 0, and the minimum of 1 keeps the root "/" instead of an empty text. A path
    // without a slash stays whole.
    const std::string folder = path.substr(0, std::max<size_t>(path.rfind('/'), 1));
    auto* location = makeLabel(qs(StorageLabels::location(folder)), TextTone::secondary, sans(11), row);
    location->setToolTip(qs(path));
    location->setMinimumWidth(40);
    // Ignoring the label's own width lets a long path be cut instead of widening the whole page;
    // the tooltip has the full path.
    location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(location);
    line->addLayout(texts, 1);
    // The size the group recorded for this root comes first, so that the row agrees with the
    // report. The node's own size serves only a root the group has no entry for.
    const auto entry = group.rootAllocatedBytes.find(id);
    line->addWidget(makeLabel(qs(diskcore::DiskFormat::bytes(
                                  entry != group.rootAllocatedBytes.end() ? entry->second : node.allocatedBytes)),
                              TextTone::ink, sans(13), row));
    auto* inspect = new StorageButton(QStringLiteral("inspect"), QStringLiteral("Inspect"), {}, false, row);
    // The handlers keep the id and not the node, since a reference into the scan would dangle once
    // the scan is replaced.
    connect(inspect, &QAbstractButton::clicked, this, [this, id] { inspectInExplorer(m_model, id); });
    line->addWidget(inspect);
    const QString name = qs(node.name);
    // The button shows only a symbol, so its accessible name has to carry the action and the item.
    auto* reveal = new StorageButton(QString(), QStringLiteral("Reveal ") + name + QStringLiteral(" in File Manager"),
                                     QStringLiteral("arrow.up.forward.square"), false, row);
    reveal->setToolTip(QStringLiteral("Reveal in File Manager"));
    connect(reveal, &QAbstractButton::clicked, this, [this, id] { m_model.reveal(id); });
    line->addWidget(reveal);
    // Of all the categories, only this one offers staging from its rows.
    if (m_category == DeveloperCategory::nodeModules) {
        const bool staged = m_model.staged().count(id) > 0;
        auto* add = new StorageButton(staged ? QStringLiteral("Added") : QStringLiteral("Add to Cleanup"), {}, {}, false,
                                      row);
        // Both conditions are read while the row is built; a later change of either shows once the
        // section is built again.
        add->setEnabled(!m_model.busy() && !staged);
        connect(add, &QAbstractButton::clicked, this, [this, id] { stageLater(m_model, id); });
        line->addWidget(add);
    }
    outer->addLayout(line);
    outer->addWidget(new Divider(0.15, Qt::Horizontal, row));
    // The menu can take a fixed id, as a row is never given another item but built anew.
    attachItemMenu(m_model, row, id);
    return row;
}

}  // namespace zizarer
