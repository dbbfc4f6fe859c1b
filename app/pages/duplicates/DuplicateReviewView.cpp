// SPDX-License-Identifier: MIT
#include "pages/duplicates/DuplicateReviewView.h"

#include <QAbstractListModel>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

#include "diskcore/duplicates/DuplicateRetention.h"
#include "model/duplicates/DuplicateReviewModel.h"
#include "pages/common/AppColors.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

// The groups as list rows, built only as they are painted.
class DuplicateGroupListModel : public QAbstractListModel {
public:
    // Custom item roles start above Qt::UserRole so they cannot collide with Qt's own.
    // GroupRowDelegate reads the caption and the highlight through them, and so needs neither the
    // groups nor the scan.
    static constexpr int kCountRole = Qt::UserRole + 1;
    static constexpr int kSelectedRole = Qt::UserRole + 2;

    // Scan, groups and selection change together between beginResetModel and endResetModel, so the
    // view never pairs new groups with the old scan. A reset also makes the view drop its old
    // indexes.
    void reset(diskcore::SharedScan scan, std::vector<diskcore::DuplicateGroup> groups, std::string selected) {
        beginResetModel();
        m_scan = std::move(scan);
        m_groups = std::move(groups);
        m_selected = std::move(selected);
        endResetModel();
    }
    // A new selection alters two rows, the one losing the highlight and the one gaining it. The
    // ids are not mapped to rows here, so the whole range is announced. With no groups the last
    // row would be -1, hence the check.
    void setSelected(std::string selected) {
        m_selected = std::move(selected);
        if (!m_groups.empty()) {
            emit dataChanged(index(0), index(rowCount() - 1));
        }
    }
    // There is no range check: `row` must come from a current index of this model, as it does in
    // the list's click handler.
    const diskcore::DuplicateGroup& group(int row) const { return m_groups[static_cast<size_t>(row)]; }
    // The list is flat, so a valid parent has no children. Calling it without an argument, as
    // setSelected does, counts the top-level rows.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_groups.size());
    }
    // Without a scan every role is empty even though rowCount still counts the groups, because the
    // name is looked up in the scan. Name and count are worked out on each call and not stored.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !m_scan) {
            return {};
        }
        const auto& group = m_groups[static_cast<size_t>(index.row())];
        const QString name = DuplicateReviewView::groupName(group, *m_scan);
        const QString copies = QString::number(static_cast<qlonglong>(group.nodeIDs().size()));
        switch (role) {
        case Qt::DisplayRole:
            return name;
        case kCountRole:
            return copies + QStringLiteral(" copies · inspect to choose");
        case kSelectedRole:
            // Compared by group id and not by row, so the highlight stays with its group when the
            // order changes. An empty id stands for no selection.
            return group.id() == m_selected;
        case Qt::AccessibleTextRole:
            return QStringLiteral("Inspect ") + name + QStringLiteral(", ") + copies + QStringLiteral(" copies");
        default:
            return {};
        }
    }

private:
    diskcore::SharedScan m_scan;
    std::vector<diskcore::DuplicateGroup> m_groups;
    std::string m_selected;
};

