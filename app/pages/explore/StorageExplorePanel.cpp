// SPDX-License-Identifier: MIT
#include "pages/explore/StorageExplorePanel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>

#include "diskcore/cleanup/ChromeSigningClones.h"
#include "model/ExplorerModel.h"
#include "model/StorageLabels.h"
#include "pages/common/AppColors.h"
#include "pages/common/Divider.h"
#include "pages/common/DoodleArt.h"
#include "pages/common/ExplorerInput.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/explore/FolderListModel.h"
#include "pages/explore/StorageFreeSpaceView.h"
#include "pages/inspector/ChromeSigningCopiesView.h"
#include "pages/inspector/SizeExplanationView.h"
#include <QDialog>
#include "pages/common/ScrollingPage.h"
#include "pages/common/UiText.h"
#include "pages/map/DiskMapView.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {
namespace {

// Builds the storage explorer's page in steps and keeps it in line with the model: a header with a
// filter, view controls, a summary, and a stack that shows an empty notice, a row list or a map.
// Clicks and typing change the explorer model or the inspector binding; the model's signals lead
// through m_rebuild to refresh, which reads the state again and rewrites the widgets. The build
// steps depend on their order, and follow has to be last because refresh uses widgets from all the
// earlier ones. The mode table serves both the mode button and its menu.
struct ModeInfo {
    MapMode mode;
    const char* symbol;
};

// The menu lists the modes in this order. A mode left out here could not be picked from the menu,
// and its button would fall back to the folder symbol.
constexpr ModeInfo kModes[] = {
    {MapMode::folders, "folder"},          {MapMode::sunburst, "circle.dotted.circle"},
    {MapMode::flame, "chart.bar.xaxis"},   {MapMode::bubbles, "circle.grid.3x3"},
    {MapMode::mindMap, "point.3.connected.trianglepath.dotted"},
    {MapMode::top, "chart.bar.fill"},      {MapMode::age, "calendar"},
    {MapMode::types, "tag"},               {MapMode::treemap, "rectangle.split.3x3"},
};

QString symbolOf(MapMode mode) {
    for (const ModeInfo& info : kModes) {
        if (info.mode == mode) {
            return QString::fromLatin1(info.symbol);
        }
    }
    return QStringLiteral("folder");
}

// The answer is used twice in refresh: these modes hide the bytes and file entries buttons, and
// they show the empty view when the visible list is empty. It does not mean that the list widget
// is used; only the folders mode shows that, and the others go to the map view.
bool isListMode(MapMode mode) {
    return mode == MapMode::folders || mode == MapMode::top || mode == MapMode::age || mode == MapMode::types;
}

// A text field drawn on the canvas with a rounded mint outline.
class FilterField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent* event) override {
        // The base class paints first so that the outline lies on top of the field's background.
        // The outline is stronger while the field has focus, 0.8 against 0.45, and replaces the
        // frame that buildHeader turns off.
        QLineEdit::paintEvent(event);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(quovary::qvOpacity(Tints::mint(), hasFocus() ? 0.8 : 0.45), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

}  // namespace

StorageExplorePanel::StorageExplorePanel(ExplorerModel& model, InspectorBinding inspector,
                                         QWidget* parent)
    : SteppedPage(parent),
      m_model(model),
      m_inspector(std::move(inspector)),
      m_rebuild([this] { refresh(); }) {
    setObjectName(QStringLiteral("storage-explore-panel"));
    auto* body = makeScrollingPage(this);
    auto* column = new QVBoxLayout(body);
    column->setObjectName(QStringLiteral("panel-column"));
    // Widgets appear in the column in the order in which the steps add them. The list step must
    // also precede the map step, because it creates the stack that buildMap fills further and then
    // adds to the column.
    addBuildStep([this, column] {
        column->addWidget(buildHeader());
        column->addWidget(buildControls());
    });
    addBuildStep([this, body, column] { buildSummary(body, column); });
    addBuildStep([this, body] { buildList(body); });
    addBuildStep([this, column] { buildMap(column); });
    addBuildStep([this] { follow(); });
}

void StorageExplorePanel::buildSummary(QWidget* body, QVBoxLayout* column) {
    m_summary = new QWidget(body);
    m_summaryRow = new QBoxLayout(QBoxLayout::LeftToRight, m_summary);
    m_summaryRow->setContentsMargins(0, 0, 0, 0);
    m_summaryText = makeLabel(QString(), TextTone::ink, sans(11, quovary::QVFontWeight::medium), m_summary);
    m_summaryText->setWordWrap(true);
    m_summaryRow->addWidget(m_summaryText, 1);
    m_hint = makeLabel(QStringLiteral("Select to inspect · Alt-click or M to mark · Double-click to open"),
                       TextTone::secondary, sans(11), m_summary);
    m_summaryRow->addWidget(m_hint, 0, Qt::AlignRight | Qt::AlignTop);
    column->addWidget(m_summary);

    m_diskNote = makeLabel(QStringLiteral("Shared files and snapshots can make file totals differ from disk usage."),
                           TextTone::secondary, sans(11), body);
    m_diskNote->setWordWrap(true);
    m_diskNote->setToolTip(QStringLiteral(
        "Hard links count once, and shared extents on reflink file systems are counted as uncertain. Partial block "
        "sharing and snapshots can still inflate allocations beyond physical usage or recoverable space."));
    column->addWidget(m_diskNote);
    // An empty layout holds the place between the note and the divider. Refresh puts the signing
    // copies view into it and takes it out again, without having to work out a position in the
    // column.
    m_signingSlot = new QVBoxLayout;
    m_signingSlot->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_signingSlot);
    column->addWidget(new Divider(0.18, Qt::Horizontal, body));
    column->addWidget(new StorageFreeSpaceView(m_model, body));
}

