// SPDX-License-Identifier: MIT
#include "pages/applications/ApplicationsView.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QPainter>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMenu>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <map>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerPlatform.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"
#include "model/applications/ApplicationGroups.h"
#include "model/applications/InstalledApplicationsModel.h"
#include "pages/applications/ApplicationCategoryHeader.h"
#include "pages/applications/ApplicationIcons.h"
#include "pages/applications/ApplicationRemovalSheet.h"
#include "pages/applications/ApplicationRowDelegate.h"
#include "pages/common/DecorativeWidget.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/StorageButton.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"

namespace zizarer {

namespace {

// The path stored under this role is the application's id. fillRow sets it on column 0 of
// application rows only, so code starting from another column must first step to column 0, and a
// category row finds no application.
constexpr int kPathRole = kApplicationPathRole;
constexpr int kCategoryRole = kApplicationCategoryRole;
// Shown only where the system records last use (Linux does not).
constexpr const char* kLastUseHelp =
    "Last use as the system records it. It can be missing or outdated; Unknown does not mean never used.";
// Must stay in step with the literal column 1 used for this value in fillRow, the header set-up
// and kSortColumns.
constexpr int kLastUsedColumn = 1;

// A measured size wins over the unavailable flag. Without a size, the flag separates a measurement
// that gave nothing from one still to come. rebuild() counts its summary by the same three cases,
// so change both together.
QString sizeText(const InstalledApplication& app) {
    if (app.allocatedBytes) {
        return qs(diskcore::DiskFormat::bytes(*app.allocatedBytes));
    }
    return app.sizeUnavailable ? QStringLiteral("Unavailable") : QStringLiteral("Pending…");
}

// The sort headers: column, key, title and the key's name in help texts.
struct SortColumn {
    int column;
    ApplicationSort sort;
    const char* title;
    const char* name;
};
// The column numbers must match those fillRow writes to. The actions column has no entry, so
// updateSortHeaders gives it no sort help or sort highlight.
constexpr SortColumn kSortColumns[] = {
    {0, ApplicationSort::name, "APPLICATION", "name"},
    {1, ApplicationSort::lastUsed, "LAST USED", "last used"},
    {2, ApplicationSort::size, "SIZE", "size"},
};

// The summary row's divider: mint at 35 %, in the current appearance.
class SummaryDivider : public DecorativeWidget {
public:
    explicit SummaryDivider(QWidget* parent) : DecorativeWidget(parent) { setFixedSize(1, 14); }

protected:
    // The tint is fetched at each paint instead of being kept, so a repaint after an appearance
    // change picks up the new colour. The alpha is set on a local copy.
    void paintEvent(QPaintEvent*) override {
        QColor colour = Tints::mint();
        colour.setAlphaF(0.35f);
        QPainter(this).fillRect(rect(), colour);
    }
};

// A summary item: an optional symbol and its text, in one tone.
QWidget* summaryItem(const QString& symbol, TextTone tone, QLabel*& text, QWidget* parent) {
    auto* item = new QWidget(parent);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    if (!symbol.isEmpty()) {
        row->addWidget(new SymbolGlyph(symbol, [] { return Tints::mint(); }, 12, item));
    }
    text = makeLabel({}, tone, sans(11), item);
    row->addWidget(text);
    return item;
}

}  // namespace

// Creates the widgets once, mostly with empty texts. The closing rebuild() fills them from the
// model, and the model's changed signal runs it again later. That first rebuild() touches nearly
// every member, the sheet included, so it has to come after all of them exist. Both models are
// held by reference and must outlive the view.
ApplicationsView::ApplicationsView(FeatureHost& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_apps(model.feature<InstalledApplicationsModel>()) {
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
    m_summaryBox = new QWidget(this);
    // A plain QBoxLayout and not a QHBoxLayout, because arrangeSummary() turns it into a column
    // when the page is narrow.
    m_summaryLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_summaryBox);
    m_summaryLayout->setContentsMargins(0, 0, 0, 0);
    m_summaryLayout->setSpacing(14);
    m_summaryLayout->addWidget(summaryItem(QStringLiteral("app.fill"), TextTone::ink, m_installed, m_summaryBox));
    m_summaryDivider = new SummaryDivider(m_summaryBox);
    m_summaryLayout->addWidget(m_summaryDivider);
    m_measuredItem = summaryItem(QStringLiteral("externaldrive.fill"), TextTone::ink, m_measured, m_summaryBox);
    m_summaryLayout->addWidget(m_measuredItem);
    m_unmeasuredItem = summaryItem(QStringLiteral("externaldrive.badge.questionmark"), TextTone::ink, m_unmeasured,
                                   m_summaryBox);
    m_summaryLayout->addWidget(m_unmeasuredItem);
    m_pending = makeLabel({}, TextTone::secondary, sans(11), m_summaryBox);
    m_summaryLayout->addWidget(m_pending);
    m_unavailable = makeLabel({}, TextTone::secondary, sans(11), m_summaryBox);
    m_summaryLayout->addWidget(m_unavailable);
    m_summaryLayout->addWidget(
        makeLabel(QStringLiteral("Support data excluded"), TextTone::secondary, sans(11), m_summaryBox));
    m_summaryLayout->addStretch(1);
    column->addWidget(m_summaryBox);
    m_notice = makeLabel({}, TextTone::mint, sans(13), this);
    // Plain text keeps Qt from guessing the format: a message holding something like <b> is shown
    // as written and not rendered as markup. The error and status lines do the same.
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
    // Set before toggled is connected below, so taking over the model's value neither writes it
    // back nor triggers a list rebuild.
    m_group->setChecked(m_apps.groupsByCategory());
    search->addWidget(m_group);
    column->addLayout(search);

    m_empty = makeLabel({}, TextTone::secondary, sans(15), this);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    // The note and the list both have stretch 1, and rebuildList() shows just one of them, so
    // whichever is visible takes the free height.
    column->addWidget(m_empty, 1);
    m_clearSearch = new StorageButton(QStringLiteral("clear search"), QStringLiteral("Clear search"), {}, true, this);
    column->addWidget(m_clearSearch, 0, Qt::AlignHCenter);
    m_list = new QTreeWidget(this);
    m_list->setColumnCount(4);
    m_list->setHeaderLabels(
        {QStringLiteral("application"), QStringLiteral("last used"), QStringLiteral("size"), QString()});
    // Where nothing records when a program was last used, the column would
    // read "Unknown" on every row: it is left out.
    m_list->setColumnHidden(kLastUsedColumn, !m_apps.recordsLastUse());
    // Column 0 absorbs the width changes. Stretching the last section is switched off below, since
    // otherwise the actions column would grow beyond the width its delegate asks for.
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_list->header()->setStretchLastSection(false);
    m_list->header()->resizeSection(1, 122);
    m_list->header()->resizeSection(2, 108);
    m_list->header()->resizeSection(ApplicationRowDelegate::kActionsColumn, ApplicationRowDelegate::actionsWidth());
    m_list->headerItem()->setData(ApplicationRowDelegate::kActionsColumn, Qt::AccessibleTextRole,
                                  QStringLiteral("Actions"));
    m_list->header()->setSectionsClickable(true);
    // Only the arrow is wanted here. The widget's own sorting stays off, so rows keep the order in
    // which rebuildList() inserts them, which comes from the model.
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setFont(quovary::QVFonts::font(QStringLiteral("Geist Mono"), 10, quovary::QVFontWeight::semibold,
                                                     false, QFont::Monospace));
    m_list->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    m_list->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    m_list->setRootIsDecorated(false);
    m_list->setIndentation(0);
    // Category rows take their height from their header widget while application rows hold two
    // lines, so one shared height would not fit both.
    m_list->setUniformRowHeights(false);
    m_list->setIconSize(QSize(40, 40));
    // The delegate gets callbacks instead of the models. The first is evaluated when it is called,
    // so the row controls follow the current busy state without the rows being filled again.
    m_rows = new ApplicationRowDelegate(
        m_list, [this] { return m_apps.removalBusy() || m_model.busy(); },
        [this](const QModelIndex& index, ApplicationRowAction action) {
            // The index can belong to another column, while the path is stored on column 0. The
            // application is looked up afresh, and an action on one that has left the model does
            // nothing.
            if (const auto* app = application(index.siblingAtColumn(0).data(kPathRole).toString())) {
                run(*app, action);
            }
        });
    m_list->setItemDelegate(m_rows);
    m_list->installEventFilter(this);
    m_list->setAccessibleName(QStringLiteral("Installed applications"));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(m_list, 1);

    m_sheet = new ApplicationRemovalSheet(m_model, this);

    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_apps.refresh(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_apps.cancel(); });
    connect(stopPreparing, &QAbstractButton::clicked, this, [this] { m_apps.cancelRemoval(); });
    connect(m_search, &QLineEdit::textChanged, this, &ApplicationsView::rebuildList);
    connect(m_clearSearch, &QAbstractButton::clicked, m_search, &QLineEdit::clear);
    // The choice is stored in the model, then the list is rebuilt. Switching the grouping makes
    // updateRowsInPlace() refuse, so the rows are created anew under their new parents.
    connect(m_group, &QCheckBox::toggled, this, [this](bool on) {
        m_apps.setGroupsByCategory(on);
        rebuildList();
    });
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        const ApplicationSort key = section == 0 ? ApplicationSort::name
                                    : section == 1 ? ApplicationSort::lastUsed
                                                   : ApplicationSort::size;
        // Clicking the active column flips its direction, while a new column starts with its own
        // default: ascending for names, descending for last use and size. From names ascending, a
        // click on the size column gives size descending, and a second click gives size ascending.
        if (key == m_apps.sort()) {
            m_apps.setAscending(!m_apps.ascending());
        } else {
            m_apps.setAscending(key == ApplicationSort::name);
            m_apps.setSort(key);
        }
    });
    connect(m_list, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        // Only a collapse outside a search is remembered. During a search the row is opened again
        // at once and m_collapsed is left alone, so the user's earlier arrangement returns when
        // the search is cleared.
        if (m_search->text().trimmed().isEmpty()) {
            m_collapsed.insert(item->data(0, kCategoryRole).toString());
        } else {
            item->setExpanded(true);  // every match shows during a search
        }
    });
    connect(m_list, &QTreeWidget::itemActivated, this, [this](QTreeWidgetItem* item) {
        // Only category rows carry a widget in column 0. For an application row the cast gives
        // null, so activating it does nothing here. Passing the click on to the header lets the
        // keyboard toggle a category by the same path as the mouse.
        if (auto* header = qobject_cast<ApplicationCategoryHeader*>(m_list->itemWidget(item, 0))) {
            header->click();
        }
    });
    connect(m_list, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (m_search->text().trimmed().isEmpty()) {
            m_collapsed.erase(item->data(0, kCategoryRole).toString());
        }
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        openRowMenu(m_list->itemAt(at), m_list->viewport()->mapToGlobal(at));
    });
    connect(&m_apps, &InstalledApplicationsModel::changed, this, &ApplicationsView::rebuild);
    // A busy change alters only what the delegate draws, not the rows, so a repaint of the
    // viewport is enough. qOverload<> picks the update() that takes no arguments.
    connect(&m_model, &FeatureHost::busyChanged, m_list->viewport(), qOverload<>(&QWidget::update));
    rebuild();
}

