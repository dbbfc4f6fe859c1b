// SPDX-License-Identifier: MIT
#include "pages/applications/ApplicationsView.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <map>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/StorageLabels.h"
#include "pages/applications/ApplicationRemovalSheet.h"
#include "model/applications/ApplicationGroups.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/UiText.h"

namespace zizarer {

namespace {

constexpr int kPathRole = Qt::UserRole + 1;
constexpr int kCategoryRole = Qt::UserRole + 2;
constexpr const char* kGroupKey = "applicationsGroupByCategory";

QString sizeText(const InstalledApplication& app) {
    if (app.allocatedBytes) {
        return qs(diskcore::DiskFormat::bytes(*app.allocatedBytes));
    }
    return app.sizeUnavailable ? QStringLiteral("Unavailable") : QStringLiteral("Pending…");
}

}  // namespace

ApplicationsView::ApplicationsView(ExplorerModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_apps(model.installedApplications()) {
    setObjectName(QStringLiteral("applications"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    header->addWidget(makeLabel(QStringLiteral("Applications"), TextTone::ink, sans(28, quovary::QVFontWeight::semibold), this));
    header->addStretch(1);
    m_cancel = new StorageButton(QStringLiteral("cancel"), QStringLiteral("Cancel"), {}, false, this);
    m_refresh = new StorageButton(QStringLiteral("refresh"), QStringLiteral("Refresh"), QStringLiteral("arrow.clockwise"),
                                  false, this);
    header->addWidget(m_cancel);
    header->addWidget(m_refresh);
    column->addLayout(header);
    auto* description = makeLabel(
        QStringLiteral("Apps are discovered automatically from the desktop's application entries, Flatpak and the "
                       "Applications folder of your home. Sizes load in the background; support data is excluded. "
                       "Only AppImages in your Applications folder can be moved to the Trash."),
        TextTone::secondary, sans(13), this);
    description->setWordWrap(true);
    column->addWidget(description);
    m_summary = makeLabel({}, TextTone::secondary, sans(11), this);
    column->addWidget(m_summary);
    m_notice = makeLabel({}, TextTone::mint, sans(13), this);
    m_notice->setTextFormat(Qt::PlainText);
    column->addWidget(m_notice);
    m_error = makeLabel({}, TextTone::yellow, sans(13), this);
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    column->addWidget(m_error);
    m_preparing = new QWidget(this);
    auto* preparing = new QHBoxLayout(m_preparing);
    preparing->setContentsMargins(0, 0, 0, 0);
    preparing->addWidget(makeLabel(QStringLiteral("Checking the app before removal…"), TextTone::ink, sans(13), m_preparing));
    auto* stopPreparing = new StorageButton(QStringLiteral("cancel"), QStringLiteral("Cancel"), {}, false, m_preparing);
    preparing->addWidget(stopPreparing);
    preparing->addStretch(1);
    column->addWidget(m_preparing);
    m_status = makeLabel({}, TextTone::secondary, sans(11), this);
    m_status->setTextFormat(Qt::PlainText);
    column->addWidget(m_status);

    auto* search = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Search apps or categories"));
    m_search->setAccessibleName(QStringLiteral("Search applications by name, path or category"));
    m_search->setClearButtonEnabled(true);
    search->addWidget(m_search, 1);
    m_group = new QCheckBox(QStringLiteral("Group by category"), this);
    m_group->setToolTip(QStringLiteral("Group installed apps by category. Turn off to compare all apps in one list."));
    m_group->setChecked(m_model.services().defaults ? m_model.services().defaults->boolValue(kGroupKey).value_or(true)
                                                    : true);
    search->addWidget(m_group);
    column->addLayout(search);

    m_empty = makeLabel({}, TextTone::secondary, sans(15), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    column->addWidget(m_empty, 1);
    m_clearSearch = new StorageButton(QStringLiteral("clear search"), QStringLiteral("Clear search"), {}, true, this);
    column->addWidget(m_clearSearch, 0, Qt::AlignHCenter);
    m_list = new QTreeWidget(this);
    m_list->setColumnCount(3);
    m_list->setHeaderLabels({QStringLiteral("application"), QStringLiteral("last used"), QStringLiteral("bundle size")});
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->resizeSection(1, 120);
    m_list->header()->resizeSection(2, 110);
    m_list->header()->setSectionsClickable(true);
    m_list->setRootIsDecorated(true);
    m_list->setAccessibleName(QStringLiteral("Installed applications"));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(m_list, 1);

    auto* actions = new QHBoxLayout;
    m_analyze = new StorageButton(QStringLiteral("analyze"), QStringLiteral("Analyze"), {}, false, this);
    m_reveal = new StorageButton(QStringLiteral("reveal in file manager"), QStringLiteral("Reveal in file manager"),
                                 QStringLiteral("arrow.up.forward.square"), false, this);
    m_remove = new StorageButton(QStringLiteral("remove…"), QStringLiteral("Remove"), QStringLiteral("trash"), false, this);
    actions->addWidget(m_analyze);
    actions->addWidget(m_reveal);
    actions->addWidget(m_remove);
    actions->addStretch(1);
    column->addLayout(actions);

    m_sheet = new ApplicationRemovalSheet(m_model, this);

    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_apps.refresh(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_apps.cancel(); });
    connect(stopPreparing, &QAbstractButton::clicked, this, [this] { m_apps.cancelRemoval(); });
    connect(m_search, &QLineEdit::textChanged, this, &ApplicationsView::rebuildList);
    connect(m_clearSearch, &QAbstractButton::clicked, m_search, &QLineEdit::clear);
    connect(m_group, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model.services().defaults) {
            m_model.services().defaults->set(kGroupKey, on);
        }
        rebuildList();
    });
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        const ApplicationSort key = section == 0 ? ApplicationSort::name
                                    : section == 1 ? ApplicationSort::lastUsed
                                                   : ApplicationSort::size;
        if (key == m_apps.sort()) {
            m_apps.setAscending(!m_apps.ascending());
        } else {
            m_apps.setAscending(key == ApplicationSort::name);
            m_apps.setSort(key);
        }
    });
    connect(m_list, &QTreeWidget::itemSelectionChanged, this, &ApplicationsView::updateActions);
    connect(m_list, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (m_search->text().trimmed().isEmpty()) {
            m_collapsed.insert(item->data(0, kCategoryRole).toString());
        }
    });
    connect(m_list, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (m_search->text().trimmed().isEmpty()) {
            m_collapsed.erase(item->data(0, kCategoryRole).toString());
        }
    });
    connect(m_analyze, &QAbstractButton::clicked, this, [this] {
        if (const auto* app = selected()) {
            m_model.openStorage(StorageSection::explore);
            m_model.start(app->id, std::nullopt, false, true, false);
        }
    });
    connect(m_reveal, &QAbstractButton::clicked, this, [this] {
        if (const auto* app = selected()) {
            m_model.platform().reveal(app->id);
        }
    });
    connect(m_remove, &QAbstractButton::clicked, this, [this] {
        if (const auto* app = selected()) {
            m_apps.reviewRemoval(*app);
        }
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const auto* app = selected();
        if (!app) {
            return;
        }
        QMenu menu(this);
        QAction* remove = menu.addAction(QStringLiteral("Remove ") + qs(app->name) + QStringLiteral("…"));
        remove->setEnabled(m_remove->isEnabled());
        connect(remove, &QAction::triggered, this, [this] { m_remove->click(); });
        QAction* reveal = menu.addAction(QStringLiteral("reveal in file manager"));
        connect(reveal, &QAction::triggered, this, [this] { m_reveal->click(); });
        menu.exec(m_list->viewport()->mapToGlobal(at));
    });
    connect(&m_apps, &InstalledApplicationsModel::changed, this, &ApplicationsView::rebuild);
    connect(&m_model, &ExplorerModel::busyChanged, this, &ApplicationsView::updateActions);
    rebuild();
}

