// SPDX-License-Identifier: MIT
#include "pages/settings/StorageSettingsView.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>
#include <filesystem>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Error.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/SettingWrite.h"
#include "model/StorageLabels.h"
#include "model/VantryAppUpdates.h"
#include "model/acknowledgments/LicenseNoticeModel.h"
#include "pages/acknowledgments/AcknowledgmentsView.h"
#include "pages/common/Divider.h"
#include "pages/common/ScrollingPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/settings/RecurringScansTab.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {
namespace {

using quovary::QVFontWeight;

// Builds the settings window, with tabs for general options, excluded folders, acknowledgments and
// recurring scans. Most general options are read from the defaults store once, when their page is
// built, and written back through store() as the user changes them. Exclusions, the busy state and
// update checks belong to the host and the updater, whose signals all lead to refresh(). That sets
// what is enabled and visible and then calls refreshFolders(), which rebuilds the folder rows only
// if the list has changed. Both pages must exist before refresh() first runs, because it uses
// widgets from each.
QLabel* wrapping(const QString& text, TextTone tone, const QFont& font, QWidget* parent) {
    QLabel* label = makeLabel(text, tone, font, parent);
    label->setWordWrap(true);
    return label;
}

// The last path component, "/" for the root.
QString folderName(const std::string& path) {
    // A path that ends in a slash has an empty filename(), so the name is then taken from its
    // parent: "/data/photos/" gives "" first and "photos" second. For "/" both steps are empty,
    // which leads to the fallback below.
    std::string name = std::filesystem::path(path).filename().string();
    if (name.empty()) {
        name = std::filesystem::path(path).parent_path().filename().string();
    }
    return name.empty() ? QStringLiteral("/") : qs(name);
}

void store(diskcore::DefaultsStore& defaults, const char* key, nlohmann::json value) {
    // When the file cannot be written (logged), the control shows the new
    // value and the owner's settings stay as they were on disk.
    writeSetting(defaults, key, std::move(value));
}

}  // namespace

// Escape closes the view only while it is a window of its own; embedded in another widget, it
// passes the key on like any other. Escape with a modifier is passed on too.
void StorageSettingsView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && isWindow()) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

StorageSettingsView::StorageSettingsView(FeatureHost& model, VantryAppUpdates& updates,
                                         QWidget* parent)
    : QWidget(parent), m_model(model), m_updates(updates) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("Settings"));
    setFixedSize(620, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    const QColor tint = Tints::mint();
    m_tabs->addTab(makeGeneralPage(), quovary::QVIcons::icon(QStringLiteral("gearshape"), tint),
                   QStringLiteral("General"));
    m_tabs->addTab(makeExcludedFoldersPage(),
                   quovary::QVIcons::icon(QStringLiteral("folder.badge.minus"), tint),
                   QStringLiteral("Excluded Folders"));
    m_tabs->addTab(new AcknowledgmentsView(model.feature<LicenseNoticeModel>(), this),
                   quovary::QVIcons::icon(QStringLiteral("heart.text.square"), tint),
                   QStringLiteral("Acknowledgments"));
    m_tabs->addTab(makeRecurringScansTab(model, this),
                   quovary::QVIcons::icon(QStringLiteral("clock.arrow.circlepath"), tint),
                   QStringLiteral("Recurring Scans"));
    // excludedFolders is used as a tab position, so the order of the addTab() calls above matters:
    // the page of that name is added second and sits at index 1.
    m_tabs->setCurrentIndex(excludedFolders);
    layout->addWidget(m_tabs);

    // The four signals have the same signature, which is what lets one list hold them. refresh()
    // works everything out from the current state, so it need not know which of them fired.
    for (auto signal :
         {&FeatureHost::busyChanged, &FeatureHost::excludedFoldersChanged,
          &FeatureHost::exclusionResultsStaleChanged, &FeatureHost::scanChanged}) {
        connect(&m_model, signal, this, &StorageSettingsView::refresh);
    }
    connect(&m_updates, &VantryAppUpdates::changed, this, &StorageSettingsView::refresh);
    StorageTheme::apply(this);
    // No signal has fired yet, so this call sets the first state. Without it the window would open
    // with the wait line, the rescan row and the empty-list message all showing at once.
    refresh();
}