// Ends the watch even if the view is destroyed without having been hidden first. It uses m_apps,
// so the model must still exist at this point.
ApplicationsView::~ApplicationsView() { m_apps.setWatchingRunning(false); }

// Running applications are watched only while the page is on screen, and hideEvent() ends it. The
// first showing also starts the load. The two checks keep a later showing from loading again and a
// showing during a load from starting a second one.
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

// A linear search by id that gives null when the application is gone. Callers use the pointer at
// once. Code that runs later, such as a menu action, keeps the id and looks it up again, because
// the model may have changed in between.
const InstalledApplication* ApplicationsView::application(const QString& path) const {
    const std::string id = path.toStdString();
    for (const auto& app : m_apps.sortedApps()) {
        if (app.id == id) {
            return &app;
        }
    }
    return nullptr;
}

// Category rows are not selectable, so a selected item is an application row. Null means that
// nothing is selected or that the application has left the model.
const InstalledApplication* ApplicationsView::selected() const {
    const auto items = m_list->selectedItems();
    return items.isEmpty() ? nullptr : application(items.front()->data(0, kPathRole).toString());
}

QTreeWidgetItem* ApplicationsView::rowOf(const QString& path) const {
    // The iterator visits category rows and their children alike, so the search works for the
    // grouped and the flat list, collapsed categories included.
    for (QTreeWidgetItemIterator it(m_list); *it; ++it) {
        if ((*it)->data(0, kPathRole).toString() == path) {
            return *it;
        }
    }
    return nullptr;
}

