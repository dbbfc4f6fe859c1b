// SPDX-License-Identifier: MIT
#include "pages/common/UiText.h"
#include "pages/map/DiskMapCanvas.h"


#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QPointer>
#include <cmath>
#include <map>
#include <numbers>

#include "model/ExplorerModel.h"
#include "pages/common/ExplorerInput.h"
#include "model/LocaleFormat.h"
#include "model/NameMatch.h"
#include "model/StorageLabels.h"
#include "pages/common/AppColors.h"
#include "pages/common/Tints.h"
#include "pages/map/MapPalette.h"
#include "pages/map/MapTexts.h"

namespace zizarer {

namespace {

QRectF qrect(const diskcore::MapRect& r) { return {r.x, r.y, r.width, r.height}; }

// The width of the black outline of every tile outside the treemap.
constexpr double kSectorOutline = 3;
constexpr double kDegrees = 180.0 / std::numbers::pi;

QPainterPath pathFor(const diskcore::MapShape& shape) {
    using Kind = diskcore::MapShape::Kind;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    switch (shape.kind) {
    case Kind::roundedRect: {
        const double r = std::min({shape.cornerRadius, shape.rect.width / 2, shape.rect.height / 2});
        path.addRoundedRect(qrect(shape.rect), r, r);
        break;
    }
    case Kind::ellipse: path.addEllipse(qrect(shape.rect)); break;
    case Kind::sector: {
        // Qt's angles run counter-clockwise in degrees; ours clockwise in
        // radians on screen.
        const QPointF c(shape.centre.x, shape.centre.y);
        const double ro = shape.outerRadius, ri = shape.innerRadius;
        const QRectF outer(c.x() - ro, c.y() - ro, 2 * ro, 2 * ro);
        const QRectF inner(c.x() - ri, c.y() - ri, 2 * ri, 2 * ri);
        const double start = -shape.startAngle * kDegrees;
        const double sweep = -(shape.endAngle - shape.startAngle) * kDegrees;
        path.arcMoveTo(outer, start);
        path.arcTo(outer, start, sweep);
        path.arcTo(inner, start + sweep, -sweep);
        path.closeSubpath();
        break;
    }
    case Kind::branch: {
        QPainterPath curve;
        curve.moveTo(shape.from.x, shape.from.y);
        curve.cubicTo(shape.control1.x, shape.control1.y, shape.control2.x, shape.control2.y, shape.to.x,
                      shape.to.y);
        QPainterPathStroker stroker;
        stroker.setWidth(shape.lineWidth);
        stroker.setCapStyle(Qt::FlatCap);
        stroker.setJoinStyle(Qt::MiterJoin);
        stroker.setMiterLimit(10);
        path = stroker.createStroke(curve);
        path.setFillRule(Qt::WindingFill);
        break;
    }
    }
    return path;
}

QFont pixelFont(int pixelSize, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// The first n − 1 characters and "…" when the title is longer than n.
QString cutTitle(const QString& title, double width) {
    int n = static_cast<int>(width / 10);
    if (n < 5) {
        n = 4;
    }
    if (title.size() <= n) {
        return title;
    }
    return title.left(n - 1) + QChar(0x2026);
}

}  // namespace

struct TilePaintContext {
    bool treemap = false;
    // Ring sectors never overlap: their black outlines are drawn in one
    // pass after the fills, as shared radial lines and merged arcs.
    bool batchOutlines = false;
    bool colorBlind = false;
    NodeIDSet reviewCandidates;
    NameMatch match{""};
};


DiskMapCanvas::DiskMapCanvas(ExplorerModel& model, RequestSource source, QWidget* parent)
    : QWidget(parent), m_model(model), m_source(std::move(source)) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumHeight(210);
    ExplorerInput::ItemSurface surface;
    surface.anchor = [this](int64_t id) -> std::optional<QPoint> {
        const auto point = pointOf(id);
        return point ? std::optional(mapToGlobal(point->toPoint())) : std::nullopt;
    };
    surface.menu = [this](const diskcore::DiskNode& node, QWidget* parent) { return menuFor(node, parent); };
    surface.order = [this]() -> const std::vector<diskcore::DiskNode>& { return m_model.visible(); };
    ExplorerInput::installItemKeys(m_model, this, std::move(surface));
}

void DiskMapCanvas::invalidateLayout() {
    ++m_generation;
    m_baseValid = false;
    update();
}

void DiskMapCanvas::invalidatePaint() {
    m_baseValid = false;
    m_card = Card{};
    update();
}

void DiskMapCanvas::ensureLayout() {
    if (m_cachedGeneration == m_generation && m_cachedSize == size()) {
        return;
    }
    m_pendingJob.cancel();
    m_pendingJob = {};
    if (m_deferredSource) {
        if (DeferredLayout deferred = m_deferredSource(); deferred.work) {
            startDeferredLayout(std::move(deferred));
            return;
        }
    }
    const auto request = m_source();
    m_treemap = request.mode == diskcore::MapShapeMode::treemap;
    diskcore::MapLayoutEngine::layout(request, width(), height(), m_layout);
    m_layoutOwner.reset();
    adoptLayout(std::move(m_layout));
}

void DiskMapCanvas::startDeferredLayout(DeferredLayout deferred) {
    // Until the worker answers, the map is empty: the tiles before may point
    // into a scan that is gone.
    adoptLayout({});
    m_treemap = deferred.mode == diskcore::MapShapeMode::treemap;
    const uint64_t generation = m_generation;
    const QSize size = this->size();
    QPointer<DiskMapCanvas> guard(this);
    m_pendingJob = m_model.jobs().run(
        [work = std::move(deferred.work), width = width(), height = height()](const diskcore::CancellationToken&) {
            return work(width, height);
        },
        [guard, generation, size, owner = std::move(deferred.owner)](JobOutcome<diskcore::DiskMapLayout>& outcome) {
            if (!guard || guard->m_generation != generation || guard->size() != size) {
                return;
            }
            guard->m_pendingJob = {};
            if (outcome.value) {
                guard->m_layoutOwner = owner;
                guard->adoptLayout(std::move(*outcome.value));
                guard->update();
            }
        });
}

void DiskMapCanvas::adoptLayout(diskcore::DiskMapLayout layout) {
    m_layout = std::move(layout);
    if (m_layout.tiles.empty()) {
        m_layoutOwner.reset();
    }
    m_paths.clear();
    m_paths.resize(m_layout.tiles.size());
    m_pathBuilt.assign(m_layout.tiles.size(), false);
    m_card = Card{};
    m_cachedGeneration = m_generation;
    m_cachedSize = size();
    m_baseValid = false;
}

const QPainterPath& DiskMapCanvas::pathOf(size_t index) {
    if (!m_pathBuilt[index]) {
        m_paths[index] = pathFor(m_layout.tiles[index].shape);
        m_pathBuilt[index] = true;
    }
    return m_paths[index];
}

const diskcore::DiskMapLayout& DiskMapCanvas::currentLayout() {
    ensureLayout();
    return m_layout;
}

std::optional<size_t> DiskMapCanvas::tileAt(QPointF point) {
    ensureLayout();
    const diskcore::MapPoint p{point.x(), point.y()};
    for (size_t i = m_layout.tiles.size(); i-- > 0;) {
        const auto& tile = m_layout.tiles[i];
        if (!tile.bounds.contains(p)) {
            continue;
        }
        // Rectangles, ellipses and ring sectors are tested exactly by their
        // numbers; a branch by its stroked outline.
        const bool inside = tile.shape.kind == diskcore::MapShape::Kind::branch ? pathOf(i).contains(point)
                                                                                : tile.shape.contains(p);
        if (inside) {
            return i;
        }
    }
    return std::nullopt;
}

bool DiskMapCanvas::hoverAt(std::optional<QPointF> point) {
    std::optional<int64_t> id;
    if (point) {
        if (auto index = tileAt(*point)) {
            id = m_layout.tiles[*index].node.id;
        }
    }
    if (id == m_hoveredID) {
        return false;
    }
    // Only the overlay changes: repaint where the old one was and where the
    // new one goes.
    QRegion dirty;
    if (auto old = hoveredIndex()) {
        dirty += overlayRegion(*old);
    }
    m_hoveredID = id;
    if (auto now = hoveredIndex()) {
        dirty += overlayRegion(*now);
    }
    m_hoverDirty = dirty;
    update(dirty);
    return true;
}

std::optional<size_t> DiskMapCanvas::hoveredIndex() const {
    if (!m_hoveredID || m_cachedGeneration != m_generation) {
        return std::nullopt;
    }
    for (size_t i = m_layout.tiles.size(); i-- > 0;) {
        if (m_layout.tiles[i].node.id == *m_hoveredID) {
            return i;
        }
    }
    return std::nullopt;
}

QRegion DiskMapCanvas::overlayRegion(size_t index) {
    // The highlight's 2-point pen reaches 1 point outside the outline, its
    // antialiasing one pixel more.
    const auto& b = m_layout.tiles[index].bounds;
    QRegion region(QRectF(b.x, b.y, b.width, b.height).adjusted(-4, -4, 4, 4).toAlignedRect());
    region += cardFor(m_layout.tiles[index]).rect.adjusted(-2, -2, 2, 2).toAlignedRect();
    return region;
}

void DiskMapCanvas::ensureBase() {
    ensureLayout();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const QSize target = pixels.isEmpty() ? QSize(1, 1) : pixels;
    if (m_baseValid && m_base.size() == target) {
        return;
    }
    if (m_base.size() != target) {
        m_base = QImage();
        const auto stride = static_cast<size_t>(target.width()) * 4;
        m_baseMemory = diskcore::allocatePopulated<uchar>(stride * static_cast<size_t>(target.height()));
        m_base = QImage(m_baseMemory.get(), target.width(), target.height(), static_cast<qsizetype>(stride),
                        QImage::Format_ARGB32_Premultiplied);
    }
    m_base.setDevicePixelRatio(ratio);
    m_base.fill(Qt::transparent);
    QPainter painter(&m_base);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintTiles(painter);
    paintRemainders(painter);
    m_baseValid = true;
}

void DiskMapCanvas::paintTiles(QPainter& painter) {
    TilePaintContext context;
    context.treemap = m_treemap;
    if (const auto* defaults = m_model.services().defaults) {
        context.colorBlind = defaults->boolValue("colorBlindMap").value_or(false);
    }
    if (const auto& index = m_model.mapIndex()) {
        context.reviewCandidates = NodeIDSet(index->reviewCandidates().begin(), index->reviewCandidates().end());
    }
    context.match = NameMatch(m_model.search());
    context.batchOutlines =
        !m_layout.tiles.empty() && m_layout.tiles.front().shape.kind == diskcore::MapShape::Kind::sector;
    for (size_t i = 0; i < m_layout.tiles.size(); ++i) {
        // A sector no wider than its 3-point outline at its outer edge is
        // covered by that outline whatever its fill: it has no label, and
        // its selection and staging marks are drawn with the outlines.
        if (context.batchOutlines) {
            const auto& sh = m_layout.tiles[i].shape;
            if (sh.outerRadius * (sh.endAngle - sh.startAngle) <= kSectorOutline) {
                continue;
            }
        }
        paintTile(painter, i, context);
    }
    if (!context.batchOutlines) {
        return;
    }
    // Black outlines of every sector: radial edges as one batch of lines,
    // ring edges as arcs merged over contiguous runs.
    QVector<QLineF> radials;
    const auto radial = [&radials](const diskcore::MapShape& sh, double a) {
        radials.append(QLineF(sh.centre.x + sh.innerRadius * std::cos(a), sh.centre.y + sh.innerRadius * std::sin(a),
                              sh.centre.x + sh.outerRadius * std::cos(a), sh.centre.y + sh.outerRadius * std::sin(a)));
    };
    // Per ring: every span (for the ring edges) and the slivers, sectors no
    // wider than the outline, whose contiguous runs are filled black as one
    // sector each instead of stroking every edge inside them.
    struct Ring {
        std::vector<std::pair<double, double>> spans;
        std::vector<std::pair<double, double>> slivers;
    };
    std::map<std::pair<double, double>, Ring> rings;
    for (const auto& tile : m_layout.tiles) {
        const auto& sh = tile.shape;
        Ring& ring = rings[{sh.innerRadius, sh.outerRadius}];
        ring.spans.emplace_back(sh.startAngle, sh.endAngle);
        if (sh.outerRadius * (sh.endAngle - sh.startAngle) <= kSectorOutline) {
            ring.slivers.emplace_back(sh.startAngle, sh.endAngle);
        } else {
            radial(sh, sh.startAngle);
            radial(sh, sh.endAngle);
        }
    }
    const auto mergeRuns = [](std::vector<std::pair<double, double>>& spans) {
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<double, double>> merged;
        for (const auto& span : spans) {
            if (!merged.empty() && span.first - merged.back().second < 1e-9) {
                merged.back().second = std::max(merged.back().second, span.second);
            } else {
                merged.push_back(span);
            }
        }
        return merged;
    };
    QPainterPath arcs;
    QPainterPath sliverRuns;
    const auto& centre = m_layout.tiles.front().shape.centre;
    for (auto& [radii, ring] : rings) {
        const std::vector<std::pair<double, double>> merged = mergeRuns(ring.spans);
        for (double r : {radii.first, radii.second}) {
            const QRectF box(centre.x - r, centre.y - r, 2 * r, 2 * r);
            for (const auto& [start, end] : merged) {
                arcs.arcMoveTo(box, -start * kDegrees);
                arcs.arcTo(box, -start * kDegrees, -(end - start) * kDegrees);
            }
        }
        diskcore::MapShape edge;
        edge.centre = centre;
        edge.innerRadius = radii.first;
        edge.outerRadius = radii.second;
        const QRectF outer(centre.x - radii.second, centre.y - radii.second, 2 * radii.second, 2 * radii.second);
        const QRectF inner(centre.x - radii.first, centre.y - radii.first, 2 * radii.first, 2 * radii.first);
        for (const auto& [start, end] : mergeRuns(ring.slivers)) {
            radial(edge, start);
            radial(edge, end);
            sliverRuns.arcMoveTo(outer, -start * kDegrees);
            sliverRuns.arcTo(outer, -start * kDegrees, -(end - start) * kDegrees);
            sliverRuns.arcTo(inner, -end * kDegrees, (end - start) * kDegrees);
            sliverRuns.closeSubpath();
        }
    }
    painter.fillPath(sliverRuns, Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, kSectorOutline, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawLines(radials);
    painter.drawPath(arcs);
    // Selection and staging marks go on top of the shared outlines.
    for (size_t i = 0; i < m_layout.tiles.size(); ++i) {
        const auto& node = m_layout.tiles[i].node;
        if (m_model.selected() && *m_model.selected() == node.id) {
            painter.setPen(QPen(Qt::white, 3));
            painter.drawPath(pathOf(i));
        }
        if (!m_model.staged().empty() && m_model.hasAncestor(node.id, m_model.staged())) {
            QPen dash(QColor::fromRgbF(1, 1, 1, 0.85f), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            dash.setDashPattern({2.5, 1.5});
            dash.setMiterLimit(10);
            painter.setPen(dash);
            painter.drawPath(pathOf(i));
        }
    }
}

void DiskMapCanvas::paintTile(QPainter& painter, size_t index, const TilePaintContext& context) {
    const auto& tile = m_layout.tiles[index];
    const QPainterPath& path = pathOf(index);
    const diskcore::DiskNode& node = tile.node;
    const auto& scan = m_model.scan();
    const bool selected = m_model.selected() && *m_model.selected() == node.id;
    const bool nested = context.treemap && tile.depth == 1;
    const bool staged = m_model.hasAncestor(node.id, m_model.staged());
    const bool review = !context.reviewCandidates.empty() && m_model.hasAncestor(node.id, context.reviewCandidates);
    const bool matching = context.match.isEmpty() || context.match.matches(node.name);
    diskcore::DiskNode colourNode = node;
    if (nested && scan && node.hasParent() && node.parentId < static_cast<int64_t>(scan->nodes.size())) {
        colourNode = scan->nodes[static_cast<size_t>(node.parentId)];
    }

    QColor base;
    if (staged) {
        base = Tints::coral();
    } else if (node.isDirectory || !context.treemap) {
        base = MapPalette::forMapNode(colourNode, m_model.storageKind(colourNode));
    } else {
        base = MapPalette::forExtension(node.name, context.colorBlind);
    }
    const double intensity = !matching ? 0.18 : (context.treemap && !nested) ? 0.72 : 0.9;
    // A flame tile no wider or higher than its black 3-point outline lies
    // wholly under that outline: its fill and hatching would not show.
    const auto& rect = tile.shape.rect;
    const bool covered = !context.treemap && tile.shape.kind == diskcore::MapShape::Kind::roundedRect &&
                         (rect.width <= kSectorOutline || rect.height <= kSectorOutline);
    if (!covered) {
        painter.fillPath(path, MapPalette::fill(base, intensity));
    }

    if (review && !staged && !covered) {
        painter.save();
        painter.setClipPath(path);
        const QRectF box = path.boundingRect();
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, matching ? 0.22f : 0.08f), 1));
        for (double x = -box.height(); x <= box.width(); x += 12) {
            painter.drawLine(QPointF(box.left() + x, box.bottom()), QPointF(box.left() + x + box.height(), box.top()));
        }
        painter.restore();
    }
    // Outlines go through drawPath with a pen: the raster engine strokes
    // those directly, much faster than strokePath's stroker.
    painter.setBrush(Qt::NoBrush);
    if (context.batchOutlines) {
        // outlines and marks follow in paintTiles
    } else if (selected) {
        painter.setPen(QPen(Qt::white, 3));
        painter.drawPath(path);
    } else if (!context.treemap) {
        painter.setPen(QPen(Qt::black, 3));
        painter.drawPath(path);
    }
    if (staged && !context.batchOutlines) {
        QPen dash(QColor::fromRgbF(1, 1, 1, 0.85f), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        dash.setDashPattern({2.5, 1.5});  // 5 on, 3 off at width 2
        dash.setMiterLimit(10);
        painter.setPen(dash);
        painter.drawPath(path);
    }

    // Labels: none at all when the label area is too small to read.
    const diskcore::MapRect& label = tile.labelRect;
    if (!MapTexts::hasLabelRoom(label)) {
        return;
    }
    const QColor text = matching ? QColor(Qt::white) : QColor::fromRgbF(0.78f, 0.78f, 0.78f);
    const QString name = qs(StorageLabels::component(node.name));
    painter.setPen(text);
    if (context.treemap && label.height > 65 && label.width > 95) {
        const QRectF area = qrect(label).adjusted(nested ? 10 : 14, nested ? 9 : 12, nested ? -10 : -14,
                                                  nested ? -9 : -12);
        const QString title = cutTitle(staged ? QStringLiteral("✓ Cleanup · ") + name : name, area.width());
        const int64_t weight = m_model.mapWeight(node);
        std::string detail = m_model.mapLabel(weight);
        if (nested && tile.parentBytes && area.width() > 190) {
            detail += " · " + MapTexts::shareLabel(weight, *tile.parentBytes) + " inside";
        } else if (!nested && area.width() > 220) {
            detail += " · " + MapTexts::shareLabel(weight, m_layout.totalBytes);
        }
        painter.setFont(pixelFont(nested ? 14 : 17, QFont::DemiBold));
        const QRectF titleRect(area.left(), area.top(), area.width(), 24);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(title, Qt::ElideRight, int(area.width())));
        // A folder whose children are nested below its header keeps its
        // detail only when the line ends above them.
        const bool hasNested = index + 1 < m_layout.tiles.size() && m_layout.tiles[index + 1].depth > tile.depth;
        const double header = std::clamp(0.25 * tile.shape.rect.height, 42.0, 68.0);
        if (hasNested && area.top() + 26 + 16 > tile.shape.rect.y + header + 2) {
            return;
        }
        painter.setFont(pixelFont(nested ? 12 : 14, QFont::Medium));
        painter.drawText(QRectF(area.left(), area.top() + 26, area.width(), 20),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(qs(detail), Qt::ElideRight, int(area.width())));
        return;
    }
    const QRectF area = qrect(label).adjusted(7, 5, -7, -5);
    painter.setFont(pixelFont(12, QFont::DemiBold));
    const QString plain = staged ? QStringLiteral("✓ ") + name : name;
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(plain, Qt::ElideRight, int(area.width())));
}