// The stored options are read here and not again: refresh() only enables or disables the scan
// power box and does not reload its value. A change made to these keys elsewhere while the window
// exists is therefore not shown.
QWidget* StorageSettingsView::makeGeneralPage() {
    auto* host = new QWidget;
    QWidget* page = makeScrollingPage(host);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);
    // The handlers below capture this store by reference, so it has to outlive the view.
    diskcore::DefaultsStore& defaults = *m_model.services().defaults;
    column->addWidget(makeLabel(QStringLiteral("General"), TextTone::ink,
                                sans(22, QVFontWeight::semibold), page));

    // Adds a titled row and returns the new box through the reference to the member pointer. The
    // title is a separate label that is not tied to the box, so it is also set as the accessible
    // name. Capturing everything by reference is fine only because the lambda is not kept beyond
    // this method.
    auto picker = [&](const QString& title, QComboBox*& combo) {
        auto* row = new QHBoxLayout;
        row->addWidget(makeLabel(title, TextTone::ink, sans(13), page));
        combo = new QComboBox(page);
        combo->setAccessibleName(title);
        row->addWidget(combo);
        row->addStretch(1);
        column->addLayout(row);
    };
    picker(QStringLiteral("Appearance"), m_appearance);
    for (const auto& [label, value] :
         {std::pair{"System", "system"}, {"Dark", "dark"}, {"Light", "light"}}) {
        m_appearance->addItem(QString::fromLatin1(label), QString::fromLatin1(value));
    }
    // With nothing stored, "dark" is looked up and gives index 1. A stored value that is not in
    // the list makes findData() return -1, which max() turns into 0, so the box shows System.
    // Neither case writes to the store.
    m_appearance->setCurrentIndex(std::max(
        0, m_appearance->findData(qs(defaults.stringValue("appearanceMode").value_or("dark")))));
    connect(m_appearance, &QComboBox::activated, this, [this, &defaults = defaults] {
        store(defaults, "appearanceMode", m_appearance->currentData().toString().toStdString());
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Restyles the windows on screen at once, and this one even if it is hidden. Other
            // hidden windows are left as they are.
            if (window->isVisible() || window == this) {
                StorageTheme::apply(window);
            }
        }
    });

    picker(QStringLiteral("Scan power"), m_scanPower);
    for (const auto& [label, value] : {std::pair{"Automatic", 0},
                                       {"Efficient · 1 worker", 1},
                                       {"Balanced · 4 workers", 4},
                                       {"Fast · 8 workers", 8}}) {
        // The labels contain a middle dot, which takes two bytes in UTF-8. fromLatin1(), as used
        // for the appearance names, would turn it into two characters.
        m_scanPower->addItem(QString::fromUtf8(label), value);
    }
    // The stored count has to equal an entry's value to be found: 4 selects index 2, Balanced. A
    // count of 6 is not offered, so findData() gives -1 and the box shows Automatic, while the 6
    // stays in the store until the user picks an entry.
    m_scanPower->setCurrentIndex(
        std::max(0, m_scanPower->findData(
                        static_cast<int>(defaults.integerValue("scanWorkerCount").value_or(0)))));
    connect(m_scanPower, &QComboBox::activated, this, [this, &defaults = defaults] {
        store(defaults, "scanWorkerCount", m_scanPower->currentData().toInt());
    });

    // Makes a box that saves itself. The state is set before the signal is connected, so showing
    // the stored or fallback value does not write it back. The handler keeps the bare key pointer,
    // so the key must be a string literal or live as long as the box. Inside this method the name
    // hides the member toggle(), which finds a box by its text.
    auto toggle = [&](const QString& title, const char* key, bool fallback) {
        auto* box = new QCheckBox(title, page);
        box->setChecked(defaults.boolValue(key).value_or(fallback));
        connect(box, &QCheckBox::toggled, this,
                [&defaults = defaults, key](bool on) { store(defaults, key, on); });
        column->addWidget(box);
        return box;
    };
    toggle(QStringLiteral("Start minimized in the tray"), "startMinimized", false);
    toggle(QStringLiteral("Color-blind map palette"), "colorBlindMap", false);
    toggle(QStringLiteral("Binary storage units (KiB, MiB, GiB)"), "binaryStorageUnits", false);

    auto* note = new QVBoxLayout;
    note->setSpacing(6);
    note->addWidget(wrapping(QStringLiteral("Yours free forever, including all future versions."),
                             TextTone::mint, sans(13, QVFontWeight::semibold), page));
    note->addWidget(wrapping(
        QStringLiteral("Everyone who downloads during early access gets every future version "
                       "free. No trial expiry or subscription."),
        TextTone::secondary, sans(13), page));
    column->addLayout(note);

    m_automaticChecks = new QCheckBox(QStringLiteral("Automatically check for updates"), page);
    // Set before connecting, so that filling in the updater's preference is not reported back to
    // it as a choice by the user. refresh() later corrects the box if updates are unavailable.
    m_automaticChecks->setChecked(m_updates.automaticallyChecks());
    connect(m_automaticChecks, &QCheckBox::toggled, this,
            [this](bool on) { m_updates.setAutomaticallyChecks(on); });
    column->addWidget(m_automaticChecks);
    m_updatesUnavailableLine = wrapping(QString::fromLatin1(VantryAppUpdates::kUnavailableLine), TextTone::secondary,
                                        sans(11), page);
    column->addWidget(m_updatesUnavailableLine);
    // Unlike the three switches above, this one counts as on when nothing is stored.
    toggle(QStringLiteral("Save completed scans to local history"), "automaticallySaveScans", true);
    column->addWidget(wrapping(
        QStringLiteral("Keeps file paths, sizes and modification dates for comparisons. File "
                       "contents stay out of history."),
        TextTone::secondary, sans(11), page));
    column->addWidget(
        wrapping(QStringLiteral("zizarer checks for new versions. Installation waits until scans, "
                                "exports and cleanup review are finished."),
                 TextTone::secondary, sans(13), page));
    m_check = new StorageButton(QStringLiteral("check for updates…"),
                                QStringLiteral("Check for Updates…"), QString(), false, page);
    connect(m_check, &QAbstractButton::clicked, this, [this] { m_updates.checkNow(); });
    column->addWidget(m_check, 0, Qt::AlignLeft);
    column->addStretch(1);
    return host;
}