// Shared by the row's controls and the context menu. `app` has to stay valid for the whole call:
// analyze reads its id again after openStorage() has switched the section.
void ApplicationsView::run(const InstalledApplication& app, ApplicationRowAction action) {
    switch (action) {
    case ApplicationRowAction::analyze:
        // The section is switched first, so the scan starts with the explore page already chosen.
        m_model.openStorage(StorageSection::explore);
        m_model.start(app.id, std::nullopt, false, true, false);
        break;
    case ApplicationRowAction::reveal:
        m_model.platform().reveal(app.id);
        break;
    case ApplicationRowAction::remove:
        m_apps.reviewRemoval(app);
        break;
    }
}

QMenu* ApplicationsView::rowMenu(QTreeWidgetItem* item) {
    const auto* app = item ? application(item->data(0, kPathRole).toString()) : nullptr;
    if (!app) {
        return nullptr;
    }
    auto* menu = new QMenu(this);
    giveMnemonics(menu);
    // The menu deletes itself once closed. One that is not shown stays a child of the view and
    // goes with it.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QModelIndex index = m_list->indexFromItem(item, ApplicationRowDelegate::kActionsColumn);
    // Takes the enabled state from the delegate's own control, so the menu entry and the row's
    // button agree on whether removal is possible.
    const auto remove = m_rows->control(index, ApplicationRowAction::remove);
    QAction* review = menu->addAction(QStringLiteral("Remove ") + qs(app->name) + QStringLiteral("…"));
    review->setEnabled(remove.enabled);
    // The action may fire long after this method has returned, when `app` could be stale. The id
    // is copied, and removal looks the application up again and does nothing if it has gone.
    // Revealing needs only the path.
    const std::string id = app->id;
    connect(review, &QAction::triggered, this, [this, id] {
        if (const auto* now = application(qs(id))) {
            run(*now, ApplicationRowAction::remove);
        }
    });
    QAction* reveal = menu->addAction(QStringLiteral("reveal in file manager"));
    reveal->setToolTip(QStringLiteral("Reveal in File Manager"));
    connect(reveal, &QAction::triggered, this, [this, id] { m_model.platform().reveal(id); });
    return menu;
}

