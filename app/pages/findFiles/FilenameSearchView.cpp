// SPDX-License-Identifier: MIT
#include "pages/findFiles/FilenameSearchView.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "model/ExplorerPlatform.h"
#include "model/FeatureHost.h"
#include "model/StorageLabels.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/OutlineFrame.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/SymbolGlyph.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/findFiles/FilenameHitList.h"
#include "quovaryui/components/QVSectionHeader.h"

namespace zizarer {
namespace {

// The scope toggle and the filter hint: side by side when both fit, else
// the hint below the toggle.
class OptionsRow : public QWidget {
public:
    // Both widgets may arrive without a parent; setParent makes this row their owner. No layout is
    // involved, so resizeEvent places them by hand.
    OptionsRow(QWidget* toggle, QWidget* hint, QWidget* parent) : QWidget(parent), m_toggle(toggle), m_hint(hint) {
        m_toggle->setParent(this);
        m_hint->setParent(this);
    }
    // Before the first layout the width may be 0; the hint then assumes the side-by-side form.
    QSize sizeHint() const override { return QSize(wide(), heightForWidth(width() > 0 ? width() : wide())); }
    QSize minimumSizeHint() const override {
        // The minimum is the stacked form: as wide as the wider child, and as high as both plus
        // the gap, since width 0 is below wide().
        return QSize(std::max(m_toggle->sizeHint().width(), m_hint->sizeHint().width()), heightForWidth(0));
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int a = m_toggle->sizeHint().height();
        const int b = m_hint->sizeHint().height();
        // With a toggle of 160x20 and a hint of 280x16, wide() is 160 + 24 + 280 = 464. At width
        // 500 the row is 20 high, at width 400 it is 20 + 8 + 16 = 44.
        return width >= wide() ? std::max(a, b) : a + 8 + b;
    }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QSize t = m_toggle->sizeHint();
        const QSize h = m_hint->sizeHint();
        // This must be the same test as in heightForWidth; if they differ, the layout reserves one
        // line while two are placed, and the hint is cut off.
        if (width() >= wide()) {
            const int row = std::max(t.height(), h.height());
            m_toggle->setGeometry(0, (row - t.height()) / 2, t.width(), t.height());
            m_hint->setGeometry(width() - h.width(), (row - h.height()) / 2, h.width(), h.height());
        } else {
            m_toggle->setGeometry(0, 0, t.width(), t.height());
            m_hint->setGeometry(0, t.height() + 8, h.width(), h.height());
        }
        // sizeHint depends on the current width, so the parent layout has to ask again after a
        // resize.
        updateGeometry();
    }

private:
    int wide() const { return m_toggle->sizeHint().width() + 24 + m_hint->sizeHint().width(); }
    QWidget* m_toggle;
    QWidget* m_hint;
};

QWidget* progressRow(QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto* spinner = new QProgressBar(row);
    // An empty range puts the bar in its busy mode, moving without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 5);
    spinner->setAccessibleName(QStringLiteral("Searching"));
    layout->addWidget(spinner);
    layout->addWidget(makeLabel(QStringLiteral("Searching scan…"), TextTone::secondary, sans(13), row));
    layout->addStretch(1);
    // The page fills the whole result area; the outer column's stretch keeps the row at its top.
    auto* outer = new QWidget(parent);
    auto* column = new QVBoxLayout(outer);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(row);
    column->addStretch(1);
    return outer;
}

}  // namespace

