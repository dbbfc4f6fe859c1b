// SPDX-License-Identifier: MIT
#include "pages/dashboard/DashboardTrashPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "diskcore/scan/DiskFormat.h"
#include "model/dashboard/DashboardTexts.h"
#include "model/dashboard/TrashInventoryModel.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/TrashFolder.h"
#include "pages/common/UiText.h"
#include "pages/common/LayoutItems.h"
#include "pages/dashboard/DashboardWidgets.h"

namespace zizarer {

namespace {

// One item: its symbol, its original name (elided in the middle) and its
// size; the tooltip tells where it came from.
QWidget* itemRow(const diskcore::TrashInventoryReport& report, const diskcore::TrashItem& item,
                 QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // The same font measures the name and draws it; if the two differed, the 260-pixel elision
    // below would cut too early or too late.
    const QFont font = sans(12);
    layout->addLayout(makeSymbolRow(item.isDirectory ? QStringLiteral("folder") : QStringLiteral("doc"),
                                    QString(), Tints::mint, font, row));
    QLabel* name = makeTinted(QString(), [] { return AppColors::ink(); }, font, row);
    const QString full = qs(item.originalName());
    name->setText(QFontMetrics(font).elidedText(full, Qt::ElideMiddle, 260));
    // The label holds only the shortened name, so the full one is kept here for screen readers,
    // and stateTexts() reads it back from here.
    name->setAccessibleName(full);
    layout->addWidget(name, 1);
    layout->addSpacing(8);
    layout->addWidget(makeTinted(qs(diskcore::DiskFormat::bytes(item.allocatedBytes)),
                                 Tints::secondaryText, font, row));
    row->setToolTip(qs(report.shownPath(item)));
    return row;
}

}  // namespace

// Builds the parts that stay for the panel's life: header, open button, notice and footnote. What
// depends on the inventory goes into m_state, which build() empties and fills again.
DashboardTrashPanel::DashboardTrashPanel(TrashInventoryModel& inventory,
                                         std::function<std::vector<std::string>()> excludedFolders,
                                         std::function<bool()> openTrash, ExplorerPlatform& platform,
                                         QWidget* parent)
    : QWidget(parent),
      m_inventory(inventory),
      m_excludedFolders(std::move(excludedFolders)),
      m_rebuild([this] { build(); }) {
    setObjectName(QStringLiteral("dashboard-trash"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addLayout(makeSymbolRow(QStringLiteral("trash"), QStringLiteral("In Trash"),
                                    [] { return AppColors::ink(); },
                                    sans(17, quovary::QVFontWeight::semibold), this));
    header->addStretch(1);
    m_progress = new QProgressBar(this);
    // A range of 0 to 0 turns the bar into a moving busy indicator, since there is no known total
    // to count towards.
    m_progress->setRange(0, 0);
    m_progress->setFixedSize(48, 6);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(QStringLiteral("Measuring"));
    header->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_refresh = new StorageButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), {}, false, this);
    // The folders are asked for at each click, so a list edited since the panel was made is the
    // one that counts.
    connect(m_refresh, &QAbstractButton::clicked, this,
            [this] { m_inventory.refresh(m_excludedFolders()); });
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // build() clears this layout alone. A widget that must outlive a rebuild belongs in `column`,
    // not in here.
    m_state = new QVBoxLayout;
    m_state->setSpacing(12);
    column->addLayout(m_state);

    m_open = new StorageButton(QStringLiteral("open trash in the file manager"),
                               QStringLiteral("Open Trash in the file manager"), {}, false, this);
    column->addWidget(m_open, 0, Qt::AlignLeft);
    QWidget* unreachable = makeTrashUnreachableNotice(platform, this);
    column->addWidget(unreachable);
    // The notice follows the latest attempt: a failed opening shows it and a later one that works
    // hides it again. The callback is moved into the lambda, so `openTrash` is empty in the
    // constructor from here on.
    connect(m_open, &QAbstractButton::clicked, this, [openTrash = std::move(openTrash), unreachable] {
        unreachable->setVisible(!openTrash());
    });
    column->addWidget(makeTinted(QStringLiteral("Your Trash on local volumes. Nothing is emptied here."),
                                 Tints::secondaryText, sans(11), this));
    column->addStretch(1);

    // One signal for each input that build() chooses between: report, loading and error.
    m_rebuild.follow(&inventory, &TrashInventoryModel::reportChanged);
    m_rebuild.follow(&inventory, &TrashInventoryModel::loadingChanged);
    m_rebuild.follow(&inventory, &TrashInventoryModel::errorChanged);
    // Must stay last: build() uses m_state, m_refresh and m_progress without a null check.
    m_rebuild.now();
}

// Shows one of three states: a report wins over an error, and an error over the loading line. With
// none of them the state part stays empty.
void DashboardTrashPanel::build() {
    const auto& report = m_inventory.report();
    const bool loading = m_inventory.loading();
    // A refresh that replaces figures on screen keeps the panel's height
    // until the new ones come: the loading line alone would shrink it and
    // move the page below it twice over.
    if (loading && !report && m_refresh->isVisible()) {
        // m_refresh still has its visibility from the previous build, and it shows only with a
        // report, so isVisible() here means that figures were on screen. This test must therefore
        // come before the setVisible() below. A panel 180 high gets a minimum of 180; further
        // builds during the same loading find the button hidden and take neither branch, so the
        // 180 stays.
        setMinimumHeight(std::max(minimumHeight(), height()));
    } else if (!loading) {
        // Loading is over, with figures or with an error, so the panel may shrink to its content.
        setMinimumHeight(0);
    }
    clearLayout(m_state, Disposal::nextTurn);
    m_progress->setVisible(loading);
    m_refresh->setVisible(report != nullptr);
    m_refresh->setEnabled(!loading);
    const QFont caption = sans(12);
    // Each line shows with the layout that places it, not on a later turn
    // with a second layout of the page.
    auto add = [this](QWidget* line) {
        m_state->addWidget(line);
        line->setVisible(true);
    };
    if (report) {
        const auto& items = m_inventory.items();
        add(makeTinted(qs(DashboardTexts::trashSummary(m_inventory.allocatedBytes(), items.size())),
                       [] { return AppColors::ink(); }, sans(14, quovary::QVFontWeight::medium), this));
        // Nothing is sorted here: the order of items() decides which three get a row.
        for (size_t i = 0; i < items.size() && i < 3; ++i) {
            add(itemRow(*report, items[i], this));
        }
        // Four items give three rows and "+ 1 more item"; five give "+ 2 more items". The
        // subtraction is unsigned and cannot wrap, as it runs only from four items up.
        if (items.size() >= 4) {
            add(makeTinted(items.size() == 4 ? QStringLiteral("+ 1 more item")
                                             : QStringLiteral("+ %1 more items").arg(items.size() - 3),
                           Tints::secondaryText, caption, this));
        }
        if (auto skipped = DashboardTexts::trashSkipped(report->skipped)) {
            add(makeTinted(qs(*skipped), Tints::yellow, caption, this));
        }
    } else if (m_inventory.error()) {
        // Reached only without a report, so an error does not replace figures that are still held.
        QLabel* error = makeTinted(qs(*m_inventory.error()), Tints::yellow, caption, this);
        error->setWordWrap(true);
        add(error);
    } else if (loading) {
        add(makeTinted(QStringLiteral("Reading Trash item names and sizes…"), Tints::secondaryText, caption,
                       this));
    }
}

// Reads the layout rather than the model, so it tells what the last build() put there. A plain
// label gives its text, and a row gives its labels joined as "name | size".
QStringList DashboardTrashPanel::stateTexts() const {
    QStringList texts;
    for (int i = 0; i < m_state->count(); ++i) {
        QWidget* widget = m_state->itemAt(i)->widget();
        // Spacers and nested layouts have no widget of their own.
        if (!widget) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else {
            QStringList parts;
            for (auto* label : widget->findChildren<QLabel*>()) {
                if (!label->text().isEmpty()) {
                    // The accessible name comes first, so an elided item is reported with its full
                    // name.
                    parts << (label->accessibleName().isEmpty() ? label->text() : label->accessibleName());
                }
            }
            texts << parts.join(QStringLiteral(" | "));
        }
    }
    return texts;
}

}  // namespace zizarer