// Creates the stack with its empty view and list, but leaves the stack out of the column; buildMap
// adds it once the map is in as well.
void StorageExplorePanel::buildList(QWidget* body) {
    m_stack = new QStackedWidget(body);
    m_empty = new StorageEmptyView(QStringLiteral("No matching items"), QStringLiteral("folder"),
                                   QStringLiteral("Try another filter or open a different folder."), m_stack);
    m_empty->setMinimumHeight(260);
    m_stack->addWidget(m_empty);

    m_list = new QListView(m_stack);
    m_list->setObjectName(QStringLiteral("folder-list"));
    m_list->setAccessibleName(QStringLiteral("Folder items"));
    m_list->setFrameShape(QFrame::NoFrame);
    // With uniform sizes the view measures one row and applies the result to the others, which
    // matters for very large folders. It holds only while FolderRowDelegate returns the same
    // height for every row.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rows = new FolderListModel(m_model, m_list);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new FolderRowDelegate(m_list));
    m_list->setFixedHeight(400);
    // The two functions translate between rows and nodes, so the shared input code can work on
    // this list without knowing its model class.
    ExplorerInput::installListInput(m_model, m_list,
                                    {[this](int row) { return m_rows->node(row); },
                                     [this](int64_t id) { return m_rows->rowOf(id); }});
    // setModel gives the view a new selection model, so this connection must come after it; made
    // earlier, it would listen to an object no longer in use.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { selectFromList(); });
    // A click on the row that is already current emits no currentChanged. Listening to clicks as
    // well lets such a click select the node again after the model's selection has moved
    // elsewhere.
    connect(m_list, &QListView::clicked, this, [this] { selectFromList(); });
    connect(m_list, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const diskcore::DiskNode* node = m_rows->node(index.row())) {
            m_model.open(*node);
        }
    });
    m_stack->addWidget(m_list);
}

void StorageExplorePanel::buildMap(QVBoxLayout* column) {
    m_map = new DiskMapView(m_model, false, 260, m_stack);
    m_map->setMinimumHeight(400);
    m_stack->addWidget(m_map);
    column->addWidget(m_stack);
    // The stretch takes the spare height below the stack, so a widget added to the column after it
    // would end up at the bottom of the page.
    column->addStretch(1);
}