// Builds the page from top to bottom, then connects the signals, then starts the first search. The
// order matters: key() reads the field and the scope toggle, and refresh touches nearly all the
// other widgets, so none of the handlers may run before these exist. `search` goes straight into
// the unique_ptr.
FilenameSearchView::FilenameSearchView(FeatureHost& host, FilenameSearchModel* search, const QString& query,
                                       QWidget* parent)
    : QWidget(parent), m_host(host), m_search(search) {
    setObjectName(QStringLiteral("find-files"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto* header = new quovary::QVSectionHeader(QStringLiteral("Find Files"), 28, this);
    header->setAccessibleName(QStringLiteral("Find Files"));
    column->addWidget(header);
    auto* description = makeLabel(QString::fromUtf8(kDescription), TextTone::secondary, sans(13), this);
    description->setWordWrap(true);
    column->addWidget(description);

    // The search field's frame: a rounded outline in the accent colour.
    auto* box =
        new OutlineFrame({.radius = 8, .border = &Tints::mint, .borderOpacity = 0.28}, this);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(12, 12, 12, 12);
    boxRow->setSpacing(10);
    boxRow->addWidget(new SymbolGlyph(QStringLiteral("magnifyingglass"), &Tints::mint, 18, box), 0,
                      Qt::AlignVCenter);
    m_field = new QLineEdit(box);
    m_field->setObjectName(QStringLiteral("filename-search"));
    m_field->setFrame(false);
    m_field->setPlaceholderText(QStringLiteral("Filename or filters, e.g. report ext:pdf"));
    m_field->setAccessibleName(QStringLiteral("Search scanned filenames"));
    m_field->setFont(sans(14));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The frame is the box's outline; the field itself draws no background.
    m_field->setAttribute(Qt::WA_NoSystemBackground);
    m_field->setAutoFillBackground(false);
    {
        QPalette palette = m_field->palette();
        // Styles fill a line edit with the Base colour, so it is made transparent to let the box
        // show through.
        palette.setColor(QPalette::Base, Qt::transparent);
        m_field->setPalette(palette);
    }
    // Set before textChanged is connected, so the initial query starts no search here; the calls
    // at the end of the constructor do that.
    m_field->setText(query);
    boxRow->addWidget(m_field, 1);
    m_clear = new StorageButton(QStringLiteral("clear"), QStringLiteral("Clear"), QString(), false, box);
    boxRow->addWidget(m_clear);
    column->addWidget(box);

    // Created without a parent, as is the hint below; OptionsRow adopts both.
    m_scopeToggle = new QCheckBox(QStringLiteral("Current folder only"));
    m_scopeToggle->setFont(sans(13));
    m_scopeToggle->setToolTip(QStringLiteral("Search the folder currently open in Storage and its descendants."));
    auto* hint = makeLabel(QStringLiteral("ext:pdf  size:>100mb  mtime:<7d  kind:dir"), TextTone::secondary,
                           QFontDatabase::systemFont(QFontDatabase::FixedFont), nullptr);
    QFont mono = hint->font();
    mono.setPixelSize(12);
    hint->setFont(mono);
    hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    hint->setToolTip(QStringLiteral(
        "Size filters use logical bytes from the scan. mtime:<7d finds files modified in the last seven days."));
    column->addWidget(new OptionsRow(m_scopeToggle, hint, this));

    auto* captions = new QVBoxLayout;
    captions->setSpacing(4);
    m_caption = makeLabel(QString(), TextTone::secondary, sans(11), this);
    m_caption->setWordWrap(true);
    // Caps the wrapped caption at two lines, plus 2 pixels of slack, so a long path cannot push
    // the results down.
    m_caption->setMaximumHeight(QFontMetrics(sans(11)).lineSpacing() * 2 + 2);
    captions->addWidget(m_caption);
    m_skipped = makeLabel(QStringLiteral("Skipped and excluded locations are not searched."), TextTone::yellow,
                          sans(11), this);
    captions->addWidget(m_skipped);
    column->addLayout(captions);

    // One page per ResultState; refresh alone decides which is on top.
    m_results = new QStackedWidget(this);
    m_progress = progressRow(m_results);
    m_results->addWidget(m_progress);
    m_failure = new QWidget(m_results);
    {
        auto* layout = new QVBoxLayout(m_failure);
        layout->setContentsMargins(0, 0, 0, 0);
        m_failureView = new StorageEmptyView(QStringLiteral("Search needs attention"),
                                             QStringLiteral("exclamationmark.magnifyingglass"), QString(), m_failure);
        layout->addWidget(m_failureView, 1);
        m_tryAgain = new StorageButton(QStringLiteral("try again"), QStringLiteral("Try again"), QString(), false,
                                       m_failure);
        layout->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
        layout->addStretch(1);
    }
    m_results->addWidget(m_failure);
    m_startView = new StorageEmptyView(
        QStringLiteral("Find a file in your scan"), QStringLiteral("magnifyingglass"),
        QStringLiteral(
            "Search filenames with typo tolerance, or narrow results by extension, size, kind and modification date."),
        m_results);
    m_results->addWidget(m_startView);
    m_noMatchView = new StorageEmptyView(QStringLiteral("No matching files"), QStringLiteral("magnifyingglass"),
                                         QStringLiteral("Try a shorter filename, fewer filters, or search the whole scan."),
                                         m_results);
    m_results->addWidget(m_noMatchView);
    m_listPage = new QWidget(m_results);
    {
        auto* layout = new QVBoxLayout(m_listPage);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        m_summary = makeLabel(QString(), TextTone::secondary, sans(11), m_listPage);
        layout->addWidget(m_summary);
        m_list = new FilenameHitListView(m_listPage);
        // The list is the model's parent, so the two are destroyed together.
        m_rows = new FilenameHitListModel(m_list);
        m_list->setModel(m_rows);
        layout->addWidget(m_list, 1);
    }
    m_results->addWidget(m_listPage);
    m_nothing = new QWidget(m_results);
    m_results->addWidget(m_nothing);
    column->addWidget(m_results, 1);

    connect(m_field, &QLineEdit::textChanged, this, [this] {
        // The key goes first: it cancels the old request and starts the new one, so the refresh
        // after it shows the state of the new search.
        keyMayHaveChanged();
        refresh();
    });
    // Clearing the field emits textChanged, which does the rest; no separate search call is
    // needed.
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_field->clear(); });
    connect(m_scopeToggle, &QCheckBox::toggled, this, [this] {
        keyMayHaveChanged();
        refresh();
    });
    connect(m_tryAgain, &QAbstractButton::clicked, this, [this] {
        // The failed search's key is still stored as the running key. A fresh id makes the key
        // differ, otherwise keyMayHaveChanged would return without searching.
        m_retry = QUuid::createUuid();
        keyMayHaveChanged();
        refresh();
    });
    connect(m_list, &FilenameHitListView::actionsRequested, this, &FilenameSearchView::showActions);
    // A report from the model changes what is shown but not the key, so refresh is enough.
    connect(m_search.get(), &FilenameSearchModel::changed, this, &FilenameSearchView::refresh);
    // Not all of these alter the key. After allocatedChanged, for example, keyMayHaveChanged
    // returns early and refresh just rebuilds the rows with the other size.
    for (auto signal : {&FeatureHost::scanChanged, &FeatureHost::filenameSearchIdentityChanged, &FeatureHost::focusChanged,
                        &FeatureHost::allocatedChanged, &FeatureHost::stagedChanged, &FeatureHost::busyChanged,
                        &FeatureHost::itemsRemoved}) {
        connect(&m_host, signal, this, [this] {
            keyMayHaveChanged();
            refresh();
        });
    }
    keyMayHaveChanged();
    refresh();
}

