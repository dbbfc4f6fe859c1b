// SPDX-License-Identifier: MIT
#include "pages/map/DiskMapView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <cmath>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/map/FlatFileRanking.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "model/LocaleFormat.h"
#include "model/MapItems.h"
#include "model/SettingWrite.h"
#include "model/explore/FileAgeModel.h"
#include "model/explore/FileTypesModel.h"
#include "pages/common/Divider.h"
#include "pages/common/StorageButton.h"
#include "pages/common/TextTone.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/map/DiskMapCanvas.h"
#include "pages/map/FileAgeHistogramView.h"
#include "pages/map/FileTypeTable.h"
#include "pages/map/MapItemList.h"
#include "pages/map/MapPalette.h"
#include "pages/map/MapTexts.h"

namespace zizarer {

namespace {

QFont scaled(const QFont& base, double scale) {
    QFont f = base;
    if (base.pointSizeF() > 0) {
        f.setPointSizeF(base.pointSizeF() * scale);
    } else {
        f.setPixelSize(std::max(1, static_cast<int>(std::lround(base.pixelSize() * scale))));
    }
    return f;
}

diskcore::MapShapeMode shapeMode(MapMode mode) {
    switch (mode) {
    case MapMode::sunburst: return diskcore::MapShapeMode::sunburst;
    case MapMode::flame: return diskcore::MapShapeMode::flame;
    case MapMode::bubbles: return diskcore::MapShapeMode::bubbles;
    case MapMode::mindMap: return diskcore::MapShapeMode::mindMap;
    case MapMode::treemap: return diskcore::MapShapeMode::treemap;
    default: return diskcore::MapShapeMode::none;
    }
}

constexpr std::array<diskcore::StorageKind, 9> kKinds{
    diskcore::StorageKind::code,  diskcore::StorageKind::caches,    diskcore::StorageKind::toolchains,
    diskcore::StorageKind::packages, diskcore::StorageKind::git,    diskcore::StorageKind::media,
    diskcore::StorageKind::documents, diskcore::StorageKind::agents, diskcore::StorageKind::generic};

// The legend's kinds: a dot and a label each, in columns of at least 85
// points, wrapping to as many rows as the width needs.
class KindLegend : public QWidget {
public:
    explicit KindLegend(QWidget* parent) : QWidget(parent) {
        setFont(scaled(font(), 0.8));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(heightForWidth(600));
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const int columns = std::max(1, width / cellWidth());
        const int rows = (9 + columns - 1) / columns;
        return rows * 16 + (rows - 1) * 6;
    }

protected:
    void resizeEvent(QResizeEvent*) override { setFixedHeight(heightForWidth(width())); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const int columns = std::max(1, width() / cellWidth());
        const int cell = width() / columns;
        for (int i = 0; i < 9; ++i) {
            const int x = (i % columns) * cell, y = (i / columns) * 22;
            p.setPen(Qt::NoPen);
            p.setBrush(MapPalette::forKind(kKinds[static_cast<size_t>(i)]));
            p.drawEllipse(QRectF(x, y + 4.5, 7, 7));
            p.setPen(Tints::secondaryText());
            p.drawText(QRect(x + 11, y, cell - 11, 16), Qt::AlignVCenter,
                       qs(MapTexts::kindLabel(kKinds[static_cast<size_t>(i)])));
        }
    }

private:
    int cellWidth() const {
        int widest = 0;
        for (auto kind : kKinds) {
            widest = std::max(widest, fontMetrics().horizontalAdvance(qs(MapTexts::kindLabel(kind))));
        }
        return std::max(85, widest + 11 + 12);
    }
};

QLabel* wrapped(const QString& text, TextTone tone, const QFont& font, QWidget* parent) {
    QLabel* label = makeLabel(text, tone, font, parent);
    label->setWordWrap(true);
    return label;
}

}  // namespace

DiskMapView::DiskMapView(ExplorerModel& model, bool compact, int chartHeight, QWidget* parent)
    : QWidget(parent), m_model(model), m_compact(compact), m_chartHeight(std::max(chartHeight, 210)) {
    if (const auto* defaults = m_model.services().defaults) {
        m_treemapLayout = defaults->stringValue("treemapLayout").value_or("tree");
    }
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    m_layoutRow = new QWidget(this);
    auto* row = new QHBoxLayout(m_layoutRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(makeLabel(QStringLiteral("Layout"), TextTone::secondary, font(), m_layoutRow));
    m_tree = new StorageButton(QStringLiteral("tree · folder groups"), QStringLiteral("Tree · folder groups"), {},
                               false, m_layoutRow);
    m_size = new StorageButton(QStringLiteral("size · all files"), QStringLiteral("Size · all files"), {}, false,
                               m_layoutRow);
    connect(m_tree, &QPushButton::clicked, this, [this] { setTreemapLayout("tree"); });
    connect(m_size, &QPushButton::clicked, this, [this] { setTreemapLayout("size"); });
    row->addWidget(m_tree);
    row->addWidget(m_size);
    m_loading = makeLabel(QStringLiteral("Loading files…"), TextTone::secondary, scaled(font(), 0.85), m_layoutRow);
    row->addWidget(m_loading);
    row->addStretch(1);
    column->addWidget(m_layoutRow);

    m_pages = new QStackedWidget(this);
    m_pages->addWidget(m_mapGroup = buildMapGroup());
    m_pages->addWidget(m_topPage = buildTopPage());
    m_pages->addWidget(m_agePage = buildAgePage());
    m_pages->addWidget(m_typesPage = static_cast<QScrollArea*>(buildTypesPage()));
    column->addWidget(m_pages, 1);

    auto* stageKey = new QShortcut(QKeySequence(Qt::Key_M), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(stageKey, &QShortcut::activated, this, [this] {
        if (m_stage->isEnabled()) {
            toggleSelectedStaging();
        }
    });

    auto layoutChanged = [this] {
        m_canvas->invalidateLayout();
        refresh();
    };
    for (auto signal : ExplorerModel::ChangeSignals{&ExplorerModel::scanChanged, &ExplorerModel::focusChanged, &ExplorerModel::modeChanged,
                        &ExplorerModel::mapMeasureChanged, &ExplorerModel::allocatedChanged,
                        &ExplorerModel::mapIndexChanged, &ExplorerModel::filenameSearchIdentityChanged}) {
        connect(&m_model, signal, this, layoutChanged);
    }
    auto lookChanged = [this] {
        m_canvas->invalidatePaint();
        refreshStaging();
        m_items->viewport()->update();
        m_ranked->viewport()->update();
    };
    for (auto signal : ExplorerModel::ChangeSignals{&ExplorerModel::selectedChanged, &ExplorerModel::stagedChanged, &ExplorerModel::searchChanged,
                        &ExplorerModel::busyChanged}) {
        connect(&m_model, signal, this, lookChanged);
    }
    connect(&m_model, &ExplorerModel::visibleChanged, this, [this] { m_items->rows()->reset(); });
    connect(&m_model, &ExplorerModel::rankedChanged, this, [this] { m_ranked->rows()->reset(); });
    auto& types = m_model.feature<FileTypesModel>();
    for (auto signal : {&FileTypesModel::rowsChanged, &FileTypesModel::summaryChanged}) {
        connect(&types, signal, this, [this] { refresh(); });
    }
    auto& ages = m_model.feature<FileAgeModel>();
    for (auto signal : {&FileAgeModel::histogramChanged, &FileAgeModel::granularityChanged}) {
        connect(&ages, signal, this, [this] { refresh(); });
    }
    refresh();
}

DiskMapView::~DiskMapView() {
    *m_alive = false;
    m_flatCancel.cancel();
}

QWidget* DiskMapView::buildMapGroup() {
    auto* group = new QWidget(this);
    auto* column = new QVBoxLayout(group);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    m_canvas = new DiskMapCanvas(m_model, [this] { return layoutRequest(); }, group);
    m_canvas->setDeferredSource([this]() -> DiskMapCanvas::DeferredLayout {
        const diskcore::SharedScan scan = m_model.scan();
        const int64_t focus = m_model.focus();
        if (!scan || focus < 0 || focus >= static_cast<int64_t>(scan->nodes.size()) ||
            scan->nodes[static_cast<size_t>(focus)].childCount < kDeferredChildren) {
            return {};
        }
        diskcore::MapLayoutRequest inputs = layoutInputs();
        const auto mode = inputs.mode;
        return {mode, scan, [scan, inputs = std::move(inputs)](double width, double height) {
                    diskcore::MapLayoutRequest request = inputs;
                    request.items = mapItemsOf(*scan, request.focus, request.weight);
                    return diskcore::MapLayoutEngine::layout(request, width, height);
                }};
    });
    m_canvas->setObjectName(QStringLiteral("map-canvas"));
    if (m_compact) {
        m_canvas->setFixedHeight(m_chartHeight);
    }
    column->addWidget(m_canvas, 1);

    auto* legend = new QVBoxLayout;
    legend->setSpacing(6);
    legend->addWidget(new KindLegend(group));
    const QFont caption = scaled(font(), 0.85);
    legend->addWidget(wrapped(QStringLiteral("Diagonal lines: review candidate · Coral and dashed outline: staged for "
                                             "cleanup · M toggles Cleanup"),
                              TextTone::secondary, caption, group));
    legend->addWidget(wrapped(QStringLiteral("Folders use category or location colors. Files use stable extension "
                                             "colors; hover to inspect the exact type and path."),
                              TextTone::secondary, caption, group));
    m_stage = new StorageButton(QStringLiteral("add to cleanup"), QStringLiteral("Add to Cleanup"), {}, false, group);
    connect(m_stage, &QPushButton::clicked, this, [this] { toggleSelectedStaging(); });
    auto* stageRow = new QHBoxLayout;
    stageRow->addWidget(m_stage);
    stageRow->addStretch(1);
    legend->addLayout(stageRow);
    column->addLayout(legend);
    m_caption = wrapped({}, TextTone::secondary, caption, group);
    column->addWidget(m_caption);
    column->addWidget(new Divider(0.18, Qt::Horizontal, group));
    m_items = new MapItemList(m_model, [this]() -> const std::vector<diskcore::DiskNode>& { return m_model.visible(); },
                              group);
    m_items->setObjectName(QStringLiteral("map-items"));
    if (m_compact) {
        m_items->setFixedHeight(200);
    } else {
        m_items->setMaximumHeight(200);
        m_items->setMinimumHeight(0);
    }
    column->addWidget(m_items);
    return group;
}

QWidget* DiskMapView::buildTopPage() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);
    column->addWidget(makeLabel(QStringLiteral("Largest files in this folder tree"), TextTone::ink, headline, page));
    m_ranked = new MapItemList(m_model, [this]() -> const std::vector<diskcore::DiskNode>& { return m_model.ranked(); },
                               page);
    m_ranked->setObjectName(QStringLiteral("ranked-items"));
    m_ranked->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    column->addWidget(m_ranked, 1);
    return page;
}

QWidget* DiskMapView::buildAgePage() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_ageError = makeLabel({}, TextTone::yellow, scaled(font(), 0.85), page);
    m_ageError->setWordWrap(true);
    column->addWidget(m_ageError);
    m_retry = new StorageButton(QStringLiteral("retry modification dates"), QStringLiteral("Retry modification dates"),
                                {}, false, page);
    connect(m_retry, &QPushButton::clicked, this, [this] { m_model.refreshFocus(); });
    auto* retryRow = new QHBoxLayout;
    retryRow->addWidget(m_retry);
    retryRow->addStretch(1);
    column->addLayout(retryRow);
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_age = new FileAgeHistogramView(scroll);
    m_age->onGranularityChange = [this](diskcore::FileAgeGranularity granularity) {
        m_model.feature<FileAgeModel>().setGranularity(granularity);
    };
    m_age->onSelectNode = [this](int64_t id) { m_model.setSelected(id); };
    scroll->setWidget(m_age);
    column->addWidget(scroll, 1);
    return page;
}