void StorageExplorePanel::follow() {
    // Each edit restarts this single-shot timer, so the search runs once typing has paused for
    // kFilterDelayMs: typing "log" quickly starts one search, not three.
    m_filterDelay = new QTimer(this);
    m_filterDelay->setSingleShot(true);
    m_filterDelay->setInterval(kFilterDelayMs);
    connect(m_filterDelay, &QTimer::timeout, this, [this] {
        const std::string text = m_filter->text().toStdString();
        // Typing a letter and deleting it again within the delay leaves the text equal to the
        // model's search, and then nothing is sent.
        if (text != m_model.search()) {
            m_model.setSearch(text);
        }
    });

    // These cover the model values that refresh reads. One action can change several of them, and
    // all lead to the same rebuild; refreshPending can run a waiting one at once.
    for (auto signal : ExplorerModel::ChangeSignals{&ExplorerModel::scanChanged, &ExplorerModel::focusChanged, &ExplorerModel::selectedChanged,
                        &ExplorerModel::searchChanged, &ExplorerModel::allocatedChanged, &ExplorerModel::modeChanged,
                        &ExplorerModel::mapMeasureChanged, &ExplorerModel::visibleChanged, &ExplorerModel::busyChanged,
                        &ExplorerModel::scanStorageAccountingChanged, &ExplorerModel::storageInspectorRequestChanged}) {
        m_rebuild.follow(&m_model, signal);
    }
    ExplorerInput::installParentKeys(m_model, this);
    // Until this is set, resizeEvent leaves the rows alone, since they may not exist yet. The
    // layout for the current size is therefore applied here, and the widgets are filled straight
    // away without waiting for a signal.
    m_built = true;
    applyCompact(compactFor(size()));
    m_rebuild.now();
}

// The header is created without a parent and gets one when the constructor's first step adds it to
// the column.
QWidget* StorageExplorePanel::buildHeader() {
    auto* header = new QWidget;
    m_headerRow = new QBoxLayout(QBoxLayout::LeftToRight, header);
    m_headerRow->setContentsMargins(0, 0, 0, 0);

    auto* titleGroup = new QHBoxLayout;
    titleGroup->setSpacing(10);
    auto* doodle = new DoodleArt(DoodleTopic::explore, header);
    doodle->setFixedSize(48, 48);
    titleGroup->addWidget(doodle);
    m_parent = new StorageButton(QString(), QStringLiteral("Parent folder"), QStringLiteral("chevron.left"), false,
                                 header);
    m_parent->setToolTip(QStringLiteral("Parent folder"));
    connect(m_parent, &QAbstractButton::clicked, this, [this] { m_model.goUp(); });
    titleGroup->addWidget(m_parent);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(3);
    QFont titleFont = quovary::QVFonts::font(QStringLiteral("Figtree"), 26, quovary::QVFontWeight::semibold, false,
                                             QFont::SansSerif);
    m_title = makeLabel(QStringLiteral("Folder"), TextTone::ink, titleFont, header);
    m_title->setObjectName(QStringLiteral("panel-title"));
    m_title->setMinimumWidth(60);
    // The Ignored policy keeps a long folder name from widening the whole page; the label takes
    // the width it is given, down to the minimum of 60. The location line below follows the same
    // policy without a minimum.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(m_title);
    m_location = makeLabel(QString(), TextTone::secondary, sans(11), header);
    m_location->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    titles->addWidget(m_location);
    titleGroup->addLayout(titles, 1);
    m_headerRow->addLayout(titleGroup, 1);

    m_headerSpacer = new QWidget(header);
    m_headerSpacer->setFixedWidth(8);
    m_headerRow->addWidget(m_headerSpacer);

    auto* actions = new QHBoxLayout;
    m_rescan = new StorageButton(QStringLiteral("rescan"), QStringLiteral("Rescan"), QStringLiteral("arrow.clockwise"),
                                 false, header);
    connect(m_rescan, &QAbstractButton::clicked, this, &StorageExplorePanel::rescan);
    actions->addWidget(m_rescan);
    m_inspectorButton = new StorageButton(QStringLiteral("inspector"), QStringLiteral("Inspector"),
                                          QStringLiteral("sidebar.right"), false, header);
    connect(m_inspectorButton, &QAbstractButton::clicked, this, [this] {
        // The binding's functions may be unset, and toggling needs both of them. Whether the
        // inspector is shown comes from the binding and not from the model, so the button's look
        // is refreshed directly instead of through a model signal.
        if (m_inspector.setShown && m_inspector.shown) {
            m_inspector.setShown(!m_inspector.shown());
        }
        m_rebuild.now();
    });
    actions->addWidget(m_inspectorButton);
    m_headerRow->addLayout(actions);

    m_filter = new FilterField(header);
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setPlaceholderText(QStringLiteral("Filter this folder"));
    m_filter->setAccessibleName(QStringLiteral("Filter this folder"));
    m_filter->setFrame(false);
    m_filter->setTextMargins(9, 0, 9, 0);
    m_filter->setFixedHeight(30);
    m_filter->setMaximumWidth(220);
    m_filter->setMinimumWidth(140);
    m_filter->setFont(sans(13));
    // textEdited reports only edits made by the user. With textChanged, the setText call in
    // refresh would start the delay too.
    connect(m_filter, &QLineEdit::textEdited, this, [this] { m_filterDelay->start(); });
    m_headerRow->addWidget(m_filter);
    return header;
}

