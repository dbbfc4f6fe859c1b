// SPDX-License-Identifier: MIT
#include "pages/inspector/InspectorView.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "diskcore/foundation/Utf8.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerModel.h"
#include "model/StorageLabels.h"
#include "model/git/GitEvidenceModel.h"
#include "pages/common/AppColors.h"
#include "pages/common/Divider.h"
#include "pages/common/ExplorerInput.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/git/GitEvidenceView.h"
#include "pages/inspector/AllocationDetailsView.h"
#include "pages/inspector/ChromeSigningCopiesView.h"
#include "pages/inspector/QuickLookWindow.h"
#include "pages/registry/WorkspacePages.h"
#include "quovaryui/icons/QVIcons.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// Turns the model's selected node into a page of widgets that is built anew on each rebuild.
// Signals from the model, its developer report and the sections reach m_rebuild, which runs
// refresh(): it matches the sections to the registry, computes m_details, builds a page from them
// and swaps it into the scroll area. What has to outlast a page, such as the sections, the git
// evidence and the cache of largest children, is held by the view. Click handlers therefore
// capture copied ids or paths and a guarded model pointer, not references into the details.
QFont caption() {
    return sans(12);
}

// A label that wraps and never widens the column: a long word is cut at the
// column's edge instead of pushing it wider.
QLabel* wrappingLabel(const QString& text, TextTone tone, const QFont& font, QWidget* parent, bool selectable = false) {
    return makeWrappingLabel(text, tone, font, parent, selectable);
}

// One row of the facts table: the label in the secondary colour, at least 8
// points of space, the value right-aligned and wrapping.
QWidget* metricRow(const InspectorMetric& row, QWidget* parent) {
    auto* widget = new QWidget(parent);
    // The row's object name comes from its label, so a row labelled "Files" is found as
    // "metric-Files", with its two texts as the children "label" and "value".
    widget->setObjectName(QStringLiteral("metric-") + qs(row.label));
    auto* layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* label = makeLabel(qs(row.label), TextTone::secondary, caption(), widget);
    label->setObjectName(QStringLiteral("label"));
    layout->addWidget(label, 0, Qt::AlignTop);
    auto* value = makeLabel(qs(row.value), TextTone::ink, caption(), widget);
    value->setObjectName(QStringLiteral("value"));
    value->setWordWrap(true);
    value->setAlignment(Qt::AlignRight | Qt::AlignTop);
    // An explicit minimum replaces the one the label derives from its longest word, so a long
    // unbroken value cannot force the row wider than the column.
    value->setMinimumWidth(1);
    layout->addWidget(value, 1);
    return widget;
}

// A row of the "largest inside" list: the name on one line, the size at the
// trailing edge; a click selects the child, a right click opens its menu.
class ChildRow : public QAbstractButton {
public:
    ChildRow(const QString& name, const QString& size, QWidget* parent) : QAbstractButton(parent), m_size(size) {
        setText(name);
        // The button's text is the name alone and the size is merely painted, so a screen reader
        // learns the size from here.
        setAccessibleName(name + QStringLiteral(", ") + size);
        setCursor(Qt::PointingHandCursor);
        setFont(caption());
        // The row takes whatever width the column gives it, so the 120 in sizeHint() does not set
        // its width; the height is fixed at the font's height plus 8, for example 23 for a font 15
        // high.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override { return {120, fontMetrics().height() + 8}; }
    const QString& sizeText() const { return m_size; }
    // Called at each right click, so the menu is made for the state at that moment. It may be
    // unset or return null, and then no menu opens.
    std::function<QMenu*()> menuFactory;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = rect().adjusted(0, 0, 0, 0);
        // Keyboard focus gets the same highlight as the pointer, and a pressed row a stronger one
        // (0.22 instead of 0.12).
        if (underMouse() || hasFocus()) {
            QColor hover = Tints::mint();
            hover.setAlphaF(isDown() ? 0.22 : 0.12);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(hover);
            painter.drawRoundedRect(QRectF(area), 5, 5);
        }
        // The size is never cut; the name gets what is left. In a row 200 wide with a size text 50
        // wide, the box is 192 wide and the name has 192 - 60 = 132. Eliding in the middle keeps
        // the start of the name and its extension readable.
        const int sizeWidth = fontMetrics().horizontalAdvance(m_size);
        const QRect box = area.adjusted(4, 0, -4, 0);
        painter.setPen(Tints::secondaryText());
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, m_size);
        painter.setPen(AppColors::ink());
        const QRect nameBox = box.adjusted(0, 0, -(sizeWidth + 10), 0);
        painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, nameBox.width()));
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (QMenu* menu = menuFactory ? menuFactory() : nullptr) {
            // popup() returns at once, so the menu has to delete itself when it closes; otherwise
            // each right click would leave one more behind.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(event->globalPos());
        }
    }
    // The highlight depends on underMouse(), so entering and leaving must each ask for a repaint.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    QString m_size;
};