ApplicationsView::~ApplicationsView() { m_apps.setWatchingRunning(false); }

void ApplicationsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_apps.setWatchingRunning(true);
    if (!m_apps.hasLoaded() && !m_apps.loading()) {
        m_apps.refresh();
    }
}

void ApplicationsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_apps.setWatchingRunning(false);
}

const InstalledApplication* ApplicationsView::selected() const {
    const auto items = m_list->selectedItems();
    if (items.isEmpty()) {
        return nullptr;
    }
    const std::string id = items.front()->data(0, kPathRole).toString().toStdString();
    for (const auto& app : m_apps.sortedApps()) {
        if (app.id == id) {
            return &app;
        }
    }
    return nullptr;
}

void ApplicationsView::rebuild() {
    const auto& apps = m_apps.apps();
    int measured = 0, pending = 0, unavailable = 0;
    for (const auto& app : apps) {
        measured += app.allocatedBytes.has_value();
        pending += !app.allocatedBytes && !app.sizeUnavailable;
        unavailable += !app.allocatedBytes && app.sizeUnavailable;
    }
    QString summary = QString::number(apps.size()) + QStringLiteral(" installed · ");
    summary += measured > 0 ? qs(diskcore::DiskFormat::bytes(m_apps.measuredBundleBytes())) + QStringLiteral(" from ") +
                                  QString::number(measured) + QStringLiteral(" measured bundles")
                            : QStringLiteral("No bundle sizes measured");
    if (pending > 0) {
        summary += QStringLiteral(" · ") + QString::number(pending) + QStringLiteral(" pending");
    }
    if (unavailable > 0) {
        summary += QStringLiteral(" · ") + QString::number(unavailable) + QStringLiteral(" unavailable");
    }
    m_summary->setText(summary + QStringLiteral(" · Support data excluded"));
    m_notice->setVisible(m_apps.removalNotice().has_value());
    m_notice->setText(QStringLiteral("✓ ") + qs(m_apps.removalNotice().value_or("")));
    m_error->setVisible(!m_apps.removalReview() && m_apps.removalError());
    m_error->setText(qs(m_apps.removalError().value_or("")));
    m_preparing->setVisible(m_apps.preparingRemovalID().has_value());
    m_status->setVisible(!m_apps.status().empty());
    m_status->setText(qs(m_apps.status()));
    m_cancel->setVisible(m_apps.loading());
    m_refresh->setEnabled(!m_apps.loading() && !m_apps.removalBusy());
    rebuildList();
    followSheet();
}

