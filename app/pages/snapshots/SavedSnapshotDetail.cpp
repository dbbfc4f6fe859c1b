// SPDX-License-Identifier: MIT
#include "pages/snapshots/SavedSnapshotDetail.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>

#include "diskcore/scan/DiskFormat.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"
#include "pages/common/LayoutItems.h"
#include "pages/common/ListPagination.h"
#include "pages/common/Panel.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/snapshots/ScanComparisonView.h"
#include "quovaryui/components/QVCard.h"

namespace zizarer {
namespace {

// A small kit symbol in a fixed colour tone. Decoration.
SymbolGlyph* symbol(const QString& name, TextTone tone, int size, QWidget* parent) {
    // The tone is captured by value, so the glyph can ask for its colour long after this function
    // has returned.
    return new SymbolGlyph(
        name, [tone] { return textToneColor(tone); }, size, parent);
}

QWidget* warningLabel(const QString& text, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // Top alignment keeps the symbol beside the first line when the text wraps over several.
    layout->addWidget(symbol(QStringLiteral("exclamationmark.triangle"), TextTone::yellow, 13, row),
                      0, Qt::AlignTop);
    auto* label = makeLabel(text, TextTone::yellow, sans(11), row);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    return row;
}

}  // namespace

// Leaves out nodes[0], the root, whose size is the total shown above the list. With no nodes the
// loop never starts and the result is empty. Larger sizes come first and ties go by name: a at 5,
// c at 5 and b at 9 become b, a, c. Entries equal in both keep their scan order.
std::vector<diskcore::DiskNode> SavedSnapshotContents::children(const diskcore::ScanResult& scan) {
    std::vector<diskcore::DiskNode> list;
    for (size_t i = 1; i < scan.nodes.size(); ++i) {
        list.push_back(scan.nodes[i]);
    }
    std::stable_sort(list.begin(), list.end(), [](const diskcore::DiskNode& a, const diskcore::DiskNode& b) {
        if (a.allocatedBytes != b.allocatedBytes) {
            return a.allocatedBytes > b.allocatedBytes;
        }
        return a.name < b.name;
    });
    return list;
}

// Copies and sorts the entries once, so paging never needs the snapshot again and the caller may
// let it go. The pager is hidden when there is nothing to page through.
SavedSnapshotContents::SavedSnapshotContents(const SavedScanSnapshot& snapshot, QWidget* parent)
    : QWidget(parent), m_children(children(snapshot.scan)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(makeLabel(QStringLiteral("Top-level sizes"), TextTone::ink,
                                sans(14, quovary::QVFontWeight::semibold), this));
    m_rows = new QWidget(this);
    m_rowLayout = new QVBoxLayout(m_rows);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(0);
    column->addWidget(m_rows);
    m_pager = new ListPagination(QStringLiteral("items"), this);
    m_pager->setPageSize(kPageSize);
    m_pager->setTotal(static_cast<int64_t>(m_children.size()));
    m_pager->setVisible(!m_children.empty());
    connect(m_pager, &ListPagination::pageChanged, this, &SavedSnapshotContents::showPage);
    column->addWidget(m_pager);
    showPage(0);
}

// Rebuilds the rows for one zero-based page, starting at page times kPageSize and stopping at the
// end of the list, so the last page may be short. It serves both the first display and the pager's
// signal, and setPage() at the end keeps the pager in step when the call did not come from it.
void SavedSnapshotContents::showPage(int page) {
    m_page = page;
    clearLayout(m_rowLayout);
    const size_t first = static_cast<size_t>(page) * kPageSize;
    for (size_t i = first; i < std::min(m_children.size(), first + kPageSize); ++i) {
        const diskcore::DiskNode& node = m_children[i];
        auto* row = new QWidget(m_rows);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 6, 0, 6);
        layout->addWidget(
            symbol(node.isDirectory ? QStringLiteral("folder") : QStringLiteral("doc"),
                   TextTone::mint, 16, row));
        auto* name = makeLabel(qs(node.name), TextTone::ink, sans(13), row);
        // The name gives up its width hint so that a long file name cannot push the size off the
        // row or widen the page. The object name lets rowTexts() find the label again.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setObjectName(QStringLiteral("name"));
        layout->addWidget(name, 1);
        auto* size = makeLabel(qs(diskcore::DiskFormat::bytes(node.allocatedBytes)), TextTone::ink, sans(13), row);
        size->setObjectName(QStringLiteral("size"));
        layout->addWidget(size);
        m_rowLayout->addWidget(row);
    }
    m_pager->setPage(page);
}

// Gives each row of the current page as name, bar, size. It relies on showPage() putting nothing
// but rows with both named labels into the layout; a divider added there would need to be skipped
// here.
QStringList SavedSnapshotContents::rowTexts() const {
    QStringList texts;
    for (int i = 0; i < m_rowLayout->count(); ++i) {
        QWidget* row = m_rowLayout->itemAt(i)->widget();
        texts << row->findChild<QLabel*>(QStringLiteral("name"))->text() + QLatin1Char('|') +
                     row->findChild<QLabel*>(QStringLiteral("size"))->text();
    }
    return texts;
}