void DiskMapCanvas::paintRemainders(QPainter& painter) {
    for (const auto& rest : m_layout.remainders) {
        const QRectF rect = qrect(rest.rect);
        QPainterPath box;
        box.addRoundedRect(rect, std::min(9.0, rect.width() / 2), std::min(9.0, rect.height() / 2));
        painter.fillPath(box, rest.isNested ? QColor::fromRgbF(0, 0, 0, 0.32f) : QColor::fromRgbF(0.13f, 0.13f, 0.13f));
        if (!rest.isNested) {
            painter.strokePath(box, QPen(QColor::fromRgbF(0.24f, 0.24f, 0.24f), 1));
        }
        if (!(rect.width() > 145 && rect.height() > 65)) {
            continue;
        }
        const QRectF area = rect.adjusted(14, 12, -14, -12);
        painter.setPen(Qt::white);
        painter.setFont(pixelFont(15, QFont::DemiBold));
        const QString title = qs(rest.title + " · " + LocaleFormat::grouped(rest.count) + " items");
        painter.drawText(QRectF(area.left(), area.top(), area.width(), 24), Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(title, Qt::ElideRight, int(area.width())));
        // The box is dark in both appearances: its second line keeps the
        // dark appearance's secondary colour.
        painter.setPen(AppColors::secondaryColor().dark);
        painter.setFont(pixelFont(13, QFont::Normal));
        const QString detail = qs(m_model.mapLabel(rest.bytes) + " · " + MapTexts::shareLabel(rest.bytes, rest.totalBytes));
        painter.drawText(QRectF(area.left(), area.top() + 28, area.width(), 20), Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(detail, Qt::ElideRight, int(area.width())));
    }
}