namespace {

// One group row: the name (medium, two lines at most, shortened in the
// middle) over "N copies · inspect to choose", in a rounded outlined frame.
class GroupRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // From the top: 12 padding, two name lines, a 6 gap, the caption line, 12 padding, and 8 left
    // free below the frame as the gap between rows. The height does not depend on the index, which
    // setUniformItemSizes(true) on the list relies on. A change to the spacing here has to be
    // matched in paint().
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const QFontMetrics name(sans(13, quovary::QVFontWeight::medium));
        const QFontMetrics caption(sans(11));
        return {option.rect.width(), 12 + name.lineSpacing() * 2 + 6 + caption.lineSpacing() + 12 + 8};
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool selected = index.data(DuplicateGroupListModel::kSelectedRole).toBool();
        // The half pixel puts the middle of the 1-wide outline on pixel centres, so it is drawn
        // sharp. At the bottom, 8.5 is that half pixel plus the 8 gap counted in sizeHint.
        const QRectF frame = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -8.5);
        QPainterPath path;
        path.addRoundedRect(frame, 10, 10);
        QColor fill = selected ? Tints::mint() : AppColors::ink();
        fill.setAlphaF(selected ? 0.14 : 0.04);
        painter->fillPath(path, fill);
        QColor outline = Tints::mint();
        outline.setAlphaF(selected ? 0.5 : 0.12);
        painter->setPen(QPen(outline, 1));
        painter->drawPath(path);

        const QRect inner = frame.toRect().adjusted(12, 12, -12, -12);
        const QFont nameFont = sans(13, quovary::QVFontWeight::medium);
        const QFontMetrics metrics(nameFont);
        const QString name = index.data(Qt::DisplayRole).toString();
        // Two lines at most: the whole name when it fits, else shortened in
        // the middle to what two lines hold.
        QString shown = name;
        // With an inner width of 200, a name up to 400 wide is passed on whole, while one of 450
        // is shortened to 400 less two average characters. That slack allows for the space left
        // over at the end of the first line, where the next character no longer fits.
        if (metrics.horizontalAdvance(name) > inner.width() * 2) {
            shown = metrics.elidedText(name, Qt::ElideMiddle, inner.width() * 2 - metrics.averageCharWidth() * 2);
        }
        painter->setFont(nameFont);
        painter->setPen(AppColors::ink());
        const QRect nameBox(inner.left(), inner.top(), inner.width(), metrics.lineSpacing() * 2);
        // Receives the rectangle the text really took up. The caption is placed 6 below it, so
        // under a one-line name it moves up instead of leaving an empty second line.
        QRect used;
        // File names often have no spaces, so the text may break at any character. Breaking at
        // words alone would let a long name run out of the box.
        painter->drawText(nameBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere, shown, &used);
        painter->setFont(sans(11));
        painter->setPen(Tints::secondaryText());
        const QFontMetrics caption(sans(11));
        painter->drawText(QRect(inner.left(), used.bottom() + 6, inner.width(), caption.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignTop, index.data(DuplicateGroupListModel::kCountRole).toString());
        painter->restore();
    }
};

// Builds an icon and a wrapping label in one holder. The label is returned so its text can change
// later, and the holder goes out through `row`, which must not be null, for the caller to put in a
// layout. The holder is the label's direct parent: refresh() hides icon and text together through
// parentWidget(), so no widget may be put between them.
QLabel* notice(const QString& symbol, const QString& text, QWidget* parent, QWidget** row) {
    auto* holder = new QWidget(parent);
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(holder);
    icon->setPixmap(quovary::QVIcons::pixmap(symbol, 13, Tints::yellow(), parent->devicePixelRatioF()));
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto* label = makeLabel(text, TextTone::yellow, sans(12), holder);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    *row = holder;
    return label;
}

// The offered percentages serve as both label and item data. readSettings() adds an entry when the
// stored value is not among them.
constexpr int kDepths[] = {1, 10, 25, 50, 100};
constexpr int kReaderCounts[] = {1, 2, 4, 8};

}  // namespace

// A group is named after its first copy. Node ids are indexes into scan.nodes, so an empty group,
// a negative id, or one past the end, such as id 7 in a scan of 5 nodes, gives the fallback text
// instead of reading out of bounds.
QString DuplicateReviewView::groupName(const diskcore::DuplicateGroup& group, const diskcore::ScanResult& scan) {
    const auto& ids = group.nodeIDs();
    if (ids.empty() || ids.front() < 0 || static_cast<size_t>(ids.front()) >= scan.nodes.size()) {
        return QStringLiteral("Unavailable group");
    }
    return qs(scan.nodes[static_cast<size_t>(ids.front())].name);
}