QWidget* DiskMapView::buildTypesPage() {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(scroll);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);
    QFont headline = font();
    headline.setWeight(QFont::DemiBold);
    column->addWidget(makeLabel(QStringLiteral("Storage by file type"), TextTone::ink, headline, body));
    column->addWidget(wrapped(QStringLiteral("Every file in this folder tree, grouped by extension. Folders that are "
                                             "packages — like apps and frameworks — keep their bytes in the real "
                                             "files inside."),
                              TextTone::secondary, scaled(font(), 0.85), body));
    m_typesEmpty = makeLabel({}, TextTone::secondary, font(), body);
    m_typesEmpty->setContentsMargins(0, 12, 0, 12);
    column->addWidget(m_typesEmpty);
    m_types = new FileTypeTable(m_model, m_model.feature<FileTypesModel>(), body);
    column->addWidget(m_types);
    m_typesSummary = wrapped({}, TextTone::secondary, scaled(font(), 0.85), body);
    column->addWidget(m_typesSummary);
    column->addStretch(1);
    scroll->setWidget(body);
    return scroll;
}

void DiskMapView::setTreemapLayout(const std::string& layout) {
    if (layout == m_treemapLayout) {
        return;
    }
    m_treemapLayout = layout;
    if (auto* defaults = m_model.services().defaults) {
        writeSetting(*defaults, "treemapLayout", layout);
    }
    if (layout != "size") {
        m_flatCancel.cancel();
        m_flatLoading = false;
        m_flatRequested.clear();
    }
    m_canvas->invalidateLayout();
    refresh();
}