// The body runs before the members are destroyed, so m_search is still there to take the cancel.
FilenameSearchView::~FilenameSearchView() {
    if (m_request) {
        m_search->cancel(*m_request);
    }
}

void FilenameSearchView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The field takes the focus on the first show; later shows leave the focus where it is.
    if (!m_focusedOnce) {
        m_focusedOnce = true;
        m_field->setFocus(Qt::OtherFocusReason);
    }
}

FilenameSearchView::SearchKey FilenameSearchView::key() const {
    SearchKey key;
    key.identity = m_host.filenameSearchIdentity();
    key.query = m_field->text();
    key.retry = m_retry;
    key.removed = m_host.removedByCleanup().size();
    const auto& scan = m_host.scan();
    const int64_t focus = m_host.focus();
    // The scope follows the focus only while the toggle is on and the focus is a directory in the
    // scan. With focus 42 on a folder the scope is 42; on a file, or with the toggle off, it stays
    // 0. Moving the focus with the toggle off therefore leaves the key equal and starts no search.
    if (m_scopeToggle->isChecked() && scan && focus >= 0 && focus < static_cast<int64_t>(scan->nodes.size()) &&
        scan->nodes[static_cast<size_t>(focus)].isDirectory) {
        key.scope = focus;
    }
    return key;
}

// Compares the model's results with what the page asks for now. The retry id and the removed count
// are not part of the context, so this alone cannot tell a rerun from the run before it; refresh
// asks busy() first.
bool FilenameSearchView::resultsAreCurrent() const {
    const SearchKey current = key();
    return m_search->resultContext() == FilenameSearchContext{current.identity, current.query, current.scope};
}

void FilenameSearchView::keyMayHaveChanged() {
    SearchKey current = key();
    // The key stays stored after its search has ended, so repeated signals do not run a finished
    // search again.
    if (m_runningKey && *m_runningKey == current) {
        return;
    }
    // The previous request is cancelled before the next begins, which keeps to one wanted search
    // at a time.
    if (m_request) {
        m_search->cancel(*m_request);
    }
    m_runningKey = current;
    // The returned request is kept for the cancel in the next key change or in the destructor.
    // Blank queries and a null scan are passed on too; this method does not filter them.
    m_request =
        m_search->update(m_host.scan(), current.identity, current.query, current.scope, m_host.removedByCleanup());
}

QLabel* FilenameSearchView::failureText() const { return m_failureView->descriptionLabel(); }