void DiskMapCanvas::paintOverlay(QPainter& painter) {
    const auto i = hoveredIndex();
    if (!i) {
        return;
    }
    QPen pen(QColor::fromRgbF(1, 1, 1, 0.9f), 2);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(pathOf(*i));
    paintCard(painter, m_layout.tiles[*i]);
}

const DiskMapCanvas::Card& DiskMapCanvas::cardFor(const diskcore::DiskMapTile& tile) {
    const diskcore::DiskNode& node = tile.node;
    if (m_card.id == node.id && !m_card.lines.empty()) {
        return m_card;
    }
    using Tone = Card::Tone;
    struct Text {
        QString text;
        QFont font;
        Tone tone;
        int maxLines;
    };
    const Tone secondary = Tone::secondary;
    std::vector<Text> lines;
    lines.push_back({qs(StorageLabels::component(node.name)), pixelFont(14, QFont::DemiBold), Tone::ink, 2});
    lines.push_back({qs(MapTexts::kindLabel(m_model.storageKind(node))), pixelFont(11, QFont::Normal), secondary, 1});
    const int64_t weight = m_model.mapWeight(node);
    std::string size = m_model.mapLabel(weight);
    if (m_model.mapMeasure() == MapMeasure::bytes) {
        size += m_model.allocated() ? " on disk" : " logical";
    }
    lines.push_back({qs(size), pixelFont(13, QFont::Medium), Tone::mint, 1});
    if (m_treemap) {
        lines.push_back(
            {qs(MapTexts::shareLabel(weight, m_layout.totalBytes) + " of this folder"), pixelFont(11, QFont::Normal), secondary, 1});
    }
    if (node.isDirectory) {
        lines.push_back({QStringLiteral("Double-click to open"), pixelFont(11, QFont::Normal), secondary, 1});
    }
    const double maxText = 260 - 24;
    double textWidth = 0, height = 0;
    Card card;
    card.id = node.id;
    for (const auto& line : lines) {
        QFontMetricsF metrics(line.font);
        QRectF box = metrics.boundingRect(QRectF(0, 0, maxText, metrics.lineSpacing() * line.maxLines),
                                          Qt::TextWordWrap | Qt::AlignLeft, line.text);
        box.setHeight(std::min(box.height(), metrics.lineSpacing() * line.maxLines));
        card.lines.push_back({line.text, line.font, line.tone, box});
        textWidth = std::max(textWidth, std::min(box.width(), maxText));
        height += box.height();
    }
    height += 5.0 * static_cast<double>(lines.size() - 1);
    card.textWidth = textWidth;
    card.rect = QRectF(width() - 8 - (textWidth + 24), 8, textWidth + 24, height + 24);
    m_card = std::move(card);
    return m_card;
}