// Only 1 takes the singular; other counts are written with the locale's digit grouping, so 1200
// reads "1,200 files changed…" in US English. Zero would give "0 files", but refresh() hides the
// row then.
QString DuplicateReviewView::changedFilesNote(int64_t count) {
    if (count == 1) {
        return QStringLiteral("1 file changed since the scan; rescan to include it");
    }
    return QLocale().toString(static_cast<qlonglong>(count)) +
           QStringLiteral(" files changed since the scan; rescan to include them");
}

// The order matters: all widgets are made first, then the stored settings are put into them, then
// the signals are connected, and last refreshGroups() fills the page. The model is held by
// reference and has to outlive this view.
DuplicateReviewView::DuplicateReviewView(DuplicateReviewModel& model, DuplicateReviewActions actions, QWidget* parent)
    : QWidget(parent), m_model(model), m_actions(std::move(actions)) {
    setObjectName(QStringLiteral("duplicate-review"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    // Header.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto* title = new quovary::QVSectionHeader(QStringLiteral("Duplicates"), 28, this);
    title->setAccessibleName(QStringLiteral("Duplicates"));
    titles->addWidget(title);
    auto* lede = makeLabel(QStringLiteral("Compare identical files. Choose which copies to keep before staging the others."),
                           TextTone::secondary, sans(14), this);
    lede->setWordWrap(true);
    titles->addWidget(lede);
    header->addLayout(titles, 1);
    header->addSpacing(8);
    m_primary = new StorageButton(QStringLiteral("Find duplicates"), QString(), QString(), true, this);
    // One button both starts and cancels. The model is asked at the moment of the click, not when
    // the title was last set, and a callback that was not supplied makes the click do nothing.
    connect(m_primary, &QAbstractButton::clicked, this, [this] {
        if (m_model.groups().loading) {
            if (m_actions.onCancel) {
                m_actions.onCancel();
            }
        } else if (m_actions.onFind) {
            m_actions.onFind();
        }
    });
    header->addWidget(m_primary, 0, Qt::AlignTop);
    column->addLayout(header);

    // Controls.
    m_controls = new QWidget(this);
    auto* controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(10);
    controls->addWidget(makeLabel(QStringLiteral("Search depth"), TextTone::ink, sans(12), m_controls));
    m_depth = new QComboBox(m_controls);
    m_depth->setFont(sans(12));
    m_depth->setAccessibleName(QStringLiteral("Search depth"));
    // The number is stored as item data next to its "%" label, so the handlers and refresh() read
    // currentData() and never parse the text.
    for (int depth : kDepths) {
        m_depth->addItem(QString::number(depth) + QLatin1Char('%'), depth);
    }
    controls->addWidget(m_depth);
    controls->addSpacing(8);
    controls->addWidget(makeLabel(QStringLiteral("Readers"), TextTone::ink, sans(12), m_controls));
    m_readers = new QComboBox(m_controls);
    m_readers->setFont(sans(12));
    m_readers->setAccessibleName(QStringLiteral("Readers"));
    for (int count : kReaderCounts) {
        m_readers->addItem(QString::number(count), count);
    }
    controls->addWidget(m_readers);
    controls->addSpacing(8);
    m_cache = new QCheckBox(QStringLiteral("Reuse verified hashes"), m_controls);
    m_cache->setFont(sans(12));
    controls->addWidget(m_cache);
    controls->addStretch(1);
    column->addWidget(m_controls);
    m_verbose = new QCheckBox(QStringLiteral("Show check log"), this);
    m_verbose->setFont(sans(12));
    column->addWidget(m_verbose);

    // The log, collapsed at first.
    m_logSection = new QWidget(this);
    auto* log = new QVBoxLayout(m_logSection);
    log->setContentsMargins(0, 0, 0, 0);
    log->setSpacing(6);
    m_logToggle = new QToolButton(m_logSection);
    m_logToggle->setText(QStringLiteral("Check log (latest 100 entries)"));
    m_logToggle->setCheckable(true);
    m_logToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_logToggle->setArrowType(Qt::RightArrow);
    m_logToggle->setAutoRaise(true);
    m_logToggle->setFont(sans(12));
    log->addWidget(m_logToggle);
    m_logText = new QPlainTextEdit(m_logSection);
    m_logText->setReadOnly(true);
    m_logText->setMaximumHeight(100);
    QFont mono(QStringLiteral("monospace"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(9);
    m_logText->setFont(mono);
    m_logText->setVisible(false);
    log->addWidget(m_logText);
    // This opens and closes only the text. Whether the section is there at all is decided in
    // refresh(), so the open state outlasts the section being hidden.
    connect(m_logToggle, &QToolButton::toggled, this, [this](bool open) {
        m_logToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_logText->setVisible(open);
    });
    column->addWidget(m_logSection);

    auto* about = makeLabel(QStringLiteral("Searches size groups ranked by potential duplicate space. 100% covers all "
                                           "eligible sizes; matches always receive full content and exact byte checks."),
                            TextTone::secondary, sans(11), this);
    about->setWordWrap(true);
    column->addWidget(about);
    QWidget* limitedRow = nullptr;
    m_limited = notice(QStringLiteral("line.3.horizontal.decrease.circle"), QString(), this, &limitedRow);
    column->addWidget(limitedRow);
    QWidget* incompleteRow = nullptr;
    m_incomplete = notice(QStringLiteral("exclamationmark.triangle"),
                          QStringLiteral("The scan is incomplete. Results cover only files that could be inspected."),
                          this, &incompleteRow);
    column->addWidget(incompleteRow);
    QWidget* changedRow = nullptr;
    m_changed = notice(QStringLiteral("arrow.clockwise"), QString(), this, &changedRow);
    column->addWidget(changedRow);

    // The state area.
    m_stack = new QStackedWidget(this);
    m_panel = new QWidget(m_stack);
    auto* panel = new QVBoxLayout(m_panel);
    panel->setContentsMargins(24, 24, 24, 24);
    panel->setSpacing(14);
    panel->addStretch(1);
    m_spinner = new QProgressBar(m_panel);
    // A range of 0 to 0 turns the bar into a busy indicator without a percentage.
    static_cast<QProgressBar*>(m_spinner)->setRange(0, 0);
    static_cast<QProgressBar*>(m_spinner)->setTextVisible(false);
    m_spinner->setFixedSize(64, 5);
    panel->addWidget(m_spinner, 0, Qt::AlignHCenter);
    m_panelSymbol = new QLabel(m_panel);
    panel->addWidget(m_panelSymbol, 0, Qt::AlignHCenter);
    m_retry = new StorageButton(QStringLiteral("try again"), QStringLiteral("Try again"), QString(), true, m_panel);
    connect(m_retry, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onFind) {
            m_actions.onFind();
        }
    });
    panel->addWidget(m_retry, 0, Qt::AlignHCenter);
    m_panelTitle = makeLabel(QString(), TextTone::ink, sans(17, quovary::QVFontWeight::semibold), m_panel);
    panel->addWidget(m_panelTitle, 0, Qt::AlignHCenter);
    m_panelDetail = makeLabel(QString(), TextTone::secondary, sans(13), m_panel);
    m_panelDetail->setWordWrap(true);
    m_panelDetail->setAlignment(Qt::AlignHCenter);
    m_panelDetail->setFixedWidth(460);
    m_panelDetail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    panel->addWidget(m_panelDetail, 0, Qt::AlignHCenter);
    panel->addStretch(1);
    m_stack->addWidget(m_panel);

    m_results = new QWidget(m_stack);
    auto* results = new QVBoxLayout(m_results);
    results->setContentsMargins(0, 0, 0, 0);
    results->setSpacing(14);
    auto* bulk = new QHBoxLayout;
    bulk->setSpacing(8);
    m_bulkCount = makeLabel(QString(), TextTone::secondary, sans(12), m_results);
    bulk->addWidget(m_bulkCount);
    m_stageNewest = new StorageButton(QStringLiteral("Stage extras · keep newest"), QString(), QString(), false, m_results);
    // The bulk buttons act on all groups at once, and the flag says whether the newest or the
    // oldest copy stays. They take no account of the checkboxes in the inspector.
    connect(m_stageNewest, &QAbstractButton::clicked, this, [this] { stageExtras(true); });
    bulk->addWidget(m_stageNewest);
    m_stageOldest = new StorageButton(QStringLiteral("Stage extras · keep oldest"), QString(), QString(), false, m_results);
    connect(m_stageOldest, &QAbstractButton::clicked, this, [this] { stageExtras(false); });
    bulk->addWidget(m_stageOldest);
    // Decided once, at construction: without a move callback there is no button and no menu.
    if (m_actions.onMove) {
        m_moveMenu = new StorageButton(QStringLiteral("Move extras…"), QString(), QString(), false, m_results);
        auto* menu = new QMenu(m_moveMenu);
        menu->addAction(QStringLiteral("Keep newest; review moves"), this, [this] { moveExtras(true); });
        menu->addAction(QStringLiteral("Keep oldest; review moves"), this, [this] { moveExtras(false); });
        m_moveMenu->setMenu(menu);
        bulk->addWidget(m_moveMenu);
    }
    bulk->addStretch(1);
    results->addLayout(bulk);

    // The group list and the inspector scroll together when the page is
    // shorter than the inspected group's copies.
    m_groupScroll = new QScrollArea(m_results);
    m_groupScroll->setFrameShape(QFrame::NoFrame);
    m_groupScroll->setWidgetResizable(true);
    m_groupScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_groupScroll->viewport()->setAutoFillBackground(false);
    m_groupArea = new QWidget(m_groupScroll);
    m_groupArea->setAutoFillBackground(false);
    m_groupLayout = new QBoxLayout(QBoxLayout::LeftToRight, m_groupArea);
    m_groupLayout->setContentsMargins(0, 0, 0, 0);
    m_listColumn = new QWidget(m_groupArea);
    auto* listColumn = new QVBoxLayout(m_listColumn);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(4);
    m_listHeader = makeLabel(QString(), TextTone::secondary, sans(11), m_listColumn);
    listColumn->addWidget(m_listHeader);
    m_list = new QListView(m_listColumn);
    m_list->setAccessibleName(QStringLiteral("Duplicate groups"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(true);
    // The view's own selection is switched off because the chosen group is tracked by id in this
    // class and painted by the delegate through kSelectedRole. The clicked signal still arrives
    // without it.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows are laid out again when the list is resized. It changes between a 240 column and the
    // full width, and the delegate sizes each row from the width it is given.
    m_list->setResizeMode(QListView::Adjust);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    m_listModel = new DuplicateGroupListModel;
    m_listModel->setParent(this);
    m_list->setModel(m_listModel);
    m_list->setItemDelegate(new GroupRowDelegate(m_list));
    // The row is turned into a group id straight away, since a row number loses its meaning at the
    // next model reset.
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex& index) { selectGroup(m_listModel->group(index.row()).id()); });
    listColumn->addWidget(m_list, 1);
    m_groupLayout->addWidget(m_listColumn);
    m_groupScroll->setWidget(m_groupArea);
    results->addWidget(m_groupScroll, 1);
    m_stack->addWidget(m_results);
    column->addWidget(m_stack, 1);

    // This has to come before the connections below. Otherwise filling the controls would run
    // their handlers, which write back to the model and call refresh() before the page has its
    // groups.
    readSettings();
    // The model gets the new depth first. onCancel follows only when the depth differs from the
    // one last shown, so picking an equal value again stops nothing. The refresh updates the
    // "Limited search" notice, which reads this box.
    connect(m_depth, &QComboBox::currentIndexChanged, this, [this] {
        const int depth = m_depth->currentData().toInt();
        m_model.setCoveragePercent(depth);
        if (depth != m_shownCoverage) {
            m_shownCoverage = depth;
            if (m_actions.onCancel) {
                m_actions.onCancel();
            }
        }
        refresh();
    });
    // The reader count and the hash cache need no refresh, because nothing refresh() shows depends
    // on them.
    connect(m_readers, &QComboBox::currentIndexChanged, this,
            [this] { m_model.setReaders(m_readers->currentData().toInt()); });
    connect(m_cache, &QCheckBox::toggled, this, [this](bool on) { m_model.setHashCache(on); });
    connect(m_verbose, &QCheckBox::toggled, this, [this](bool on) {
        m_model.setVerboseLog(on);
        refresh();
    });

    // These signals lead to refresh() alone and not to refreshGroups(). A new log line would
    // otherwise rebuild the inspector and throw away the copies chosen in it.
    for (auto signal : {&DuplicateReviewModel::searchedChanged, &DuplicateReviewModel::logChanged,
                        &DuplicateReviewModel::changedFilesChanged}) {
        connect(&m_model, signal, this, &DuplicateReviewView::refresh);
    }
    // The groups' loading and error states arrive with the groups.
    connect(&m_model, &DuplicateReviewModel::groupsChanged, this, &DuplicateReviewView::refreshGroups);
    // Signals report only later changes, so what the model already holds is shown by this first
    // call.
    refreshGroups();
}

DuplicateReviewView::~DuplicateReviewView() = default;

// Copies the model's settings into the controls. Each value is looked up as an int, the type the
// items were stored with. A stored depth of 37 is not offered, so "37%" is appended and then
// selected.
void DuplicateReviewView::readSettings() {
    const DuplicateReviewModel::SearchSettings settings = m_model.searchSettings();
    const int depth = static_cast<int>(settings.coveragePercent);
    const int readers = static_cast<int>(settings.readers);
    m_shownCoverage = depth;
    // A value edited by hand that is not offered is shown as an extra entry.
    if (m_depth->findData(depth) < 0) {
        m_depth->addItem(QString::number(depth) + QLatin1Char('%'), depth);
    }
    if (m_readers->findData(readers) < 0) {
        m_readers->addItem(QString::number(readers), readers);
    }
    m_depth->setCurrentIndex(m_depth->findData(depth));
    m_readers->setCurrentIndex(m_readers->findData(readers));
    m_cache->setChecked(settings.hashCache);
    m_verbose->setChecked(settings.verboseLog);
}

// The order of the checks sets the priority. A running check wins over an error that is still set,
// and an error wins over the searched flag. "None" is reported only after a search, so an
// unchecked scan is never shown as having no duplicates.
DuplicateReviewView::State DuplicateReviewView::state() const {
    if (m_model.groups().loading) {
        return State::checking;
    }
    if (m_model.groups().error) {
        return State::failed;
    }
    if (!m_model.searched()) {
        return State::unchecked;
    }
    return m_model.groups().value.empty() ? State::none : State::results;
}

// Returns a copy of the chosen group, or the first group when nothing was chosen or the chosen id
// is no longer in the list. The stored id is left alone in that case, so the group is selected
// again if it comes back. Only an empty list gives nullopt.
std::optional<diskcore::DuplicateGroup> DuplicateReviewView::selectedGroup() const {
    const auto& groups = m_model.groups().value;
    if (m_selectedGroupID) {
        for (const auto& group : groups) {
            if (group.id() == *m_selectedGroupID) {
                return group;
            }
        }
    }
    if (groups.empty()) {
        return std::nullopt;
    }
    return groups.front();
}

// The id is stored first because rebuildInspector() finds its group through selectedGroup(), which
// reads it.
void DuplicateReviewView::selectGroup(const std::string& id) {
    m_selectedGroupID = id;
    m_listModel->setSelected(id);
    rebuildInspector();
}

// The scan is dereferenced below, so a missing one ends the call, as does a missing callback. The
// ids are worked out from the model's groups at the time of the click and handed over in one call
// for all groups.
void DuplicateReviewView::stageExtras(bool keepNewest) {
    if (!m_model.scan() || !m_actions.onStage) {
        return;
    }
    m_actions.onStage(diskcore::DuplicateRetention::removals(m_model.groups().value, *m_model.scan(), keepNewest));
}

// Works as stageExtras() does, with the ids going to the move callback.
void DuplicateReviewView::moveExtras(bool keepNewest) {
    if (!m_model.scan() || !m_actions.onMove) {
        return;
    }
    m_actions.onMove(diskcore::DuplicateRetention::removals(m_model.groups().value, *m_model.scan(), keepNewest));
}

// Runs when the groups change. The selection is resolved against the new groups before the list is
// reset, so the highlighted row and the inspected group agree even when selectedGroup() fell back
// to the first one.
void DuplicateReviewView::refreshGroups() {
    const auto& groups = m_model.groups().value;
    const auto selected = selectedGroup();
    m_listModel->reset(m_model.scan(), groups, selected ? selected->id() : std::string());
    const QString plural = groups.size() == 1 ? QStringLiteral("group") : QStringLiteral("groups");
    m_listHeader->setText(QLocale().toString(static_cast<qlonglong>(groups.size())) + QStringLiteral(" identical ") +
                          plural);
    m_bulkCount->setText(QStringLiteral("All ") + QString::number(static_cast<qlonglong>(groups.size())) +
                         QLatin1Char(' ') + plural);
    // Clearing the id forces a new inspector. The same group id may now come with other copies or
    // another scan, and the early return in rebuildInspector() would keep the old panel. Choices
    // made in the old panel end here.
    m_inspectedID.clear();
    rebuildInspector();
    refresh();
}

// Clicking the group already shown returns early, which keeps the choices made in its checkboxes.
// Any other group gets a new inspector.
void DuplicateReviewView::rebuildInspector() {
    const auto group = selectedGroup();
    const std::string id = group ? group->id() : std::string();
    if (m_inspector && group && id == m_inspectedID) {
        return;
    }
    // Deleting the widget also takes it out of m_groupLayout. The pointer is cleared at once
    // because the function may return below without making a new one, and the next call deletes it
    // again.
    delete m_inspector;
    m_inspector = nullptr;
    m_inspectedID = id;
    if (!group || !m_model.scan()) {
        return;
    }
    m_inspector = new DuplicateGroupInspector(m_model.scan(), *group, m_actions.onStage, m_actions.onMove, m_groupArea);
    m_groupLayout->addWidget(m_inspector, 1);
    // The arrangement is applied here too, because the first inspector is built in the
    // constructor, before any resize event.
    layoutGroupArea();
}

// Reads the layout's direction, so it tells the arrangement last applied and not what the current
// width would give.
bool DuplicateReviewView::groupAreaIsWide() const { return m_groupLayout->direction() == QBoxLayout::LeftToRight; }

// 48 is the page's left and right margin of 24 each. Each branch also undoes the other's limits:
// setFixedWidth and setFixedHeight set both minimum and maximum, and if they stayed, the list
// would remain 240 wide when stacked, or keep its short height when side by side.
void DuplicateReviewView::layoutGroupArea() {
    // The page's width less its margins: a scroll bar the inspector's
    // height brings does not change the arrangement.
    const bool wide = width() - 48 >= kWideGroupArea;
    m_groupLayout->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_groupLayout->setSpacing(wide ? 18 : 14);
    if (wide) {
        m_listColumn->setFixedWidth(240);
        m_listColumn->setMinimumHeight(0);
        m_listColumn->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        m_listColumn->setMinimumWidth(0);
        m_listColumn->setMaximumWidth(QWIDGETSIZE_MAX);
        // Leaves 150 for the list itself: the header's height and the 4 of spacing in the column
        // are added on top.
        m_listColumn->setFixedHeight(150 + m_listHeader->sizeHint().height() + 4);
    }
}

void DuplicateReviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutGroupArea();
}

// Brings everything but the group list and the inspector in line with the model. It runs for each
// log or changed-file signal, so it must stay free of anything that would reset the user's
// choices.
void DuplicateReviewView::refresh() {
    const bool loading = m_model.groups().loading;
    if (loading) {
        m_primary->setTitle(QStringLiteral("cancel"), QStringLiteral("Cancel"));
        m_primary->setProminent(false);
    } else {
        m_primary->setTitle(m_model.searched() ? QStringLiteral("Find again") : QStringLiteral("Find duplicates"));
        m_primary->setProminent(true);
    }
    // The search settings and the log switch are locked while a check runs. The primary button
    // stays enabled, as it is the way to cancel.
    m_controls->setEnabled(!loading);
    m_verbose->setEnabled(!loading);
    const auto& lines = m_model.log();
    m_logSection->setVisible(m_verbose->isChecked() && !lines.empty());
    // isVisibleTo(this) looks only at the widgets below this page. isVisible() would be false
    // while the page itself is not on screen, and the log text would then not be filled in.
    if (m_logSection->isVisibleTo(this)) {
        QStringList text;
        for (const auto& line : lines) {
            text << qs(line);
        }
        m_logText->setPlainText(text.join(QLatin1Char('\n')));
    }
    const int depth = m_depth->currentData().toInt();
    // At 100 every eligible size is covered and the row is hidden. At 25 it reads "Limited search:
    // largest 25% of eligible size groups".
    m_limited->parentWidget()->setVisible(depth <= 99);
    m_limited->setText(QStringLiteral("Limited search: largest ") + QString::number(depth) +
                       QStringLiteral("% of eligible size groups"));
    const auto& scan = m_model.scan();
    // Either skipped entries or recorded errors make the scan count as incomplete. The scan may be
    // null, so it is tested first.
    m_incomplete->parentWidget()->setVisible(scan && (scan->skipped > 0 || !scan->errors.empty()));
    const int64_t changed = m_model.changedFiles();
    m_changed->parentWidget()->setVisible(changed > 0);
    m_changed->setText(changedFilesNote(changed));

    // With results the panel's widgets are left as they were, since the stack hides them. They are
    // set again on the next call with another state.
    const State current = state();
    if (current == State::results) {
        m_stack->setCurrentWidget(m_results);
        return;
    }
    m_stack->setCurrentWidget(m_panel);
    // Spinner and symbol exclude each other, and the retry button appears only after a failure.
    m_spinner->setVisible(current == State::checking);
    m_retry->setVisible(current == State::failed);
    m_panelSymbol->setVisible(current != State::checking);
    QString symbol = QStringLiteral("doc.on.doc");
    QColor tint = Tints::mint();
    switch (current) {
    case State::checking:
        m_panelTitle->setText(QStringLiteral("Checking file contents…"));
        m_panelDetail->setText(QStringLiteral("Reading full contents and comparing matching files byte for byte."));
        break;
    case State::failed:
        m_panelTitle->setText(QStringLiteral("Duplicate check couldn’t finish"));
        m_panelDetail->setText(qs(m_model.groups().error.value_or(std::string())));
        symbol = QStringLiteral("exclamationmark.triangle");
        tint = Tints::yellow();
        break;
    case State::unchecked:
        m_panelTitle->setText(QStringLiteral("Duplicates haven’t been checked"));
        m_panelDetail->setText(QStringLiteral("Run a content check for this scan. Nothing is selected for cleanup."));
        break;
    // Only State::none gets here, as State::results has already returned.
    default:
        m_panelTitle->setText(QStringLiteral("No duplicates found"));
        m_panelDetail->setText(QStringLiteral("No identical copies were found among the eligible files in this scan."));
        symbol = QStringLiteral("checkmark.circle");
        break;
    }
    m_panelSymbol->setPixmap(quovary::QVIcons::pixmap(symbol, 34, tint, devicePixelRatioF()));
    // A centred label does not grow with its wrapped lines by itself.
    m_panelDetail->setFixedHeight(m_panelDetail->heightForWidth(m_panelDetail->width()));
}

}  // namespace zizarer