void ApplicationsView::rebuildList() {
    const QString needle = m_search->text().trimmed();
    const bool searching = !needle.isEmpty();
    const auto groups = applicationGroups(m_apps.sortedApps(), needle.toStdString(), m_group->isChecked());
    const std::string keep = selected() ? selected()->id : std::string();
    m_list->clear();
    if (m_apps.loading() && m_apps.apps().empty()) {
        m_empty->setText(QStringLiteral("Finding installed apps…\nReading app locations without scanning the selected folder."));
    } else if (m_apps.apps().empty()) {
        m_empty->setText(QStringLiteral("No installed apps found\nRefresh to search standard application folders."));
    } else if (groups.empty()) {
        m_empty->setText(QStringLiteral("No matching applications\nTry a different name, path or category, or clear "
                                        "the search to show all installed apps."));
    }
    const bool empty = groups.empty();
    m_empty->setVisible(empty);
    m_clearSearch->setVisible(empty && !m_apps.apps().empty());
    m_list->setVisible(!empty);
    for (const auto& group : groups) {
        QTreeWidgetItem* parent = nullptr;
        if (m_group->isChecked()) {
            const QString category = qs(group.category);
            parent = new QTreeWidgetItem(m_list, {category + QStringLiteral("  ·  ") +
                                                  QString::number(group.apps.size()) + QStringLiteral(" apps")});
            parent->setData(0, kCategoryRole, category);
            parent->setData(0, Qt::AccessibleTextRole,
                            category + QStringLiteral(", ") + QString::number(group.apps.size()) + QStringLiteral(" apps"));
            parent->setFlags(Qt::ItemIsEnabled);
            parent->setFirstColumnSpanned(true);
        }
        for (const InstalledApplication* app : group.apps) {
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_list);
            item->setText(0, qs(app->name) + QStringLiteral("\n") + qs(StorageLabels::location(app->id)));
            item->setToolTip(0, qs(app->id));
            item->setData(0, kPathRole, qs(app->id));
            item->setText(1, app->lastUsed ? QStringLiteral("Recorded") : QStringLiteral("Unknown\nnot recorded"));
            item->setToolTip(1, QStringLiteral("Linux keeps no record of last use. Unknown does not mean never used."));
            item->setText(2, sizeText(*app));
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            if (auto reason = m_apps.removalBlockReason(*app)) {
                item->setToolTip(2, qs(*reason));
            }
            if (app->id == keep) {
                item->setSelected(true);
            }
        }
        if (parent) {
            parent->setExpanded(searching || !m_collapsed.count(parent->data(0, kCategoryRole).toString()));
        }
    }
    updateActions();
}

void ApplicationsView::updateActions() {
    const auto* app = selected();
    m_analyze->setEnabled(app != nullptr);
    m_reveal->setEnabled(app != nullptr);
    const auto reason = app ? m_apps.removalBlockReason(*app) : std::nullopt;
    m_remove->setEnabled(app && !reason && !m_apps.removalBusy() && !m_model.busy());
    m_remove->setToolTip(reason ? qs(*reason)
                         : app  ? QStringLiteral("Review and remove ") + qs(app->name) + QStringLiteral("…")
                                : QString());
}

void ApplicationsView::followSheet() {
    if (m_apps.removalReview() && !m_sheet->isVisible() && isVisible()) {
        m_sheet->follow();
        m_sheet->open();
    }
}

}  // namespace zizarer