std::string DiskMapView::flatIdentity() const {
    return m_model.filenameSearchIdentity().toString(QUuid::WithoutBraces).toStdString() + ":" +
           std::to_string(m_model.focus()) + ":" + (m_model.allocated() ? "true" : "false") + ":" +
           (m_model.mapMeasure() == MapMeasure::files ? "File entries" : "Bytes") + ":" + m_treemapLayout;
}

const std::vector<diskcore::DiskNode>& DiskMapView::currentFlatFiles() const {
    static const std::vector<diskcore::DiskNode> kNone;
    return m_flatGeneration == flatIdentity() ? m_flatFiles : kNone;
}

diskcore::MapLayoutRequest DiskMapView::layoutInputs() const {
    diskcore::MapLayoutRequest request;
    request.scan = m_model.scan().get();
    request.focus = m_model.focus();
    request.mode = shapeMode(m_model.mode());
    request.weight = mapWeightOf(m_model);
    request.treemapBySize = m_treemapLayout == "size";
    request.flatCurrent = m_flatGeneration == flatIdentity();
    if (request.flatCurrent) {
        request.flatFiles = m_flatFiles;
        request.flatTotal = m_flatTotal;
    }
    request.flatCount = m_flatCount;
    return request;
}

diskcore::MapLayoutRequest DiskMapView::layoutRequest() const {
    diskcore::MapLayoutRequest request = layoutInputs();
    if (request.scan) {
        request.items = m_model.mapItems();
    }
    return request;
}

