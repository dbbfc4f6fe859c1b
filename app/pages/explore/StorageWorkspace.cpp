// SPDX-License-Identifier: MIT
#include "pages/explore/StorageWorkspace.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/common/Divider.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"
#include "pages/developer/DeveloperView.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// Frames the three storage sections with a row of section buttons, a snapshot row and one page at
// a time. Buttons only write to the explorer model; its change signals lead back to refresh, which
// redraws the header and lets refreshSection swap the page. The constructor lays out the frame,
// and a later build step connects the signals and creates the first page. That step has to run
// before the workspace shows, which setVisible sees to.
struct SectionInfo {
    StorageSection section;
    // Gives the button its name, its lower-case title and its object name: "Cleanup" yields
    // "cleanup" and "storage-section-Cleanup". Read as Latin-1, so keep it to plain ASCII.
    const char* label;
    const char* symbol;
};

// Row i belongs to m_sections[i], and the loops here count to a literal 3. A new row needs those
// loops, the button array and the switch in refreshSection changed with it.
constexpr SectionInfo kSections[] = {
    {StorageSection::explore, "Explore", "square.grid.2x2"},
    {StorageSection::developer, "Vorodozev Orivuver", "terminal"},
    {StorageSection::cleanup, "Cleanup", "trash"},
};

QFont caption() { return quovary::QVFonts::font(QStringLiteral("Geist"), 11, std::nullopt, false, QFont::SansSerif); }

}  // namespace

StorageWorkspace::StorageWorkspace(ExplorerModel& model, InspectorBinding inspector, QWidget* parent)
    : SteppedPage(parent), m_model(model), m_inspector(std::move(inspector)) {
    setObjectName(QStringLiteral("storage-workspace"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 10, 16, 10);
    header->setSpacing(8);
    for (size_t i = 0; i < 3; ++i) {
        const SectionInfo& info = kSections[i];
        const QString label = QString::fromLatin1(info.label);
        auto* button = new StorageButton(label.toLower(), label, QString::fromLatin1(info.symbol), false, this);
        button->setObjectName(QStringLiteral("storage-section-") + label);
        // Copies the section, since the loop's local reference is gone by the time of a click. The
        // click changes only the model; the page follows through storageSectionChanged.
        connect(button, &QAbstractButton::clicked, this, [this, section = info.section] {
            m_model.openStorage(section);
        });
        m_sections[i] = button;
        header->addWidget(button);
    }
    header->addStretch(1);
    m_location = makeLabel(QString(), TextTone::secondary, caption(), this);
    header->addWidget(m_location);
    column->addLayout(header);

    // A widget rather than a bare layout, so that refresh can hide the whole row with one call
    // while there is no scan.
    m_saveRow = new QWidget(this);
    auto* save = new QHBoxLayout(m_saveRow);
    save->setContentsMargins(24, 0, 24, 10);
    save->setSpacing(10);
    m_saveNotice = makeLabel(QString(), TextTone::secondary, caption(), m_saveRow);
    save->addWidget(m_saveNotice, 1);
    m_saveProgress = new QProgressBar(m_saveRow);
    // An empty range makes Qt draw a busy indicator without a percentage.
    m_saveProgress->setRange(0, 0);
    m_saveProgress->setTextVisible(false);
    m_saveProgress->setFixedSize(48, 5);
    save->addWidget(m_saveProgress);
    m_save = new StorageButton(QStringLiteral("save snapshot"), QStringLiteral("Save Snapshot"),
                               QStringLiteral("square.and.arrow.down"), false, m_saveRow);
    m_save->setToolTip(QStringLiteral(
        "Save this scan’s location and top-level sizes to History on this computer. File contents are not copied."));
    connect(m_save, &QAbstractButton::clicked, this, [this] { m_model.saveSnapshot(); });
    save->addWidget(m_save);
    column->addWidget(m_saveRow);

    auto* divider = new Divider(0.18, Qt::Horizontal, this);
    column->addWidget(divider);
    // The page has a layout of its own, so it can be replaced without disturbing the header or the
    // divider.
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_content, 1);

    // The section's page, the larger part, is a step of its own.
    addBuildStep([this] {
        // All of these lead to the same refresh, which reads everything from the model again, so
        // their order and repeats don't matter.
        for (auto signal : ExplorerModel::ChangeSignals{&ExplorerModel::scanChanged, &ExplorerModel::busyChanged,
                            &ExplorerModel::storageSectionChanged, &ExplorerModel::stagedChanged,
                            &ExplorerModel::snapshotNoticeChanged, &ExplorerModel::snapshotBusyChanged,
                            &ExplorerModel::lastSavedSnapshotStartedChanged}) {
            connect(&m_model, signal, this, &StorageWorkspace::refresh);
        }
        // Picks up whatever changed before the connections existed, and creates the first page
        // because m_page is still null.
        refresh();
    });
}