void DiskMapCanvas::paintCard(QPainter& painter, const diskcore::DiskMapTile& tile) {
    const bool dark = AppColors::current() == Appearance::dark;
    const Card& card = cardFor(tile);
    QPainterPath shape;
    shape.addRoundedRect(card.rect, 10, 10);
    // Black in dark appearance; the light canvas in light appearance, so the
    // ink and mint of that appearance stay readable.
    painter.fillPath(shape, dark ? QColor(Qt::black) : AppColors::canvasColor().light);
    QColor border = Tints::mint();
    border.setAlphaF(0.6f);
    painter.strokePath(shape, QPen(border, 1));
    double y = card.rect.top() + 12;
    for (const auto& line : card.lines) {
        painter.setFont(line.font);
        // Colours are taken now: the appearance may have changed since the
        // card was measured.
        painter.setPen(line.tone == Card::Tone::ink    ? AppColors::ink()
                       : line.tone == Card::Tone::mint ? Tints::mint()
                                                       : Tints::secondaryText());
        painter.drawText(QRectF(card.rect.left() + 12, y, card.textWidth, line.box.height()),
                         Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, line.text);
        y += line.box.height() + 5;
    }
}

void DiskMapCanvas::render(QPainter& painter) {
    ensureBase();
    painter.drawImage(0, 0, m_base);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintOverlay(painter);
}

void DiskMapCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    render(painter, event->region());
}

void DiskMapCanvas::render(QPainter& painter, const QRegion& exposed) {
    ensureBase();
    // Only the exposed parts of the cached picture (after a change of
    // hover, the old and new overlay).
    const qreal ratio = m_base.devicePixelRatio();
    for (const QRect& rect : exposed) {
        painter.drawImage(QRectF(rect), m_base,
                          QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintOverlay(painter);
}

void DiskMapCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_baseValid = false;
    m_card = Card{};
}

void DiskMapCanvas::mouseMoveEvent(QMouseEvent* event) { hoverAt(event->position()); }

void DiskMapCanvas::leaveEvent(QEvent*) { hoverAt(std::nullopt); }

void DiskMapCanvas::hideEvent(QHideEvent*) { m_hoveredID.reset(); }

void DiskMapCanvas::toggleStaging(int64_t id) {
    if (m_model.staged().count(id)) {
        m_model.unstage(id);
    } else {
        m_model.stage(id);
    }
}

void DiskMapCanvas::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const auto index = tileAt(event->position());
    if (!index) {
        return;
    }
    const int64_t id = m_layout.tiles[*index].node.id;
    m_model.setSelected(id);
    if (event->modifiers() & Qt::AltModifier) {
        toggleStaging(id);
    }
}

void DiskMapCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const auto index = tileAt(event->position());
    if (!index) {
        return;
    }
    const diskcore::DiskNode node = m_layout.tiles[*index].node;
    if (node.isDirectory) {
        m_model.open(node);
    } else {
        m_model.setSelected(node.id);
    }
}

QMenu* DiskMapCanvas::menuAt(QPointF point, QWidget* parent) {
    const auto index = tileAt(point);
    return index ? menuFor(m_layout.tiles[*index].node, parent) : nullptr;
}

QMenu* DiskMapCanvas::menuFor(const diskcore::DiskNode& node, QWidget* parent) {
    m_candidate = node;
    auto* menu = new QMenu(parent);
    for (const auto& entry : MapTexts::menuEntries(m_model, *m_candidate)) {
        if (entry.action == MapMenuEntry::Action::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(qs(entry.title));
        action->setEnabled(entry.enabled);
        const auto kind = entry.action;
        connect(action, &QAction::triggered, this, [this, kind] {
            if (!m_candidate) {
                return;
            }
            const diskcore::DiskNode node = *m_candidate;
            switch (kind) {
            case MapMenuEntry::Action::inspect: m_model.setSelected(node.id); break;
            case MapMenuEntry::Action::open: m_model.open(node); break;
            case MapMenuEntry::Action::reveal: m_model.reveal(node.id); break;
            case MapMenuEntry::Action::stage: m_model.stage(node.id); break;
            case MapMenuEntry::Action::separator: break;
            }
        });
    }
    return menu;
}

std::optional<QPointF> DiskMapCanvas::pointOf(int64_t id) {
    ensureLayout();
    for (size_t i = m_layout.tiles.size(); i-- > 0;) {
        const auto& tile = m_layout.tiles[i];
        if (tile.node.id != id) {
            continue;
        }
        // The label's centre, the outline's centre, then a grid over the
        // outline, until a point shows this tile on top.
        const QRectF bounds = qrect(tile.bounds);
        std::vector<QPointF> candidates{qrect(tile.labelRect).center(), bounds.center()};
        constexpr int kGrid = 8;
        for (int row = 1; row < kGrid; ++row) {
            for (int column = 1; column < kGrid; ++column) {
                candidates.emplace_back(bounds.left() + bounds.width() * column / kGrid,
                                        bounds.top() + bounds.height() * row / kGrid);
            }
        }
        for (const QPointF& point : candidates) {
            if (tileAt(point) == i) {
                return point;
            }
        }
        return std::nullopt;
    }
    return std::nullopt;
}

void DiskMapCanvas::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard, the menu is the selection's (ExplorerInput).
    QMenu* menu = event->reason() == QContextMenuEvent::Mouse ? menuAt(event->pos(), this) : nullptr;
    if (!menu) {
        return;
    }
    ExplorerInput::popUp(menu, event->globalPos());
}

}  // namespace zizarer