void DiskMapView::toggleSelectedStaging() {
    const auto& selected = m_model.selected();
    if (!selected) {
        return;
    }
    if (m_model.staged().count(*selected)) {
        m_model.unstage(*selected);
    } else {
        m_model.stage(*selected);
    }
}

void DiskMapView::refreshStaging() {
    const MapStagingState state = MapTexts::stagingState(m_model);
    QString title = qs(state.title);
    m_stage->setTitle(title.toLower(), title);
    m_stage->setEnabled(state.enabled);
    m_stage->setToolTip(qs(state.help));
}

void DiskMapView::startFlatLoad() {
    const std::string identity = flatIdentity();
    if (m_treemapLayout != "size" || identity == m_flatRequested) {
        return;
    }
    const auto scan = m_model.scan();
    const int64_t focus = m_model.focus();
    if (!scan || focus < 0 || focus >= static_cast<int64_t>(scan->nodes.size())) {
        return;
    }
    m_flatCancel.cancel();
    m_flatCancel = diskcore::CancellationToken();
    m_flatRequested = identity;
    m_flatLoading = true;
    const bool allocated = m_model.allocated();
    const bool entries = m_model.mapMeasure() == MapMeasure::files;
    const auto token = m_flatCancel;
    QPointer<DiskMapView> guard(this);
    // The model's jobs: the model waits for the ranking when it goes away.
    m_model.jobs().run(
        [scan, focus, allocated, entries](const diskcore::CancellationToken& cancel) {
            return diskcore::FlatFileRanking::collect(*scan, focus, allocated, entries,
                                                      static_cast<int64_t>(diskcore::MapLayoutEngine::kSizeFiles),
                                                      diskcore::cancellationCheck(cancel));
        },
        [guard, token, identity, scan](JobOutcome<diskcore::FlatFileRanking>& outcome) {
            if (!guard || token.isCancelled() || outcome.cancelled) {
                return;
            }
            guard->m_flatLoading = false;
            if (outcome.value) {
                guard->m_flatFiles = std::move(outcome.value->files);
                guard->m_flatTotal = outcome.value->total;
                guard->m_flatCount = outcome.value->count;
                guard->m_flatGeneration = identity;
            } else {
                // The map has no place of its own for this failure.
                guard->m_model.setMessage(outcome.errorMessage());
            }
            guard->m_canvas->invalidateLayout();
            guard->refresh();
        },
        {}, token);
}