QWidget* StorageExplorePanel::buildControls() {
    auto* controls = new QWidget;
    m_controlRow = new QBoxLayout(QBoxLayout::LeftToRight, controls);
    m_controlRow->setContentsMargins(0, 0, 0, 0);

    auto* modeGroup = new QHBoxLayout;
    modeGroup->setSpacing(10);
    // The button starts without title or symbol, because refresh sets both from the current mode.
    m_modeButton = new StorageButton(QString(), QString(), QString(), false, controls);
    m_modeButton->setObjectName(QStringLiteral("map-mode"));
    connect(m_modeButton, &QAbstractButton::clicked, this, &StorageExplorePanel::showModeMenu);
    modeGroup->addWidget(m_modeButton);

    // One container holds both measure buttons so that refresh can hide them together in the list
    // modes.
    m_measureGroup = new QWidget(controls);
    auto* measure = new QHBoxLayout(m_measureGroup);
    measure->setContentsMargins(0, 0, 0, 0);
    measure->setSpacing(4);
    m_bytes = new StorageButton(QStringLiteral("bytes"), QStringLiteral("Bytes"), QString(), false, m_measureGroup);
    m_files = new StorageButton(QStringLiteral("file entries"), QStringLiteral("File entries"), QString(), false,
                                m_measureGroup);
    // The buttons only write to the model; which one looks chosen is decided in refresh, so it is
    // also right when the measure changes from elsewhere.
    connect(m_bytes, &QAbstractButton::clicked, this, [this] { m_model.setMapMeasure(MapMeasure::bytes); });
    connect(m_files, &QAbstractButton::clicked, this, [this] { m_model.setMapMeasure(MapMeasure::files); });
    measure->addWidget(m_bytes);
    measure->addWidget(m_files);
    modeGroup->addWidget(m_measureGroup);
    m_controlRow->addLayout(modeGroup);

    // The stretch on this empty widget pushes the size buttons to the right edge. It is a widget
    // and not a plain stretch so that applyCompact can hide it.
    m_controlSpacer = new QWidget(controls);
    m_controlRow->addWidget(m_controlSpacer, 1);

    auto* sizes = new QHBoxLayout;
    sizes->setSpacing(6);
    auto* explain = new StorageButton(QString(), QStringLiteral("Explain disk usage, scan coverage and file sizes"),
                                      QStringLiteral("info.circle"), false, controls);
    connect(explain, &QAbstractButton::clicked, this, &StorageExplorePanel::showSizeExplanation);
    sizes->addWidget(explain);
    m_onDisk = new StorageButton(QStringLiteral("on disk"), QStringLiteral("On disk"), QString(), false, controls);
    m_logical = new StorageButton(QStringLiteral("logical"), QStringLiteral("Logical"), QString(), false, controls);
    connect(m_onDisk, &QAbstractButton::clicked, this, [this] { m_model.setAllocated(true); });
    connect(m_logical, &QAbstractButton::clicked, this, [this] { m_model.setAllocated(false); });
    sizes->addWidget(m_onDisk);
    sizes->addWidget(m_logical);
    m_controlRow->addLayout(sizes);
    return controls;
}

void StorageExplorePanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const bool compact = compactFor(size());
    // Rearranging happens only when the size crosses the limit between the two layouts, not on
    // every step of a resize.
    if (m_built && compact != m_compact) {
        applyCompact(compact);
    }
}

// Turning the box layouts from horizontal to vertical rearranges the same widgets, so nothing is
// rebuilt and the filter keeps its text. The two spacers are hidden because in a vertical layout
// they would only add empty space.
void StorageExplorePanel::applyCompact(bool compact) {
    m_compact = compact;
    const auto direction = compact ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    m_headerRow->setDirection(direction);
    m_controlRow->setDirection(direction);
    m_summaryRow->setDirection(direction);
    m_headerRow->setSpacing(compact ? 12 : 10);
    m_controlRow->setSpacing(compact ? 12 : 10);
    m_headerSpacer->setVisible(!compact);
    m_controlSpacer->setVisible(!compact);
    m_hint->setVisible(!compact);
    // The column is not a member but is found by the object name given in the constructor. If the
    // two names differed, the insets and spacing would silently stop changing.
    if (auto* column = findChild<QVBoxLayout*>(QStringLiteral("panel-column"))) {
        const int inset = compact ? 16 : 26;
        column->setContentsMargins(inset, inset, inset, inset);
        column->setSpacing(compact ? 12 : 16);
    }
}

void StorageExplorePanel::refreshPending() {
    // Brings the widgets up to date at once for a caller that cannot wait for the scheduled
    // rebuild, and costs nothing when none is waiting.
    if (m_rebuild.isPending()) {
        m_rebuild.now();
    }
}