void ApplicationsView::openRowMenu(QTreeWidgetItem* item, const QPoint& at) {
    // A null item or a category row yields no menu, so callers may pass whatever itemAt() or
    // currentItem() returns. popup() returns at once, unlike exec().
    if (QMenu* menu = rowMenu(item)) {
        menu->popup(at);
    }
}

bool ApplicationsView::eventFilter(QObject* watched, QEvent* event) {
    // The keyboard's context menu (the Menu key, Shift+F10) opens on the
    // current row.
    if (watched == m_list) {
        // The type is tested first because the casts are valid only for a key event. The modifiers
        // must equal Shift exactly, so Ctrl+Shift+F10 does not count.
        const bool menuKey = event->type() == QEvent::KeyPress &&
                             static_cast<QKeyEvent*>(event)->key() == Qt::Key_F10 &&
                             static_cast<QKeyEvent*>(event)->modifiers() == Qt::ShiftModifier;
        // Only context menus raised by the keyboard are handled here. Those from the mouse pass
        // through and arrive as customContextMenuRequested, which opens the menu at the pointer.
        const bool keyboardMenu = event->type() == QEvent::ContextMenu &&
                                  static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard;
        if (menuKey || keyboardMenu) {
            QTreeWidgetItem* item = m_list->currentItem();
            const QRect row = item ? m_list->visualItemRect(item) : QRect();
            // Opens below the current row, 24 pixels in from its left edge. Without a current row
            // no menu opens, yet the event is still consumed.
            openRowMenu(item, m_list->viewport()->mapToGlobal(row.bottomLeft() + QPoint(24, 0)));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Brings the whole page in line with the model. It runs for each changed signal, so it must be
// cheap to repeat and must set both the shown and the hidden state of each part.
void ApplicationsView::rebuild() {
    const auto& apps = m_apps.apps();
    int measured = 0, pending = 0, unavailable = 0;
    for (const auto& app : apps) {
        // Each application adds to exactly one count. With one measured, one waiting and one
        // marked unavailable, the result is 1, 1 and 1. An application that has a size counts as
        // measured even if the flag is set.
        measured += app.allocatedBytes.has_value();
        pending += !app.allocatedBytes && !app.sizeUnavailable;
        unavailable += !app.allocatedBytes && app.sizeUnavailable;
    }
    m_installed->setText(QString::number(apps.size()) + QStringLiteral(" installed"));
    m_measuredItem->setVisible(measured > 0);
    m_measured->setText(qs(diskcore::DiskFormat::bytes(m_apps.measuredBundleBytes())) + QStringLiteral(" from ") +
                        qs(countText(measured, "measured app", "measured apps")));
    // Takes the place of the measured item, so exactly one of the two is visible. With no
    // applications at all, this is the one shown.
    m_unmeasuredItem->setVisible(measured == 0);
    m_unmeasured->setText(QStringLiteral("No app sizes measured"));
    m_pending->setVisible(pending > 0);
    m_pending->setText(QString::number(pending) + QStringLiteral(" pending"));
    m_unavailable->setVisible(unavailable > 0);
    m_unavailable->setText(QString::number(unavailable) + QStringLiteral(" unavailable"));
    // Must follow the text and visibility changes above, since the width it measures depends on
    // them.
    arrangeSummary();
    m_notice->setVisible(m_apps.removalNotice().has_value());
    m_notice->setText(QStringLiteral("✓ ") + qs(m_apps.removalNotice().value_or("")));
    // While a removal review exists the error is kept off the page, and it shows here only once
    // there is no review.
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

// Serves new rows and rows being refreshed, so each value is written in both its cases. An empty
// string or QVariant clears what an earlier state left behind, such as the "not recorded" detail
// once a date is known.
void ApplicationsView::fillRow(QTreeWidgetItem* item, const InstalledApplication& app) const {
    const QString name = qs(app.name);
    const QString place = qs(StorageLabels::location(app.id));
    item->setText(0, name + QStringLiteral("\n") + place);
    const QIcon icon = ApplicationIcons::icon(app);
    // Equal cache keys mean the same icon, so a refresh skips a needless item change.
    if (item->icon(0).cacheKey() != icon.cacheKey()) {
        item->setIcon(0, icon);
    }
    item->setData(0, kApplicationNameRole, name);
    item->setData(0, kApplicationPlaceRole, place);
    item->setToolTip(0, qs(app.id));
    item->setData(0, kPathRole, qs(app.id));
    item->setText(1, app.lastUsed ? qs(LocaleFormat::abbreviatedDate(*app.lastUsed))
                                  : QStringLiteral("Unknown\nnot recorded"));
    item->setData(1, kApplicationDetailRole, app.lastUsed ? QString() : QStringLiteral("not recorded"));
    item->setData(1, kApplicationQuietRole, !app.lastUsed);
    // The explicit text replaces the two-line "Unknown" for screen readers. With a date, the empty
    // value lets them fall back to the displayed text.
    item->setData(1, Qt::AccessibleTextRole, app.lastUsed ? QVariant()
                                                          : QVariant(QStringLiteral("Last used unknown: not recorded")));
    item->setToolTip(1, QString::fromUtf8(kLastUseHelp));
    item->setText(2, sizeText(app));
    item->setData(2, kApplicationQuietRole, !app.allocatedBytes.has_value());
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    const auto reason = m_apps.removalBlockReason(app);
    item->setData(0, kApplicationBlockRole, reason ? qs(*reason) : QString());
    item->setToolTip(2, reason ? qs(*reason) : QString());
    item->setData(ApplicationRowDelegate::kActionsColumn, Qt::AccessibleTextRole,
                  QStringLiteral("Analyze, Reveal ") + name + QStringLiteral(" in File Manager, Remove ") + name);
}

// Works in two passes. The first only compares and returns false before anything is altered, so
// the caller can rebuild from scratch. The second reorders and refills, and runs only when all
// groups have matched.
bool ApplicationsView::updateRowsInPlace(const std::vector<ApplicationGroup>& groups, bool searching) {
    // Only when the same rows stay under the same headers: then a change
    // (a size measured, the order by size) moves and refreshes the rows the
    // list already has, and keeps the current row and the selection.
    const bool grouped = m_group->isChecked();
    QTreeWidgetItem* root = m_list->invisibleRootItem();
    // m_shownGrouped is optional, and an empty one differs from both true and false, so resetting
    // it forces a full rebuild. A flat list must come as exactly one group, whose rows sit
    // directly under the invisible root.
    if (groups.empty() || grouped != m_shownGrouped || searching != m_shownSearching ||
        (grouped ? static_cast<size_t>(root->childCount()) != groups.size() : groups.size() != 1)) {
        return false;
    }
    for (size_t g = 0; g < groups.size(); ++g) {
        QTreeWidgetItem* parent = grouped ? root->child(static_cast<int>(g)) : root;
        if ((grouped && parent->data(0, kCategoryRole).toString() != qs(groups[g].category)) ||
            static_cast<size_t>(parent->childCount()) != groups[g].apps.size()) {
            return false;
        }
        for (const InstalledApplication* app : groups[g].apps) {
            const auto row = m_rowsByID.find(app->id);
            // parent() is null for a top-level row, so the root stands in for it. Equal counts,
            // with each id found under this parent, mean the same set of rows whatever their
            // order.
            if (row == m_rowsByID.end() || (row->second->parent() ? row->second->parent() : root) != parent) {
                return false;
            }
        }
    }
    // Saved before any row moves, because taking rows out of the tree drops them from the
    // selection and can shift the current row. The pointers stay good, since this method deletes
    // no item.
    QTreeWidgetItem* current = m_list->currentItem();
    const auto selection = m_list->selectedItems();
    for (size_t g = 0; g < groups.size(); ++g) {
        QTreeWidgetItem* parent = grouped ? root->child(static_cast<int>(g)) : root;
        bool sameOrder = true;
        for (size_t i = 0; i < groups[g].apps.size() && sameOrder; ++i) {
            // Stops at the first difference. With rows A, B, C and the wanted order A, C, B, it
            // ends at index 1 and the group is reordered.
            sameOrder = parent->child(static_cast<int>(i)) == m_rowsByID[groups[g].apps[i]->id];
        }
        if (!sameOrder) {
            // takeChildren() detaches the rows without deleting them, so the pointers in
            // m_rowsByID remain valid when the same items go back in the new order. Category rows
            // are not moved, so their header widgets survive.
            parent->takeChildren();
            QList<QTreeWidgetItem*> ordered;
            for (const InstalledApplication* app : groups[g].apps) {
                ordered.push_back(m_rowsByID[app->id]);
            }
            parent->addChildren(ordered);
        }
        for (const InstalledApplication* app : groups[g].apps) {
            fillRow(m_rowsByID[app->id], *app);
        }
    }
    if (current && m_list->currentItem() != current) {
        // NoUpdate restores the current row without touching the selection, which is restored
        // separately below.
        m_list->selectionModel()->setCurrentIndex(m_list->indexFromItem(current), QItemSelectionModel::NoUpdate);
    }
    for (QTreeWidgetItem* item : selection) {
        item->setSelected(true);
    }
    return true;
}

// Asks the model for the sorted applications, groups and filters them, then tries the cheap
// in-place update. If the set of rows, the grouping or the search state differs, the list is
// emptied and built again.
void ApplicationsView::rebuildList() {
    const QString needle = m_search->text().trimmed();
    const bool searching = !needle.isEmpty();
    const auto groups = applicationGroups(m_apps.sortedApps(), needle.toStdString(), m_group->isChecked());
    if (updateRowsInPlace(groups, searching)) {
        updateSortHeaders();
        return;
    }
    // Copied as a string before clear() deletes the items, since the new row can be recognised
    // only by its id.
    const std::string keep = selected() ? selected()->id : std::string();
    m_list->clear();
    // clear() has just deleted the items these pointers refer to, so the map must be emptied with
    // it.
    m_rowsByID.clear();
    // Records how the rows below are arranged. The next updateRowsInPlace() compares against these
    // two values.
    m_shownGrouped = m_group->isChecked();
    m_shownSearching = searching;
    // The order of the cases matters: an empty model is either still loading or has found nothing,
    // and only a model with applications can have a search without matches.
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
    // Offered only when applications exist and the search hides them all. With an empty model,
    // clearing the search would bring nothing back.
    m_clearSearch->setVisible(empty && !m_apps.apps().empty());
    m_list->setVisible(!empty);
    for (const auto& group : groups) {
        QTreeWidgetItem* parent = nullptr;
        if (m_group->isChecked()) {
            const QString category = qs(group.category);
            const bool expanded = searching || !m_collapsed.count(category);
            parent = new QTreeWidgetItem(m_list);
            parent->setData(0, kCategoryRole, category);
            parent->setData(0, Qt::AccessibleTextRole,
                            category + QStringLiteral(", ") +
                                qs(countText(static_cast<int64_t>(group.apps.size()), "app", "apps")));
            // Enabled but not selectable: the row can still be activated to toggle its category,
            // but it does not become the selection that selected() reads.
            parent->setFlags(Qt::ItemIsEnabled);
            // Takes effect only on an item that already belongs to a tree, as this one does
            // through its constructor.
            parent->setFirstColumnSpanned(true);
            auto* header = new ApplicationCategoryHeader(category, static_cast<int>(group.apps.size()), expanded,
                                                         searching);
            parent->setSizeHint(0, header->sizeHint());
            m_list->setItemWidget(parent, 0, header);
            connect(header, &QAbstractButton::clicked, this, [this, category] {
                // erase() returns how many entries it removed, so 0 means the category was
                // expanded and is now added. The name is captured by value because the groups are
                // gone when the click comes.
                if (!m_collapsed.erase(category)) {
                    m_collapsed.insert(category);
                }
                // Without the reset, updateRowsInPlace() would find the same rows under the same
                // categories and leave both the header and the expansion as they were.
                m_shownGrouped.reset();  // the header shows its new state
                rebuildList();
            });
        }
        for (const InstalledApplication* app : group.apps) {
            auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(m_list);
            fillRow(item, *app);
            m_rowsByID[app->id] = item;
            if (app->id == keep) {
                item->setSelected(true);
            }
        }
        if (parent) {
            // This can emit itemExpanded. Outside a search its handler erases a category that is
            // not in m_collapsed anyway, and during a search it ignores the signal, so the
            // remembered state survives.
            parent->setExpanded(searching || !m_collapsed.count(parent->data(0, kCategoryRole).toString()));
        }
    }
    updateSortHeaders();
}

// Runs after both the in-place update and the full rebuild, because a change of order can leave
// the rows where they are while the header still has to show the new key or direction.
void ApplicationsView::updateSortHeaders() {
    QTreeWidgetItem* header = m_list->headerItem();
    for (const SortColumn& column : kSortColumns) {
        if (m_list->isColumnHidden(column.column)) {
            continue;
        }
        const bool active = column.sort == m_apps.sort();
        header->setForeground(column.column, active ? Tints::mint() : Tints::secondaryText());
        header->setToolTip(column.column,
                           active ? qs(m_apps.orderLabel()) +
                                        QStringLiteral(". Click to reverse. When grouped, sorting applies within "
                                                       "each category. Unknown values stay last.")
                                  : QStringLiteral("Sort by ") + QString::fromUtf8(column.name) +
                                        QStringLiteral(". Unknown values stay last."));
        header->setData(column.column, Qt::AccessibleTextRole,
                        QStringLiteral("Sort by ") + QString::fromUtf8(column.name));
        header->setData(column.column, Qt::AccessibleDescriptionRole,
                        active ? qs(m_apps.orderLabel()) : QStringLiteral("Not sorted"));
        if (active) {
            // The header draws Qt's ascending order as a downward arrow: pass
            // the opposite so that an ascending order shows the up chevron.
            m_list->header()->setSortIndicator(column.column,
                                               m_apps.ascending() ? Qt::DescendingOrder : Qt::AscendingOrder);
        }
    }
}

QString ApplicationsView::sortHelp(int column) const {
    return m_list->headerItem()->toolTip(column);
}

void ApplicationsView::arrangeSummary() {
    // A row while it fits the page's width, else a column.
    m_summaryLayout->setDirection(QBoxLayout::LeftToRight);
    m_summaryDivider->setVisible(true);
    // 48 is the page's left and right margin, 24 each. At a width of 500 there are 452 left, so a
    // row that needs 460 becomes a column.
    const int available = width() - 48;
    if (available > 0 && m_summaryLayout->sizeHint().width() > available) {
        m_summaryLayout->setDirection(QBoxLayout::TopToBottom);
        m_summaryLayout->setSpacing(5);
        m_summaryDivider->setVisible(false);
    } else {
        m_summaryLayout->setSpacing(14);
    }
}

void ApplicationsView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrangeSummary();
}

void ApplicationsView::followSheet() {
    // Opens the sheet only for a pending review, only once, and only while the page is visible.
    // rebuild() calls this on each model change, so the visibility check keeps an open sheet from
    // being opened again. follow() comes first so that the sheet has taken up the review before it
    // appears.
    if (m_apps.removalReview() && !m_sheet->isVisible() && isVisible()) {
        m_sheet->follow();
        m_sheet->open();
    }
}

}  // namespace zizarer