// Looks at direct children only and compares names exactly, whether the child is a file or a
// folder. Child ids are indexes into scan.nodes.
bool hasChildNamed(const diskcore::ScanResult& scan, int64_t id, std::string_view name) {
    for (int64_t child : scan.children(id)) {
        if (scan.nodes[static_cast<size_t>(child)].name == name) {
            return true;
        }
    }
    return false;
}

QString homeFolder() {
    return QDir::homePath();
}

}  // namespace

InspectorView::InspectorView(ExplorerModel& model, QWidget* parent)
    : QWidget(parent), m_model(model), m_rebuild([this] { refresh(); }),
      m_gitEvidence(new GitEvidenceModel(model.jobs(), {}, this)) {
    setObjectName(QStringLiteral("inspector"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With the bar always shown, the viewport keeps its width when the content grows past the
    // visible height; a bar that came and went would make the wrapped texts reflow.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(m_scroll);
    ExplorerModel* m = &m_model;
    // These are the changes that make the page out of date. If a rebuild starts to read another
    // part of the model, the signal for that part belongs here too, or the column keeps showing
    // the old value.
    for (auto signal : ExplorerModel::ChangeSignals{&ExplorerModel::scanChanged, &ExplorerModel::selectedChanged, &ExplorerModel::allocatedChanged,
                        &ExplorerModel::busyChanged, &ExplorerModel::stagedChanged,
                        &ExplorerModel::allocationIndexChanged, &ExplorerModel::mapIndexChanged}) {
        m_rebuild.follow(m, signal);
    }
    m_rebuild.follow(&m_model.developerReport(), &DeveloperReportModel::contentsChanged);
    ExplorerInput::installParentKeys(m_model, this);
    // The first build comes last because refresh() needs both m_scroll and m_gitEvidence.
    m_rebuild.now();
}

void InspectorView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_rebuild.schedule();
}

void InspectorView::refreshNow() {
    m_rebuild.now();
}

// Live sections whose key is still registered move to the new map, new keys get a section made,
// and what remains in m_sections has lost its registration. With sections 1 and 2 held and keys 2
// and 3 registered, 2 moves over, 3 is made and 1 is deleted.
void InspectorView::followSections() {
    std::map<uint64_t, QPointer<InspectorSection>> sections;
    for (const auto& [key, entry] : WorkspacePages::shared().inspectorSections()) {
        const auto made = m_sections.find(key);
        // A section that was destroyed elsewhere leaves a null pointer under its key and is made
        // again below.
        if (made != m_sections.end() && made->second) {
            sections.emplace(key, made->second);
            m_sections.erase(made);
            continue;
        }
        InspectorSection* section = entry->make(m_model, this);
        // Nothing is stored for a null section, so its factory is asked again at the next rebuild.
        if (!section) {
            continue;
        }
        m_rebuild.follow(section, &InspectorSection::changed);
        sections.emplace(key, section);
    }
    for (const auto& [key, gone] : m_sections) {
        // The pointer may already be null, which delete accepts.
        delete gone.data();
    }
    m_sections = std::move(sections);
}

// Walks the registry rather than m_sections, because the place is kept in the registry entry and
// its order decides the order in the column. Keys without a live section are passed over.
void InspectorView::addSections(InspectorPlace place, QWidget* page, QVBoxLayout* layout, const InspectorDetails& d) {
    for (const auto& [key, entry] : WorkspacePages::shared().inspectorSections()) {
        const auto made = m_sections.find(key);
        if (entry->place == place && made != m_sections.end() && made->second) {
            made->second->add(page, layout, d);
        }
    }
}

void InspectorView::refresh() {
    // The sections must be up to date before buildDetails() asks them for their widgets.
    followSections();
    const auto node = m_model.node();
    // The old id and the scroll position are read before m_details and the page are replaced; they
    // decide below whether the position is restored.
    const std::optional<int64_t> previousID = m_details ? std::optional(m_details->id) : std::nullopt;
    const int scrollValue = m_scroll->verticalScrollBar()->value();
    QWidget* page = nullptr;
    // buildDetails() and addActions() dereference the scan without asking again, so they rely on
    // this test.
    if (node && m_model.scan()) {
        m_details = inspectorDetails(m_model, *node, m_cache, homeFolder().toStdString());
        page = buildDetails(*m_details);
    } else {
        m_details.reset();
        m_gitEvidence->clear();
        page = new QWidget;
        auto* column = new QVBoxLayout(page);
        column->setContentsMargins(0, 70, 0, 0);
        auto* empty = new StorageEmptyView(QStringLiteral("Inspect an item"), QStringLiteral("cursorarrow.click"),
                                           QStringLiteral("Select a file or folder to see its details."), page);
        empty->setObjectName(QStringLiteral("inspector-empty"));
        column->addWidget(empty);
        column->addStretch(1);
    }
    page->setAutoFillBackground(false);
    // The column's width decides the page's, never the other way round: the
    // page's texts wrap or elide inside it.
    page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The swap has to wait until the new page is complete: sections move the widgets they keep to
    // it while it is built, and a widget still on the old page would be deleted along with it.
    m_scroll->setWidget(page);  // deletes the previous content
    // QScrollArea::setWidget() turns the background fill on, so it has to be turned off again
    // after the call.
    m_scroll->widget()->setAutoFillBackground(false);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content = page;
    refreshTextTones(page);
    // For the same item the position is kept; another item starts at the top. The restore waits
    // for the next turn of the event loop because the scroll bar clamps to its range, which is
    // right only after the new page is laid out: 400 set while the maximum is still 0 would become
    // 0.
    if (m_details && previousID == m_details->id) {
        QTimer::singleShot(0, this, [this, scrollValue] { m_scroll->verticalScrollBar()->setValue(scrollValue); });
    }
}

QWidget* InspectorView::buildDetails(const InspectorDetails& d) {
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("inspector-details"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(18);
    const auto& scan = *m_model.scan();
    const auto& node = scan.nodes[static_cast<size_t>(d.id)];

    auto* icon = new QLabel(page);
    icon->setObjectName(QStringLiteral("inspector-icon"));
    // The pixel ratio is asked of the view, as the page has no parent or window yet.
    icon->setPixmap(quovary::QVIcons::pixmap(qs(d.symbol), 44, Tints::forName(node.name), devicePixelRatioF()));
    icon->setAccessibleName(d.isFolder ? QStringLiteral("Folder") : QStringLiteral("File"));
    column->addWidget(icon);

    auto* head = new QVBoxLayout;
    head->setSpacing(6);
    auto* name = wrappingLabel(qs(d.name), TextTone::ink, sans(20, quovary::QVFontWeight::semibold), page, true);
    name->setObjectName(QStringLiteral("inspector-name"));
    name->setToolTip(qs(d.name));
    head->addWidget(name);
    auto* location = wrappingLabel(qs(d.location), TextTone::secondary, caption(), page, true);
    location->setObjectName(QStringLiteral("inspector-location"));
    // The tooltip carries the full path, sanitized because a file system path need not be valid
    // UTF-8.
    location->setToolTip(qs(diskcore::utf8::sanitized(d.path)));
    head->addWidget(location);
    column->addLayout(head);

    auto* headline = wrappingLabel(qs(d.headline), TextTone::ink, sans(30, quovary::QVFontWeight::semibold), page);
    headline->setObjectName(QStringLiteral("inspector-headline"));
    headline->setToolTip(qs(d.headlineTooltip));
    column->addWidget(headline);
    column->addWidget(new Divider(0.18, Qt::Horizontal, page));

    auto* facts = new QVBoxLayout;
    facts->setSpacing(8);
    for (const auto& row : d.sizeMetrics) {
        facts->addWidget(metricRow(row, page));
    }
    column->addLayout(facts);
    column->addWidget(new AllocationDetailsView(m_model.allocationIndex().get(), node, page));
    auto* kinds = new QVBoxLayout;
    kinds->setSpacing(8);
    for (const auto& row : d.kindMetrics) {
        kinds->addWidget(metricRow(row, page));
    }
    column->addLayout(kinds);
    // A checkout's top folder (".git" a folder, or a file in a linked
    // worktree or submodule) shows its local git evidence.
    if (d.isFolder && hasChildNamed(scan, d.id, ".git")) {
        column->addWidget(new GitEvidenceView(*m_gitEvidence, scan.path(d.id), page));
    } else {
        // Without this, evidence of the checkout shown earlier would stay in the model that the
        // view keeps across pages.
        m_gitEvidence->clear();
    }
    column->addWidget(wrappingLabel(qs("Allocated totals can include " + sharedStorage(m_model.scanFileSystem()) +
                                       ". They are not a promise of reclaimable space."),
                                    TextTone::secondary, caption(), page));
    addSections(InspectorPlace::beforeActions, page, column, d);
    addActions(page, column, d);
    // The stretch takes up spare height, so a short page stays packed at the top.
    column->addStretch(1);
    return page;
}

StorageButton* InspectorView::addButton(QWidget* page, QVBoxLayout* column, const char* objectName,
                                        const QString& title, const QString& label, const QString& symbol,
                                        std::function<void()> action) {
    return addInspectorButton(page, column, objectName, title, label, symbol, std::move(action));
}

void InspectorView::addActions(QWidget* page, QVBoxLayout* column, const InspectorDetails& d) {
    column->addWidget(new Divider(0.18, Qt::Horizontal, page));
    // Guards the click handlers against a model that is destroyed before them; each tests the
    // pointer before use.
    QPointer<ExplorerModel> m(&m_model);
    // Copied because d refers to m_details, which the next rebuild overwrites; a handler must not
    // hold a reference to it.
    const int64_t id = d.id;
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    addButton(page, buttons, "inspector-reveal", QStringLiteral("reveal in file manager"),
              QStringLiteral("Reveal in File Manager"), QStringLiteral("arrow.up.forward.square"), [m, id] {
                  if (m) {
                      m->reveal(id);
                  }
              });
    if (d.showsQuickLook) {
        addButton(page, buttons, "inspector-quick-look", QStringLiteral("quick look"), QStringLiteral("Quick Look"),
                  QStringLiteral("eye"), [this, id] { showPreview(id); });
    }
    addButton(page, buttons, "inspector-copy-path", QStringLiteral("copy path"), QStringLiteral("Copy Path"),
              QStringLiteral("doc.on.doc"), [m, id] {
                  if (m) {
                      m->copyPath(id);
                  }
              });
    if (d.showsFolderActions) {
        // The sections add to the button list rather than to the column, so their buttons share
        // its spacing of 8 and land between "Copy Path" and the prompt button.
        addSections(InspectorPlace::folderActions, page, buttons, d);
        auto* prompt = addButton(page, buttons, "inspector-copy-prompt", QStringLiteral("copy ask ai prompt"),
                                 QStringLiteral("Copy Ask AI Prompt"), QStringLiteral("doc.on.doc"), [m, id] {
                                     if (m) {
                                         copyFolderPrompt(*m, id);
                                     }
                                 });
        prompt->setToolTip(
            QStringLiteral("Copy a ready-to-paste prompt that asks an AI assistant to explain this "
                           "folder. Nothing is uploaded."));
        const auto scan = m_model.scan();
        addButton(page, buttons, "inspector-open-folder", QStringLiteral("open folder"), QStringLiteral("Open Folder"),
                  QStringLiteral("folder"), [m, id, scan] {
                      // The id is an index into the nodes of this very scan. Once the model has
                      // another scan the same number can mean another item, so the click then does
                      // nothing.
                      if (m && scan && m->scan() == scan) {
                          m->open(scan->nodes[static_cast<size_t>(id)]);
                      }
                  });
    }
    column->addLayout(buttons);

    // Guidance: a signing copy, else the category's caution.
    auto* guidance = new QVBoxLayout;
    guidance->setSpacing(4);
    // One of the two branches runs, so a page has a single "inspector-guidance" label: an icon
    // with a yellow line for a signing location, otherwise a mint line with an explanation below
    // it if there is one.
    if (d.signingLocation) {
        auto* line = new QHBoxLayout;
        line->setSpacing(5);
        auto* icon = new QLabel(page);
        icon->setPixmap(quovary::QVIcons::pixmap(QStringLiteral("square.on.square"), 12,
                                                 textToneColor(TextTone::yellow), devicePixelRatioF()));
        line->addWidget(icon);
        auto* text = makeLabel(qs(d.guidance), TextTone::yellow, caption(), page);
        text->setObjectName(QStringLiteral("inspector-guidance"));
        line->addWidget(text, 1);
        guidance->addLayout(line);
    } else {
        auto* text = wrappingLabel(qs(d.guidance), TextTone::mint, sans(12, quovary::QVFontWeight::semibold), page);
        text->setObjectName(QStringLiteral("inspector-guidance"));
        guidance->addWidget(text);
        if (!d.guidanceExplanation.empty()) {
            guidance->addWidget(wrappingLabel(qs(d.guidanceExplanation), TextTone::secondary, caption(), page));
        }
    }
    column->addLayout(guidance);
    if (d.folderContext) {
        auto* context = wrappingLabel(qs(*d.folderContext), TextTone::secondary, caption(), page, true);
        context->setObjectName(QStringLiteral("inspector-folder-context"));
        column->addWidget(context);
    }
    if (d.cacheNote) {
        auto* note = wrappingLabel(qs(*d.cacheNote), TextTone::yellow, caption(), page);
        note->setObjectName(QStringLiteral("inspector-cache-note"));
        column->addWidget(note);
    }
    if (d.signingLocation) {
        column->addWidget(new ChromeSigningCopiesView(m_model, id, page));
    }

    auto* cleanup = new StorageButton(qs(d.cleanupTitle), QString(), QStringLiteral("tray.and.arrow.down"), true, page);
    cleanup->setObjectName(QStringLiteral("inspector-cleanup"));
    cleanup->setFullWidth(true);
    cleanup->setEnabled(d.cleanupEnabled);
    // Which of the two stagings a click starts is settled by the details on show, not worked out
    // again at the click.
    const bool signingCopies = d.cleanupReviewsSigningCopies;
    connect(cleanup, &QAbstractButton::clicked, this, [m, id, signingCopies] {
        if (!m) {
            return;
        }
        signingCopies ? m->stageChromeSigningCopies(id) : m->stage(id);
    });
    column->addWidget(cleanup);

    // The two notices exclude each other: skipped locations come with a button that scans the
    // folder, the protected root with text alone. Any other value adds nothing.
    if (d.notice == InspectorNotice::skipped) {
        auto* notice = wrappingLabel(QStringLiteral("Some locations were skipped. Add to Cleanup checks this item "
                                                    "separately and asks you to review any contents it cannot verify."),
                                     TextTone::yellow, caption(), page);
        notice->setObjectName(QStringLiteral("inspector-notice"));
        column->addWidget(notice);
        const std::string folder = d.scanFolderPath;
        auto* scanFolder =
            addButton(page, column, "inspector-scan-folder", QStringLiteral("scan this folder"),
                      QStringLiteral("Scan This Folder"), QStringLiteral("arrow.clockwise"), [m, folder] {
                          if (m) {
                              m->start(folder, std::nullopt, false, true, false);
                          }
                      });
        // The button stays visible when scanning is not possible, but cannot be clicked.
        scanFolder->setEnabled(d.scanFolderEnabled);
    } else if (d.notice == InspectorNotice::protectedRoot) {
        auto* notice = wrappingLabel(QStringLiteral("The scan root is protected. Select an item inside this folder to "
                                                    "review cleanup."),
                                     TextTone::secondary, caption(), page);
        notice->setObjectName(QStringLiteral("inspector-notice"));
        column->addWidget(notice);
    }

    // With nothing to list, the divider and the header are left out as well.
    if (!d.largestInside.empty()) {
        column->addWidget(new Divider(0.18, Qt::Horizontal, page));
        auto* list = new QVBoxLayout;
        list->setSpacing(2);
        auto* header = makeLabel(QStringLiteral("largest inside"), TextTone::secondary,
                                 sans(12, quovary::QVFontWeight::semibold), page);
        header->setAccessibleName(QStringLiteral("LARGEST INSIDE"));
        list->addWidget(header);
        const auto scan = m_model.scan();
        // The rows follow the order of d.largestInside; nothing is sorted here. Each row's object
        // name carries its node id, such as "largest-42" for node 42.
        for (int64_t child : d.largestInside) {
            const auto& childNode = scan->nodes[static_cast<size_t>(child)];
            auto* row = new ChildRow(qs(StorageLabels::component(childNode.name)),
                                     qs(StorageLabels::size(childNode, m_model.allocated(), false)), page);
            row->setObjectName(QStringLiteral("largest-") + QString::number(child));
            connect(row, &QAbstractButton::clicked, this, [m, child] {
                if (m) {
                    m->setSelected(child);
                }
            });
            // The menu's parent is the view, not the row: a rebuild while the menu is open deletes
            // the row, and would take a child menu with it. The captured scan is the one the row's
            // id indexes.
            row->menuFactory = [this, m, scan, child]() -> QMenu* {
                return m ? makeStorageItemMenu(*m, scan->nodes[static_cast<size_t>(child)], this) : nullptr;
            };
            list->addWidget(row);
        }
        column->addLayout(list);
    }
}

// Closes a preview that is still open before making the next, so the view tracks one at a time.
// The new window belongs to the top-level window instead of the page, and so outlives rebuilds of
// the column; m_preview turns null by itself once the window is deleted.
void InspectorView::showPreview(int64_t id) {
    if (m_preview) {
        m_preview->close();
    }
    m_preview = new QuickLookWindow(m_model, id, window());
    m_preview->open();
}

}  // namespace zizarer