// Derives the whole page from the model on every run and relies on no particular signal, so it can
// be called at any time once all build steps are done. Expensive parts, such as the signing view
// and the search for the selected row, are skipped when their input has not changed.
void StorageExplorePanel::refresh() {
    const auto& scan = m_model.scan();
    const int64_t focus = m_model.focus();
    // The order of the tests matters: the scan must exist before its nodes are counted, and the
    // focus must not be negative before it is cast to an unsigned type. With 10 nodes, 0 to 9 are
    // valid. The code below indexes the nodes only when this holds.
    const bool validFocus = scan && focus >= 0 && static_cast<size_t>(focus) < scan->nodes.size();

    if (validFocus) {
        const diskcore::DiskNode& node = scan->nodes[static_cast<size_t>(focus)];
        const std::string path = scan->path(focus);
        m_title->setText(qs(StorageLabels::component(node.name)));
        m_location->setText(qs(StorageLabels::location(path)));
        // The label shows a reworded location, so the tooltip gives the path itself.
        m_location->setToolTip(qs(path));
        m_location->setVisible(true);
    } else {
        m_title->setText(QStringLiteral("Folder"));
        m_location->setVisible(false);
    }
    // Node 0 is the root of the scan and has no parent to go to.
    m_parent->setEnabled(focus != 0);
    m_rescan->setEnabled(scan && !m_model.busy());
    const bool inspectorShown = m_inspector.shown && m_inspector.shown();
    m_inspectorButton->setProminent(inspectorShown);
    m_inspectorButton->setToolTip(inspectorShown ? QStringLiteral("Hide Inspector") : QStringLiteral("Show Inspector"));
    m_inspectorButton->setAccessibleDescription(inspectorShown ? QStringLiteral("Selected") : QString());
    // While the delay runs, the field is ahead of the model: the user may have typed "log" while
    // the search is still "lo", and copying it back would erase the last letter. Equal text is
    // left alone because setText would move the cursor to the end.
    if (!m_filterDelay->isActive() && m_filter->text().toStdString() != m_model.search()) {
        m_filter->setText(qs(m_model.search()));
    }

    const MapMode mode = m_model.mode();
    const QString modeTitle = qs(rawValue(mode));
    m_modeButton->setTitle(modeTitle, QStringLiteral("View: ") + modeTitle);
    m_modeButton->setSymbol(symbolOf(mode));
    m_measureGroup->setVisible(!isListMode(mode));
    m_bytes->setProminent(m_model.mapMeasure() == MapMeasure::bytes);
    m_files->setProminent(m_model.mapMeasure() == MapMeasure::files);
    m_onDisk->setProminent(m_model.allocated());
    m_logical->setProminent(!m_model.allocated());
    m_onDisk->setAccessibleDescription(m_model.allocated() ? QStringLiteral("Selected") : QString());
    m_logical->setAccessibleDescription(!m_model.allocated() ? QStringLiteral("Selected") : QString());

    m_summary->setVisible(validFocus);
    if (validFocus) {
        const diskcore::DiskNode& node = scan->nodes[static_cast<size_t>(focus)];
        const auto& accounting = m_model.scanStorageAccounting();
        // The accounting describes the scan as a whole, so its summary fits only the root and only
        // sizes on disk. A subfolder or the logical sizes get the folder's own description.
        if (focus == 0 && m_model.allocated() && accounting) {
            m_summaryText->setText(qs(accounting->summary()));
        } else {
            m_summaryText->setText(qs(m_model.folderSizeDescription(node)));
        }
        m_summaryText->setToolTip(accounting ? qs(accounting->explanation() +
                                                  "\n\nCapacity measured after this scan; rescan to update.")
                                             : QStringLiteral("Totals include only files reached by this scan."));
    }
    m_diskNote->setVisible(m_model.allocated());

    // The browser signing-copy panel for a focus inside the store.
    const int64_t signingFocus = validFocus && diskcore::ChromeSigningClones::location(scan->path(focus)) ? focus : -1;
    // The view is rebuilt only when its folder changes, not on every refresh. The value -1 means
    // no view: going from node 12 to 15 inside the store replaces it, and leaving the store
    // changes 15 to -1 and removes it.
    if (signingFocus != m_signingFocus) {
        m_signingFocus = signingFocus;
        while (QLayoutItem* item = m_signingSlot->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (signingFocus >= 0) {
            m_signingSlot->addWidget(new ChromeSigningCopiesView(m_model, signingFocus, this));
        }
    }

    // Content: the empty view, the folder list or the map.
    Content content = Content::map;
    // The map's items are the focused folder's direct children: only their
    // count matters here (building the map's list would copy them).
    const bool noItems = !validFocus || scan->nodes[static_cast<size_t>(focus)].childCount == 0;
    // A folder without children is empty in every mode. One whose items are all filtered out is
    // empty only in the list modes; the other modes go on showing the map, and the visible list is
    // not consulted for them.
    if (noItems || (isListMode(mode) && m_model.visible().empty())) {
        content = Content::empty;
    } else if (mode == MapMode::folders) {
        content = Content::folderList;
    }
    m_content = content;
    // The three pages have different classes, so the casts give the conditional expression one
    // common type.
    m_stack->setCurrentWidget(content == Content::empty        ? static_cast<QWidget*>(m_empty)
                              : content == Content::folderList ? static_cast<QWidget*>(m_list)
                                                               : m_map);
    // A stack otherwise asks for the space of its largest page, which would leave a gap under the
    // smaller ones. The 400 matches the list's fixed height and the 260 the empty view's minimum.
    m_stack->setFixedHeight(content == Content::folderList ? 400
                            : content == Content::map      ? DiskMapView::kPanelHeight
                                                           : 260);

    // Keep the list's selection on the model's.
    // The search runs only when the list's current row is another node, so
    // a folder of a million items is not walked on every refresh.
    if (const auto& selected = m_model.selected()) {
        const diskcore::DiskNode* current = m_rows->node(m_list->currentIndex().row());
        // The -1 stands for nothing to do, whether the row is already current or the search did
        // not find the node, for example because the filter hides it. In that case the list keeps
        // its current row.
        const int row = current && current->id == *selected ? -1 : m_rows->rowOf(*selected);
        if (row >= 0) {
            // The row below is listed too, for the arrow down: the view
            // does not scroll to a current row set here, so it would not
            // list more by itself.
            m_rows->listThrough(row + 1);
            // With its signals blocked, the selection model does not emit currentChanged, so
            // selectFromList does not send the model's own selection back to it. The blocker ends
            // with this scope, before the user can act on the list.
            QSignalBlocker block(m_list->selectionModel());
            m_list->setCurrentIndex(m_rows->index(row));
        }
    }
}

// One click can arrive here twice, as currentChanged and as clicked; the comparison makes the
// second call do nothing. When the list has no current row, for example after a relist, node gives
// null and the model keeps its selection.
void StorageExplorePanel::selectFromList() {
    if (const diskcore::DiskNode* node = m_rows->node(m_list->currentIndex().row())) {
        if (m_model.selected() != node->id) {
            m_model.setSelected(node->id);
        }
    }
}

void StorageExplorePanel::rescan() {
    // Starts again from the same root, with the protected folder choice of the last scan, so the
    // user is not asked for either. Without a scan there is no root to repeat and the call does
    // nothing.
    if (const auto& scan = m_model.scan()) {
        m_model.start(scan->rootPath, std::nullopt, m_model.lastScanAllowedProtectedFolder(), true, false);
    }
}

void StorageExplorePanel::showModeMenu() {
    // The menu can live on the stack because exec returns only after it has closed, and a chosen
    // action has run by then.
    QMenu menu(this);
    giveMnemonics(&menu);
    menu.setAccessibleName(QStringLiteral("Map mode"));
    for (const ModeInfo& info : kModes) {
        QAction* action = menu.addAction(quovary::QVIcons::icon(QString::fromLatin1(info.symbol), AppColors::ink()),
                                         qs(rawValue(info.mode)));
        action->setCheckable(true);
        action->setChecked(info.mode == m_model.mode());
        // The mode is captured by value for use when the action fires. It is set before
        // refreshFocus, so that call already finds the new mode in place.
        connect(action, &QAction::triggered, this, [this, mode = info.mode] {
            m_model.setMode(mode);
            m_model.refreshFocus();
        });
    }
    menu.exec(m_modeButton->mapToGlobal(QPoint(0, m_modeButton->height() + 2)));
}

void StorageExplorePanel::showSizeExplanation() {
    auto* popover = new QDialog(this, Qt::Popup);
    // The popover is shown without waiting, so this method returns while it is still open.
    // Deleting it on close also frees its contents, which are all its children.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setFixedSize(420, 480);
    auto* layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(popover);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* inner = new QVBoxLayout(content);
    inner->setContentsMargins(22, 22, 22, 22);
    inner->addWidget(new SizeExplanationView(m_model.scanStorageAccounting(), m_model.scan().get(), content,
                                             m_model.scanFileSystem()));
    inner->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll);
    popover->setPalette(palette());
    popover->setAutoFillBackground(true);
    // A click on the info button makes that button the sender and the anchor. A direct call has no
    // sender, and the popover is then placed at the on disk button.
    QWidget* anchor = sender() ? qobject_cast<QWidget*>(sender()) : m_onDisk;
    // Aligns the right edges: for an anchor 30 wide the popover starts at 30 - 420 = -390 and so
    // ends at 30. The 420 must match the fixed width set above.
    popover->move(anchor->mapToGlobal(QPoint(anchor->width() - 420, anchor->height() + 4)));
    popover->show();
}

// Like the list input and the parent keys, this goes through ExplorerInput and works on the
// model's selection, so it does not depend on which page of the stack is showing.
bool StorageExplorePanel::openKeyboardSelection() { return ExplorerInput::openSelection(m_model); }

bool StorageExplorePanel::stageKeyboardSelection() { return ExplorerInput::stageSelection(m_model); }

}  // namespace zizarer