// The empty-state widget and the scrolling list take the same place in the column, each with
// stretch 1; refreshFolders() shows one and hides the other. The rows themselves are not built
// here.
QWidget* StorageSettingsView::makeExcludedFoldersPage() {
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(16);
    auto* header = new QVBoxLayout;
    header->setSpacing(7);
    header->addWidget(makeLabel(QStringLiteral("Excluded Folders"), TextTone::ink,
                                sans(22, QVFontWeight::semibold), page));
    header->addWidget(wrapping(
        QStringLiteral("Leave these folders out of future disk scans and storage cleanup. A "
                       "parent folder containing an exclusion is also protected from cleanup."),
        TextTone::secondary, sans(13), page));
    column->addLayout(header);

    m_emptyState = new QWidget(page);
    auto* empty = new QVBoxLayout(m_emptyState);
    empty->setSpacing(10);
    empty->addStretch(1);
    auto* symbol = new QLabel(m_emptyState);
    symbol->setPixmap(quovary::QVIcons::pixmap(QStringLiteral("folder.badge.minus"), 28,
                                               Tints::mint(), devicePixelRatioF()));
    empty->addWidget(symbol, 0, Qt::AlignHCenter);
    empty->addWidget(makeLabel(QStringLiteral("No folders excluded"), TextTone::ink,
                               sans(13, QVFontWeight::semibold), m_emptyState),
                     0, Qt::AlignHCenter);
    empty->addWidget(makeLabel(QStringLiteral("Add folders you want zizarer to leave alone."),
                               TextTone::secondary, sans(13), m_emptyState),
                     0, Qt::AlignHCenter);
    empty->addStretch(1);
    column->addWidget(m_emptyState, 1);

    auto* scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The bar's space is always taken, so rows keep their width when the list grows past the
    // visible height.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* list = new QWidget(scroll);
    m_rows = new QVBoxLayout(list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    // This stretch stays the last item for good and keeps a short list at the top.
    // refreshFolders() counts on it: it removes items until one is left and inserts new rows in
    // front of it.
    m_rows->addStretch(1);
    scroll->setWidget(list);
    m_listArea = scroll;
    column->addWidget(scroll, 1);

    auto* actions = new QHBoxLayout;
    m_add = new StorageButton(QStringLiteral("add folder…"), QStringLiteral("Add Folder…"),
                              QStringLiteral("plus"), true, page);
    connect(m_add, &QAbstractButton::clicked, this, &StorageSettingsView::chooseFolders);
    actions->addWidget(m_add);
    actions->addStretch(1);
    m_count = makeLabel(QString(), TextTone::secondary, sans(13), page);
    actions->addWidget(m_count);
    column->addLayout(actions);

    auto* footer = new QVBoxLayout;
    footer->setSpacing(6);
    m_waitLine = wrapping(
        QStringLiteral("Wait for the current operation to finish before changing exclusions."),
        TextTone::secondary, sans(11), page);
    footer->addWidget(m_waitLine);
    m_staleRow = new QWidget(page);
    auto* stale = new QHBoxLayout(m_staleRow);
    stale->setContentsMargins(0, 0, 0, 0);
    stale->addWidget(
        wrapping(QStringLiteral("Exclusions changed. Rescan to update existing results."),
                 TextTone::secondary, sans(11), m_staleRow),
        1);
    auto* rescan = new StorageButton(QStringLiteral("rescan"), QStringLiteral("Rescan"), QString(),
                                     false, m_staleRow);
    rescan->setObjectName(QStringLiteral("settings-rescan"));
    connect(rescan, &QAbstractButton::clicked, this, [this] {
        // Scans the root of the present results again and passes on the protected-folder setting
        // of the last scan. Without a scan there is no root to reuse and the click does nothing.
        if (const auto& scan = m_model.scan()) {
            m_model.start(scan->rootPath, std::nullopt, m_model.lastScanAllowedProtectedFolder(),
                          true, false);
        }
    });
    stale->addWidget(rescan);
    footer->addWidget(m_staleRow);
    m_savedLine = wrapping(
        QStringLiteral("Saved automatically on this computer. Changing exclusions clears the "
                       "cleanup queue. Applications and AI tools use their own inventories; these "
                       "rules apply to disk scans and storage cleanup."),
        TextTone::secondary, sans(11), page);
    footer->addWidget(m_savedLine);
    column->addLayout(footer);
    return page;
}

// Brings the controls in line with the host and the updater. It can run any number of times, since
// it sets each state outright and does not build on the one before.
void StorageSettingsView::refresh() {
    const bool busy = m_model.busy();
    m_scanPower->setEnabled(!busy);
    m_add->setEnabled(!busy);
    m_check->setEnabled(m_updates.mayCheckNow());
    // Without a configured release nothing can check: the switch shows off
    // and cannot be turned on, and the line says why.
    const bool available = m_updates.isAvailable();
    const bool checks = available && m_updates.automaticallyChecks();
    m_automaticChecks->setEnabled(available);
    if (m_automaticChecks->isChecked() != checks) {
        // setChecked() would emit toggled, whose handler stores the value as the user's
        // preference. With the preference on but updates unavailable, the box has to show off;
        // without the blocker that would also switch the saved preference off.
        const QSignalBlocker quiet(m_automaticChecks);
        m_automaticChecks->setChecked(checks);
    }
    m_updatesUnavailableLine->setVisible(!available);
    m_waitLine->setVisible(busy);
    // The wait line needs busy and this row needs the opposite, so the two are not shown together,
    // and a rescan is not offered while an operation is running.
    m_staleRow->setVisible(!busy && m_model.exclusionResultsStale());
    refreshFolders();
}

void StorageSettingsView::refreshFolders() {
    const std::vector<std::string>& folders = m_model.excludedFolders();
    m_count->setText(QString::number(folders.size()) + QStringLiteral(" excluded"));
    m_emptyState->setVisible(folders.empty());
    m_listArea->setVisible(!folders.empty());
    const bool busy = m_model.busy();
    // m_shownFolders is a copy of the list the rows were last built from. Comparing against it
    // keeps the rows, and the scroll position with them, when a signal was about something else
    // such as the busy state.
    if (!m_foldersBuilt || folders != m_shownFolders) {
        m_foldersBuilt = true;
        m_shownFolders = folders;
        // Stops at one item, the closing stretch. takeAt() gives up ownership of the layout item,
        // and deleting that item does not delete its widget, so each needs its own delete.
        while (m_rows->count() > 1) {
            QLayoutItem* item = m_rows->takeAt(0);
            delete item->widget();
            delete item;
        }
        QWidget* list = m_rows->parentWidget();
        // Each folder takes two places, a row and then its divider. Three folders fill positions 0
        // to 5 and push the stretch to 6.
        int at = 0;
        for (const std::string& path : folders) {
            auto* row = new QWidget(list);
            row->setObjectName(QStringLiteral("excluded-row"));
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 12, 0, 12);
            line->setSpacing(12);
            auto* symbol = new QLabel(row);
            symbol->setPixmap(quovary::QVIcons::pixmap(QStringLiteral("folder.fill"), 16,
                                                       Tints::mint(), devicePixelRatioF()));
            line->addWidget(symbol);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(5);
            QLabel* name =
                makeLabel(folderName(path), TextTone::ink, sans(13, QVFontWeight::medium), row);
            name->setTextInteractionFlags(Qt::TextSelectableByMouse);
            QLabel* location =
                makeLabel(qs(StorageLabels::location(path)), TextTone::secondary, sans(11), row);
            location->setWordWrap(true);
            // At most two lines of wrapped text plus 2 pixels: a line spacing of 14 gives 30.
            // Anything longer is cut off, and the tooltip set below holds the full path.
            location->setMaximumHeight(QFontMetrics(location->font()).lineSpacing() * 2 + 2);
            location->setTextInteractionFlags(Qt::TextSelectableByMouse);
            for (QLabel* label : {name, location}) {
                label->setToolTip(qs(path));
                // A label normally asks for enough width for its text, so a long name could make
                // the row wider than the list. The minimum of 1 and the Ignored policy let the
                // layout shrink it to the space there is.
                label->setMinimumWidth(1);
                label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            }
            texts->addWidget(name);
            texts->addWidget(location);
            line->addLayout(texts, 1);
            line->addSpacing(8);
            auto* remove = new StorageButton(QStringLiteral("remove"),
                                             QStringLiteral("Remove exclusion for ") + qs(path),
                                             QString(), false, row);
            // The handler holds its own copy of the path. The loop variable only refers to an
            // element of the model's list, which may have changed by the time of a click.
            connect(remove, &QAbstractButton::clicked, this,
                    [this, path] { m_model.removeExcludedFolder(path); });
            line->addWidget(remove);
            m_rows->insertWidget(at++, row);
            auto* divider = new Divider(0.2, Qt::Horizontal, list);
            m_rows->insertWidget(at++, divider);
        }
    }
    // Kept outside the rebuild above, because the busy state can change while the folders stay the
    // same. The search goes through all levels below the list, so it reaches the buttons inside
    // the rows.
    for (StorageButton* button : m_rows->parentWidget()->findChildren<StorageButton*>()) {
        button->setEnabled(!busy);
    }
}