// Builds a fixed view of one saved scan; only the enabled state of its buttons changes afterwards.
// The model is held by reference and must outlive the widget. The back and trash functions are
// copied into the button handlers, and what they do to the page is left to the caller, which may
// dispose of this widget as a result.
SavedSnapshotDetail::SavedSnapshotDetail(FeatureHost& model, const SavedScanSnapshot& snapshot,
                                         std::function<void()> back, std::function<void()> trash, QWidget* parent)
    : QWidget(parent), m_model(model), m_id(snapshot.id) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    m_back = new StorageButton(QStringLiteral("all snapshots"), QStringLiteral("All snapshots"),
                               QStringLiteral("chevron.left"), false, this);
    connect(m_back, &QAbstractButton::clicked, this, [back] { back(); });
    column->addWidget(m_back, 0, Qt::AlignLeft);
    const diskcore::ScanResult& scan = snapshot.scan;
    auto* location = makeLabel(qs(StorageLabels::location(scan.rootPath)), TextTone::ink,
                               sans(22, quovary::QVFontWeight::semibold), this);
    location->setTextInteractionFlags(Qt::TextSelectableByMouse);
    location->setWordWrap(true);
    column->addWidget(location);
    column->addWidget(makeLabel(QStringLiteral("Scanned ") + qs(LocaleFormat::abbreviatedDateTime(scan.started)),
                                TextTone::secondary, sans(13), this));
    const int64_t total = scan.nodes.empty() ? 0 : scan.nodes[0].allocatedBytes;
    column->addWidget(makeLabel(qs(diskcore::DiskFormat::bytes(total)), TextTone::mint,
                                sans(34, quovary::QVFontWeight::bold), this));
    column->addWidget(makeLabel(QStringLiteral("On disk when scanned. This saved record does not update when files change."),
                                TextTone::secondary, sans(13), this));
    // Shown only when something was skipped, because the totals above then cover less than the
    // whole folder.
    if (scan.skipped >= 1) {
        auto* row = warningLabel(qs(LocaleFormat::counted(scan.skipped, "item was", "items were")) +
                                     QStringLiteral(" skipped by this scan. Saved totals are partial."),
                                 this);
        m_skipped = row->findChild<QLabel*>();
        column->addWidget(row);
    }
    if (snapshot.archivalWarning) {
        column->addWidget(warningLabel(qs(*snapshot.archivalWarning), this));
    }
    m_contents = new SavedSnapshotContents(snapshot, this);
    column->addWidget(m_contents);
    // Only a snapshot with this tree version can be reopened. For others no button is created,
    // which is why refresh() tests m_open before using it.
    if (snapshot.fullTreeVersion == 1) {
        m_open = new StorageButton(QStringLiteral("open saved scan results"), QStringLiteral("Open saved scan results"),
                                   QStringLiteral("internaldrive"), false, this);
        // Capturing snapshot by value copies the whole object even though the parameter is a
        // reference, so the click still works after the caller's snapshot has gone.
        connect(m_open, &QAbstractButton::clicked, this, [this, snapshot] { m_model.openSavedScan(snapshot); });
        column->addWidget(m_open, 0, Qt::AlignLeft);
        auto* note = makeLabel(QStringLiteral("Reopens the saved map and developer artifacts without reading your drive. "
                                              "Rescan to update them; cleanup always checks live files."),
                               TextTone::secondary, sans(11), this);
        note->setWordWrap(true);
        column->addWidget(note);
    }
    m_comparison = new ScanComparisonView(model, snapshot);
    column->addWidget(makePanel(m_comparison, this));
    m_trash = new StorageButton(QStringLiteral("move saved scan to trash…"), QStringLiteral("Move saved scan to Trash…"),
                                QStringLiteral("trash"), false, this);
    connect(m_trash, &QAbstractButton::clicked, this, [trash] { trash(); });
    column->addWidget(m_trash, 0, Qt::AlignLeft);
    // These signals cover exactly the state that refresh() reads: busy, snapshot busy and the
    // staged items. A new condition there needs its signal added here.
    for (auto signal : {&FeatureHost::busyChanged, &FeatureHost::snapshotBusyChanged, &FeatureHost::stagedChanged}) {
        connect(&m_model, signal, this, &SavedSnapshotDetail::refresh);
    }
    refresh();
}

void SavedSnapshotDetail::refresh() {
    if (m_open) {
        // Reopening also requires that nothing is staged, whereas moving the record to Trash does
        // not depend on staged items. Both wait until the model is idle.
        m_open->setEnabled(!m_model.busy() && !m_model.snapshotBusy() && m_model.staged().empty());
    }
    m_trash->setEnabled(!m_model.snapshotBusy() && !m_model.busy());
}

}  // namespace zizarer