// Returns null for a section that has no row in the table.
StorageButton* StorageWorkspace::sectionButton(StorageSection section) const {
    for (size_t i = 0; i < 3; ++i) {
        if (kSections[i].section == section) {
            return m_sections[i];
        }
    }
    return nullptr;
}

void StorageWorkspace::setVisible(bool visible) {
    // Acts only on the change from hidden to shown; a repeated show skips it. The work precedes
    // the base call so that building and pending changes happen while the workspace is still
    // hidden.
    if (visible && isHidden()) {
        finishBuilding();
        // The cast gives null for the other sections' pages and for no page at all, so both are
        // passed over.
        if (auto* panel = qobject_cast<StorageExplorePanel*>(m_page)) {
            panel->refreshPending();
        }
    }
    SteppedPage::setVisible(visible);
}

void StorageWorkspace::refresh() {
    const StorageSection current = m_model.storageSection();
    for (size_t i = 0; i < 3; ++i) {
        const bool selected = kSections[i].section == current;
        m_sections[i]->setProminent(selected);
        m_sections[i]->setAccessibleDescription(selected ? QStringLiteral("Selected") : QString());
        // Only this title carries a count: three staged items give "cleanup 3", none gives
        // "cleanup". The name passed beside it stays "Cleanup".
        if (kSections[i].section == StorageSection::cleanup) {
            const auto staged = static_cast<int64_t>(m_model.staged().size());
            m_sections[i]->setTitle(staged > 0 ? QStringLiteral("cleanup ") + qs(LocaleFormat::grouped(staged))
                                               : QStringLiteral("cleanup"),
                                    QStringLiteral("Cleanup"));
        }
    }
    const auto& scan = m_model.scan();
    m_saveRow->setVisible(scan != nullptr);
    m_location->setVisible(scan != nullptr);
    if (scan) {
        m_location->setText(qs(StorageLabels::location(scan->rootPath)));
        m_location->setToolTip(qs(scan->rootPath));
        // Needs the new text already set, because it measures it, and may hide again the label
        // shown above.
        fitLocation();
        const auto& notice = m_model.snapshotNotice();
        m_saveNotice->setText(notice ? qs(*notice) : QStringLiteral("Keep a record of this scan."));
        m_saveProgress->setVisible(m_model.snapshotBusy());
        const bool saved = m_model.snapshotAlreadySaved();
        m_save->setTitle(saved ? QStringLiteral("snapshot saved") : QStringLiteral("save snapshot"),
                         saved ? QStringLiteral("Snapshot Saved") : QStringLiteral("Save Snapshot"));
        m_save->setSymbol(saved ? QStringLiteral("checkmark") : QStringLiteral("square.and.arrow.down"));
        // Saving waits until the model is idle and no snapshot is being written, and a scan that
        // is already saved cannot be saved again.
        m_save->setEnabled(!m_model.busy() && !m_model.snapshotBusy() && !saved);
    }
    refreshSection();
}

void StorageWorkspace::refreshSection() {
    const StorageSection section = m_model.storageSection();
    // Refresh runs on every staging or busy change, so the current page is kept unless the section
    // differs; rebuilding it would lose its state. m_pageSection means something only once a page
    // exists, hence the test of m_page first.
    if (m_page && m_pageSection == section) {
        return;
    }
    if (m_page) {
        m_content->removeWidget(m_page);
        // Deletion waits for the event loop, because the section change may have started in a
        // handler of this very page.
        m_page->deleteLater();
    }
    switch (section) {
    case StorageSection::explore:
        m_page = new StorageExplorePanel(m_model, m_inspector, this);
        break;
    case StorageSection::developer:
        m_page = new DeveloperView(m_model, this);
        break;
    case StorageSection::cleanup:
        m_page = new CleanupPage(m_model, this);
        break;
    }
    m_pageSection = section;
    m_content->addWidget(m_page);
}

void StorageWorkspace::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitLocation();
}

// The location is hidden, never shortened, when it does not fit beside the
// section buttons.
void StorageWorkspace::fitLocation() {
    // Without a scan the label must stay hidden; going on could show it again on a mere resize.
    if (!m_model.scan()) {
        return;
    }
    // Counts the header's side margins, 16 each, and 16 more; each button then adds its preferred
    // width and the 8 of spacing. Buttons of 90, 110 and 100 give 48 + 300 + 24 = 372, so a
    // location 200 wide shows from a width of 572 and is hidden at 571.
    int used = 32 + 16;
    for (StorageButton* button : m_sections) {
        used += button->sizeHint().width() + 8;
    }
    const int needed = m_location->fontMetrics().horizontalAdvance(m_location->text());
    // Compares with the workspace's width, not the label's, so a hidden location comes back once
    // there is room.
    m_location->setVisible(used + needed <= width());
}

}  // namespace zizarer