// Shows the present state without starting or cancelling a search, so it can be called at any time
// once the page is built. The state comes from an ordered chain of tests, and several can hold at
// once, so their order is part of the behaviour.
void FilenameSearchView::refresh() {
    const SearchKey current = key();
    const bool blank = current.query.trimmed().isEmpty();
    const auto& scan = m_host.scan();
    // Goes by the untrimmed text: a query of two spaces counts as blank for the results, yet still
    // offers Clear.
    m_clear->setVisible(!current.query.isEmpty());
    m_caption->setVisible(scan != nullptr);
    m_skipped->setVisible(scan && scan->skipped > 0);
    if (scan) {
        // key() has checked a chosen scope against this same scan; otherwise it is 0 and the
        // caption names node 0's path.
        m_caption->setText(QStringLiteral("Searching ") + qs(StorageLabels::location(scan->path(current.scope))) +
                           QStringLiteral(" and its subfolders"));
    }
    const FilenameSearchModel& search = *m_search;
    ResultState state;
    // Asked first, so an error or hits left from an earlier search are not shown while a new one
    // runs.
    if (search.busy()) {
        state = ResultState::progress;
    } else if (!resultsAreCurrent() && !blank && !search.error()) {
        // The results belong to another key, so they are held back. A blank query or an error is
        // let through to its own case below; without that exception the page would stay on
        // progress.
        state = ResultState::progress;
    } else if (search.error()) {
        state = ResultState::failure;
    } else if (blank) {
        // Tested before the hits, so an emptied field shows the start page even if hits are still
        // held.
        state = ResultState::start;
    } else if (search.hits().empty()) {
        state = ResultState::noMatch;
    } else if (scan) {
        // Rows take their names and paths from the scan, so hits without one fall through to the
        // blank page.
        state = ResultState::list;
    } else {
        state = ResultState::nothing;
    }
    m_state = state;
    switch (state) {
    case ResultState::progress: m_results->setCurrentWidget(m_progress); break;
    case ResultState::failure:
        if (QLabel* text = m_failureView->descriptionLabel()) {
            // error() can be dereferenced here because the failure state is chosen only when it is
            // set.
            text->setText(*search.error());
        }
        m_results->setCurrentWidget(m_failure);
        break;
    case ResultState::start: m_results->setCurrentWidget(m_startView); break;
    case ResultState::noMatch: m_results->setCurrentWidget(m_noMatchView); break;
    case ResultState::list: {
        const size_t count = search.hits().size();
        // One hit reads "1 match · sorted by relevance", five read "5 matches · sorted by
        // relevance". A truncated result gets a fixed text instead, without the count.
        m_summary->setText(search.truncated()
                               ? QStringLiteral("Showing the first 200 matches · narrow your search for more")
                               : QString::number(count) + (count == 1 ? QStringLiteral(" match") : QStringLiteral(" matches")) +
                                     QStringLiteral(" · sorted by relevance"));
        // This resets the model, so the current row and the selection start over with each refresh
        // that ends in the list.
        m_rows->setHits(scan, search.hits(), m_host.allocated());
        m_results->setCurrentWidget(m_listPage);
        break;
    }
    case ResultState::nothing: m_results->setCurrentWidget(m_nothing); break;
    }
}

// `row` must be an existing row: nodeAt throws std::out_of_range otherwise. The menu is filled for
// the moment it is built; later staging or busy changes do not update it.
QMenu* FilenameSearchView::makeActionsMenu(int row, QWidget* parent) {
    auto* menu = new QMenu(parent);
    giveMnemonics(menu);
    const int64_t id = m_rows->nodeAt(row);
    // Taken from the rows, not from the host, because the id is an index into the scan the rows
    // were made from. The Reveal action holds its own copy, so it still resolves the id against
    // that scan if the list is refilled while the menu is open.
    const diskcore::SharedScan scan = m_rows->scan();
    const QString name = m_rows->data(m_rows->index(row), Qt::DisplayRole).toString();
    menu->setAccessibleName(QStringLiteral("Actions for ") + name);
    menu->addAction(QStringLiteral("Inspect in Storage"), this, [this, id] { m_host.inspectSearchResult(id); });
    menu->addAction(QStringLiteral("Reveal in File Manager"), this, [this, scan, id] {
        if (scan) {
            m_host.platform().reveal(scan->path(id));
        }
    });
    const bool staged = m_host.staged().count(id) > 0;
    // Without a scan the item counts as the root, which disables staging; the short circuit also
    // keeps the node lookup from running on null.
    const bool isRoot = !scan || !scan->nodes[static_cast<size_t>(id)].hasParent();
    QAction* stage = menu->addAction(staged ? QStringLiteral("Staged for Cleanup") : QStringLiteral("Add to Cleanup"),
                                     this, [this, id] { m_host.stage(id); });
    // An item already staged keeps its entry as a disabled note with its own wording, so the menu
    // has the same three entries in all cases.
    stage->setEnabled(!staged && !m_host.busy() && !isRoot);
    return menu;
}

void FilenameSearchView::showActions(int row, const QPoint& globalPosition) {
    QMenu* menu = makeActionsMenu(row, this);
    // popup returns at once, so the menu must outlive this call. It deletes itself on closing;
    // with the page as its parent alone, menus would pile up until the page goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

}  // namespace zizarer