// Returns the first check box whose text matches exactly, or null. The search covers all levels
// below this view, so boxes on the other tabs are found as well, and rewording a box's title means
// changing the callers too.
QCheckBox* StorageSettingsView::toggle(const QString& text) const {
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        if (box->text() == text) {
            return box;
        }
    }
    return nullptr;
}

QString StorageSettingsView::countText() const {
    return m_count->text();
}

QStringList StorageSettingsView::footerLines() const {
    QStringList lines;
    // isHidden() tells whether the line itself was hidden. isVisible() would also be false when
    // the window is not shown or another tab is in front, and the line would then be missing from
    // the result.
    if (!m_waitLine->isHidden()) {
        lines << m_waitLine->text();
    }
    if (!m_staleRow->isHidden()) {
        // The row's label is not kept in a member, so its text is repeated here and has to stay
        // the same as in makeExcludedFoldersPage().
        lines << QStringLiteral("Exclusions changed. Rescan to update existing results.");
    }
    lines << m_savedLine->text();
    return lines;
}

// Lets the user pick one or more folders and passes them to the model in a single call. Cancelling
// changes nothing. The rows are not touched here; they follow when the host signals the change.
void StorageSettingsView::chooseFolders() {
    if (m_model.busy()) {
        return;
    }
    QFileDialog dialog(this, QStringLiteral("Exclude Folders"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Exclude"));
    dialog.setFileMode(QFileDialog::Directory);
    // Qt's own dialog is needed for the loop below: a native one has no child views that could be
    // switched to multiple selection.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // Hidden folders are listed so that they can be excluded too, while the "." and ".." entries
    // are left out.
    dialog.setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
    dialog.setToolTip(
        QStringLiteral("These folders and their contents will be skipped by disk scans and "
                       "protected from storage cleanup."));
    // Several folders at once.
    for (auto* view : dialog.findChildren<QAbstractItemView*>()) {
        // Qt's dialog has a list view and a tree view for its two display modes. Both are changed,
        // so selecting several folders works in either.
        if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view)) {
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        }
    }
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    std::vector<std::string> paths;
    for (const QString& folder : dialog.selectedFiles()) {
        // Gives the paths a uniform spelling before they reach the model: "/data/photos/../music/"
        // becomes "/data/music". This works on the text alone and does not resolve symbolic links.
        paths.push_back(QDir::cleanPath(folder).toStdString());
    }
    m_model.addExcludedFolders(paths);
}

}  // namespace zizarer