void DiskMapView::refresh() {
    const MapMode mode = m_model.mode();
    const bool treemap = mode == MapMode::treemap;
    const bool bySize = m_treemapLayout == "size";
    if (m_flatRequested != flatIdentity()) {
        if (m_flatLoading) {
            m_flatCancel.cancel();
            m_flatLoading = false;
        }
        m_flatRequested.clear();
        startFlatLoad();
    }
    m_layoutRow->setVisible(treemap);
    m_tree->setProminent(!bySize);
    m_size->setProminent(bySize);
    m_loading->setVisible(m_flatLoading);

    QWidget* page = m_mapGroup;
    if (mode == MapMode::top) {
        page = m_topPage;
    } else if (mode == MapMode::age) {
        page = m_agePage;
    } else if (mode == MapMode::types) {
        page = m_typesPage;
    }
    m_pages->setCurrentWidget(page);
    // The map's items are all children of the focus, whatever the filter.
    size_t items = 0;
    if (const auto& scan = m_model.scan(); scan && m_model.focus() >= 0 &&
                                           m_model.focus() < static_cast<int64_t>(scan->nodes.size())) {
        items = scan->nodes[static_cast<size_t>(m_model.focus())].childCount;
    }
    m_canvas->setAccessibleName(qs(MapTexts::accessibleName(mode, items)));
    m_caption->setText(qs(MapTexts::captionLine(m_model, bySize)));
    refreshStaging();

    const auto& ages = m_model.feature<FileAgeModel>();
    const auto& error = ages.histogram().error;
    m_ageError->setVisible(error.has_value());
    m_retry->setVisible(error.has_value());
    if (error) {
        m_ageError->setText(qs(*error));
    }
    m_age->setState(ages.histogram().value, ages.granularity(), ages.histogram().loading);

    const auto& types = m_model.feature<FileTypesModel>();
    const auto& rows = types.rows();
    m_typesEmpty->setVisible(rows.empty());
    m_typesEmpty->setText(m_model.busy() ? QStringLiteral("Counting file types…")
                                         : QStringLiteral("No files in this folder."));
    m_types->refresh();
    const auto& summary = types.summary();
    const bool overflow = summary && summary->overflowFiles >= 1;
    m_typesSummary->setVisible(overflow);
    if (overflow) {
        m_typesSummary->setText(qs("Plus " + diskcore::DiskFormat::bytes(summary->overflowBytes) + " across " +
                                   LocaleFormat::grouped(summary->overflowFiles) + " files in less common types. " +
                                   LocaleFormat::grouped(summary->totalFiles) + " files total."));
    }
}

}  // namespace zizarer
