// SPDX-License-Identifier: MIT
#include "pages/common/UiText.h"
#include "pages/map/DiskMapCanvas.h"


#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

#include "diskcore/analysis/StorageMapIndex.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "pages/common/ExplorerInput.h"
#include "model/LocaleFormat.h"
#include "model/NameMatch.h"
#include "model/StorageLabels.h"
#include "pages/common/AppColors.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/Tints.h"
#include "pages/map/MapPalette.h"
#include "pages/map/MapTexts.h"

namespace zizarer {

namespace {

// Converts the layout engine's rectangle to Qt's without rounding, so fractional tile edges
// survive.
QRectF qrect(const diskcore::MapRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

// The canvas starts with no layout or picture of its own making; both are made on the first paint
// or hit test. The constructor only sets up input and tells ExplorerInput how to find an item's
// place, menu and order here.
DiskMapCanvas::DiskMapCanvas(ExplorerModel& model, RequestSource source, QWidget* parent)
    : QWidget(parent), m_model(model), m_source(std::move(source)) {
    // Without tracking, Qt sends move events only while a button is held, and hovering would do
    // nothing.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // The widget does not promise to cover all its pixels, because a paint may come while no
    // picture is ready; Qt then still draws the background beneath.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    setMinimumHeight(210);
    ExplorerInput::ItemSurface surface;
    // Gives a global position, or nothing when the item has no tile or no uncovered point in the
    // current layout.
    surface.anchor = [this](int64_t id) -> std::optional<QPoint> {
        const auto point = pointOf(id);
        return point ? std::optional(mapToGlobal(point->toPoint())) : std::nullopt;
    };
    surface.menu = [this](const diskcore::DiskNode& node, QWidget* parent) { return menuFor(node, parent); };
    // The spelled-out return type keeps this a reference; a deduced one would copy the whole
    // vector on each call.
    surface.order = [this]() -> const std::vector<diskcore::DiskNode>& { return m_model.visible(); };
    ExplorerInput::installItemKeys(m_model, this, std::move(surface));
}

// For changes to what the map shows. Nothing is laid out here: the new generation makes the next
// ensureLayout start over, and makes a layout still on a worker be dropped when it answers.
void DiskMapCanvas::invalidateLayout() {
    ++m_generation;
    dropBase();
    update();
}

// For changes to how the same tiles look (selection, search, staging, appearance). The layout and
// its outlines are kept; only the picture and the measured card are made again.
void DiskMapCanvas::invalidatePaint() {
    dropBase();
    m_card = Card{};
    update();
}

// The image itself is left in place, since ensureBase may go on showing it or paint into its
// memory. Raising the revision marks a picture still being painted as overtaken.
void DiskMapCanvas::dropBase() {
    m_baseValid = false;
    ++m_baseRevision;
}

// True only while a job is painting the revision wanted now. A job for an older revision does not
// count, so ensureBase starts another in its place.
bool DiskMapCanvas::picturePending() const {
    return !m_baseValid && m_pictureJob.isValid() && !m_pictureJob.isCancelled() &&
           m_pictureRevision == m_baseRevision;
}

// Call this before reading m_layout for the current size. It is cheap when the generation and size
// match those adoptLayout recorded. Otherwise it either lays out at once or leaves an empty layout
// while a worker computes, so callers must cope with no tiles.
void DiskMapCanvas::ensureLayout() {
    if (m_cachedGeneration == m_generation && m_cachedSize == size()) {
        return;
    }
    // Both stages of an earlier deferred layout are called off: cancelling stops the job that
    // already runs, and the new ticket disarms one that is only queued for the next turn.
    m_pendingJob.cancel();
    m_pendingJob = {};
    m_layoutQueued = false;
    ++m_layoutTicket;
    // A deferred source may decline by returning no work; the layout is then computed here, on the
    // calling thread.
    if (m_deferredSource) {
        if (DeferredLayout deferred = m_deferredSource(); deferred.work) {
            startDeferredLayout(std::move(deferred));
            return;
        }
    }
    const auto request = m_source();
    m_treemap = request.mode == diskcore::MapShapeMode::treemap;
    diskcore::MapLayoutEngine::layout(request, width(), height(), m_layout);
    // The owner is let go only after the layout that may have pointed into its data has been
    // replaced. A layout made here has no owner.
    m_layoutOwner.reset();
    adoptLayout(std::move(m_layout));
}

// Works in three steps: adopt an empty layout now, start the job on the next turn of the event
// loop, adopt its answer when it lands. Adopting the empty layout also records the current
// generation and size, so paints in between find the cache current and do not ask again.
void DiskMapCanvas::startDeferredLayout(DeferredLayout deferred) {
    // Until the worker answers, the map is empty: the tiles before may point
    // into a scan that is gone.
    adoptLayout({});
    m_treemap = deferred.mode == diskcore::MapShapeMode::treemap;
    // The answer is valid only for this generation and size. If either has moved on by the time it
    // lands, it is discarded, and the next ensureLayout asks anew.
    const uint64_t generation = m_generation;
    const QSize size = this->size();
    // Asked for by a paint (a scan's end shows the map first that way), the
    // layout's worker would share the cores with the rest of that paint: it
    // starts on the next turn instead, unless a newer ask came first.
    m_layoutQueued = true;
    const uint64_t ticket = m_layoutTicket;
    QMetaObject::invokeMethod(
        this,
        [this, ticket, generation, size, deferred = std::move(deferred)]() mutable {
            if (ticket != m_layoutTicket) {
                return;
            }
            m_layoutQueued = false;
            QPointer<DiskMapCanvas> guard(this);
            m_pendingJob = m_model.jobs().run(
                [work = std::move(deferred.work), size](const diskcore::CancellationToken&) {
                    return work(size.width(), size.height());
                },
                [guard, generation, size,
                 owner = std::move(deferred.owner)](JobOutcome<diskcore::DiskMapLayout>& outcome) {
                    if (!guard || guard->m_generation != generation || guard->size() != size) {
                        return;
                    }
                    // If the job gave no value, the map stays empty until the generation or the
                    // size changes, because the empty layout already counts as current.
                    guard->m_pendingJob = {};
                    if (outcome.value) {
                        // The owner is kept beside the layout so that the data its tiles may point
                        // into lives as long as they do.
                        guard->m_layoutOwner = owner;
                        guard->adoptLayout(std::move(*outcome.value));
                        guard->update();
                    }
                });
        },
        Qt::QueuedConnection);
}

// Every new layout comes in through here, so that what is derived from the tiles (outlines, card,
// picture) is reset with them. The parameter is taken by value, which lets ensureLayout pass
// m_layout itself.
void DiskMapCanvas::adoptLayout(diskcore::DiskMapLayout layout) {
    m_layout = std::move(layout);
    if (m_layout.tiles.empty()) {
        m_layoutOwner.reset();
    }
    // One slot per tile, all unbuilt: pathOf fills a slot when it is first needed, so a large map
    // does not pay for outlines nobody points at.
    m_paths.clear();
    m_paths.resize(m_layout.tiles.size());
    m_pathBuilt.assign(m_layout.tiles.size(), false);
    m_card = Card{};
    m_cachedGeneration = m_generation;
    m_cachedSize = size();
    dropBase();
}

// The index must be one of the current layout's tiles. The reference holds until the next
// adoptLayout.
const QPainterPath& DiskMapCanvas::pathOf(size_t index) {
    if (!m_pathBuilt[index]) {
        m_paths[index] = MapPicture::pathFor(m_layout.tiles[index].shape);
        m_pathBuilt[index] = true;
    }
    return m_paths[index];
}

const diskcore::DiskMapLayout& DiskMapCanvas::currentLayout() {
    ensureLayout();
    return m_layout;
}

// Finds the topmost tile under a point in widget coordinates. Tiles are searched from last to
// first because nested tiles follow the one they lie in and are drawn over it; a forward search
// would return the container. The bounds test is a cheap rejection before the exact one.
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

// Returns whether the hovered tile changed. Moves within one tile end early and cause no repaint.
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
    // The old region has to be taken before m_hoveredID changes, since hoveredIndex looks up
    // whatever id is stored there.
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

// Looks the id up anew each time, because indexes do not survive a new layout. It does not lay
// out: with a stale generation, or when the item has no tile any more, there is simply no hover.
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
    // The margin of 4 leaves room beyond the pen's reach, and toAlignedRect rounds outward. The
    // card sits in the corner, away from the tile, so its rectangle is added separately; leaving
    // it out would leave traces of the old card.
    QRegion region(QRectF(b.x, b.y, b.width, b.height).adjusted(-4, -4, 4, 4).toAlignedRect());
    region += cardFor(m_layout.tiles[index]).rect.adjusted(-2, -2, 2, 2).toAlignedRect();
    return region;
}

// Makes m_base match the layout and size. With `inPlace` the picture is ready on return, at the
// cost of painting it on this thread. Without it, a map of kPaintedElsewhere tiles or more goes to
// a worker, and m_base may meanwhile be the previous picture or null.
void DiskMapCanvas::ensureBase(bool inPlace) {
    ensureLayout();
    // The picture is held in device pixels: a canvas of 400 by 300 at ratio 2 needs 800 by 600.
    // Comparing pixel sizes therefore also catches a move to a screen with another ratio. The 1 by
    // 1 minimum keeps an image from being null, which stands for an empty map.
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    const QSize target = pixels.isEmpty() ? QSize(1, 1) : pixels;
    // A valid but null picture is the finished state of an empty map and is accepted at any size.
    if (m_baseValid && (m_base.image.isNull() || m_base.image.size() == target)) {
        return;
    }
    if (m_layout.tiles.empty() && m_layout.remainders.empty()) {
        // Nothing to draw (a layout still on a worker): no picture, and the
        // memory for the one that follows is made on a worker meanwhile.
        m_pictureJob.cancel();
        m_pictureJob = {};
        if (m_spare.image.isNull()) {
            m_spare = std::move(m_base);
        }
        m_base = {};
        m_baseValid = true;
        prepareSpare(target, ratio);
        return;
    }
    if (!inPlace && m_layout.tiles.size() >= kPaintedElsewhere) {
        // Paints may come often while the worker is busy; a job that already paints this revision
        // at this size is left to finish.
        if (!picturePending() || m_picturePixels != target) {
            startPicture(target, ratio);
        }
        // Until it lands, the previous picture shows when it has this
        // size; otherwise nothing does.
        if (m_base.image.size() != target) {
            m_base = {};
        }
        return;
    }
    m_pictureJob.cancel();
    m_pictureJob = {};
    // Picks memory to paint into. If the old picture is 800 by 600 and the target 1000 by 600, a
    // spare of 1000 by 600 is taken; in other cases the old picture is handed over, whether it
    // fits or not.
    MapPicture::Image reuse = m_base.image.size() != target && m_spare.image.size() == target
                                  ? std::exchange(m_spare, {})
                                  : std::move(m_base);
    m_base = MapPicture::render(planFor(), target, ratio, std::move(reuse));
    m_baseValid = true;
}

// Allocates the next picture's memory ahead of time. Nothing happens while the canvas is hidden,
// when the spare already has this size, or when a job for this size is under way.
void DiskMapCanvas::prepareSpare(QSize pixels, qreal ratio) {
    if (!isVisible() || m_spare.image.size() == pixels || (m_spareJob.isValid() && m_sparePixels == pixels)) {
        return;
    }
    m_spareJob.cancel();
    m_sparePixels = pixels;
    QPointer<DiskMapCanvas> guard(this);
    m_spareJob = m_model.jobs().run(
        [pixels, ratio](const diskcore::CancellationToken&) {
            return std::make_shared<MapPicture::Image>(MapPicture::blank(pixels, ratio));
        },
        [guard, pixels](JobOutcome<std::shared_ptr<MapPicture::Image>>& outcome) {
            if (!guard || guard->m_sparePixels != pixels) {
                return;
            }
            guard->m_spareJob = {};
            // A hidden canvas keeps no spare.
            if (outcome.value && guard->isVisible() && guard->m_spare.image.size() != pixels) {
                guard->m_spare = std::move(**outcome.value);
            }
        });
}

// The plan is gathered here, on the interface thread, so the worker reads neither the model nor
// the tiles. It owns its plan and its image; the result comes back through the second callback.
void DiskMapCanvas::startPicture(QSize pixels, qreal ratio) {
    m_pictureJob.cancel();
    const uint64_t revision = m_baseRevision;
    m_pictureRevision = revision;
    m_picturePixels = pixels;
    QPointer<DiskMapCanvas> guard(this);
    // The worker paints into the spare picture's memory when it has this
    // size; the picture it replaces becomes the spare.
    auto spare = std::make_shared<MapPicture::Image>(std::move(m_spare));
    // From here on the worker alone holds that memory. The member is reset so that nothing here
    // mistakes the moved-from image for a usable spare.
    m_spare = {};
    m_pictureJob = m_model.jobs().run(
        [plan = planFor(), pixels, ratio, spare](const diskcore::CancellationToken&) {
            return std::make_shared<MapPicture::Image>(MapPicture::render(plan, pixels, ratio, std::move(*spare)));
        },
        [guard, revision, pixels](JobOutcome<std::shared_ptr<MapPicture::Image>>& outcome) {
            if (!guard) {
                return;
            }
            // Overtaken, or painted in place meanwhile: keep its memory only.
            if (guard->m_baseValid || guard->m_baseRevision != revision || guard->m_picturePixels != pixels) {
                // m_pictureJob is left alone on this path, since it may already be a newer job.
                if (outcome.value && guard->m_spare.image.isNull()) {
                    guard->m_spare = std::move(**outcome.value);
                }
                return;
            }
            guard->m_pictureJob = {};
            if (outcome.value) {
                // The picture on show until now becomes the spare, so the two images take turns
                // instead of being allocated for each repaint.
                if (!guard->m_base.image.isNull()) {
                    guard->m_spare = std::move(guard->m_base);
                }
                guard->m_base = std::move(**outcome.value);
                guard->m_baseValid = true;
            } else {
                // Not painted there (out of memory): paint it here rather
                // than start it again on every paint.
                guard->ensureBase(true);
            }
            guard->update();
        });
}

// Collects everything the painting needs into plain values: one look per tile, in layout order,
// then the remainder boxes. It reads the model, so it belongs on the interface thread.
MapPicture::Plan DiskMapCanvas::planFor() const {
    MapPicture::Plan plan;
    plan.treemap = m_treemap;
    bool colorBlind = false;
    if (const auto* defaults = m_model.services().defaults) {
        colorBlind = defaults->boolValue("colorBlindMap").value_or(false);
    }
    NodeIDSet reviewCandidates;
    if (const auto& index = m_model.mapIndex()) {
        reviewCandidates = NodeIDSet(index->reviewCandidates().begin(), index->reviewCandidates().end());
    }
    const NameMatch match(m_model.search());
    const auto& tiles = m_layout.tiles;
    // The first tile's shape decides for the whole map whether it is a ring.
    plan.batchOutlines = !tiles.empty() && tiles.front().shape.kind == diskcore::MapShape::Kind::sector;
    const auto& scan = m_model.scan();
    const auto& staged = m_model.staged();
    const auto selected = m_model.selected();
    plan.tiles.reserve(tiles.size());
    for (size_t i = 0; i < tiles.size(); ++i) {
        const auto& tile = tiles[i];
        const diskcore::DiskNode& node = tile.node;
        // The entry is added before any early `continue`, so plan.tiles keeps the same indexes as
        // the layout's tiles.
        MapPicture::TileLook& look = plan.tiles.emplace_back();
        look.shape = tile.shape;
        look.labelRect = tile.labelRect;
        look.selected = selected && *selected == node.id;
        look.staged = !staged.empty() && m_model.hasAncestor(node.id, staged);
        // Slivers of a ring carry only their marks.
        if (plan.batchOutlines && MapPicture::isSliver(tile.shape)) {
            continue;
        }
        look.nested = plan.treemap && tile.depth == 1;
        look.review = !reviewCandidates.empty() && m_model.hasAncestor(node.id, reviewCandidates);
        look.matching = match.isEmpty() || match.matches(node.name);
        // Relies on a container being followed directly by its nested tiles. With depths 0, 1, 1,
        // 0 only the first tile has nested ones: the second is followed by an equal depth, the
        // third by a smaller one, and the last by nothing.
        look.hasNested = i + 1 < tiles.size() && tiles[i + 1].depth > tile.depth;
        // A nested folder takes its parent's colour, so a group reads as one. Node ids serve as
        // indexes into the scan, hence the check against its size. Nested files do not use this;
        // they are coloured by extension below.
        diskcore::DiskNode colourNode = node;
        if (look.nested && scan && node.hasParent() && node.parentId < static_cast<int64_t>(scan->nodes.size())) {
            colourNode = scan->nodes[static_cast<size_t>(node.parentId)];
        }
        QColor base;
        if (look.staged) {
            base = Tints::coral();
        } else if (node.isDirectory || !plan.treemap) {
            base = MapPalette::forMapNode(colourNode, m_model.storageKind(colourNode));
        } else {
            base = MapPalette::forExtension(node.name, colorBlind);
        }
        // Items that miss the search fade to 0.18 wherever they are. Otherwise a treemap's outer
        // tiles get 0.72, so that the nested ones at 0.9 stand out from them; the other shapes use
        // 0.9 throughout.
        const double intensity = !look.matching ? 0.18 : (plan.treemap && !look.nested) ? 0.72 : 0.9;
        look.fill = MapPalette::fill(base, intensity);
        if (!MapTexts::hasLabelRoom(tile.labelRect)) {
            continue;
        }
        look.name = qs(StorageLabels::component(node.name));
        // The second line needs room of its own, and the share more still. At a width of 200 a
        // nested tile shows its share of the parent (over 190), while an outer tile shows only its
        // size (it needs over 220) and would give its share of the whole map.
        if (const auto area = MapPicture::twoLineArea(tile.labelRect, look.nested, plan.treemap)) {
            const int64_t weight = m_model.mapWeight(node);
            std::string detail = m_model.mapLabel(weight);
            if (look.nested && tile.parentBytes && area->width() > 190) {
                detail += " · " + MapTexts::shareLabel(weight, *tile.parentBytes) + " inside";
            } else if (!look.nested && area->width() > 220) {
                detail += " · " + MapTexts::shareLabel(weight, m_layout.totalBytes);
            }
            look.detail = qs(detail);
        }
    }
    // The boxes are dark in both appearances: their second line keeps the
    // dark appearance's secondary colour.
    const QColor detailColor = AppColors::secondaryColor().dark;
    for (const auto& rest : m_layout.remainders) {
        plan.remainders.push_back({rest.rect, rest.isNested,
                                   qs(rest.title + " · " + LocaleFormat::counted(rest.count, "item", "items")),
                                   qs(m_model.mapLabel(rest.bytes) + " · " +
                                      MapTexts::shareLabel(rest.bytes, rest.totalBytes)),
                                   detailColor});
    }
    return plan;
}

// Drawn live over the cached picture, so a change of hover never invalidates it. What is drawn
// here must stay within overlayRegion, which decides what gets repainted.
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

// Measures the card and keeps the last one, keyed by node id alone. Whatever else its text or
// place depends on (weights, layout, canvas width) must therefore clear m_card, as
// invalidatePaint, adoptLayout and resizeEvent do. The reference holds until another tile's card
// is asked for.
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
    lines.push_back({qs(StorageLabels::component(node.name)), MapPicture::pixelFont(14, QFont::DemiBold), Tone::ink, 2});
    lines.push_back({qs(MapTexts::kindLabel(m_model.storageKind(node))), MapPicture::pixelFont(11, QFont::Normal), secondary, 1});
    const int64_t weight = m_model.mapWeight(node);
    std::string size = m_model.mapLabel(weight);
    // Only a map measured in bytes says which kind of size it shows.
    if (m_model.mapMeasure() == MapMeasure::bytes) {
        size += m_model.allocated() ? " on disk" : " logical";
    }
    lines.push_back({qs(size), MapPicture::pixelFont(13, QFont::Medium), Tone::mint, 1});
    if (m_treemap) {
        lines.push_back(
            {qs(MapTexts::shareLabel(weight, m_layout.totalBytes) + " of this folder"), MapPicture::pixelFont(11, QFont::Normal), secondary, 1});
    }
    if (node.isDirectory) {
        lines.push_back({QStringLiteral("Double-click to open"), MapPicture::pixelFont(11, QFont::Normal), secondary, 1});
    }
    // The widest card is 260, less 12 of padding on each side.
    const double maxText = 260 - 24;
    double textWidth = 0, height = 0;
    Card card;
    card.id = node.id;
    for (const auto& line : lines) {
        QFontMetricsF metrics(line.font);
        // The text wraps at the maximum width and its height is then capped at maxLines, so a very
        // long name takes two lines at most.
        QRectF box = metrics.boundingRect(QRectF(0, 0, maxText, metrics.lineSpacing() * line.maxLines),
                                          Qt::TextWordWrap | Qt::AlignLeft, line.text);
        box.setHeight(std::min(box.height(), metrics.lineSpacing() * line.maxLines));
        card.lines.push_back({line.text, line.font, line.tone, box});
        textWidth = std::max(textWidth, std::min(box.width(), maxText));
        height += box.height();
    }
    // Gaps of 5 lie between lines only: four lines add 15. paintCard steps through the lines with
    // the same 5 and the same padding of 12, so change them together.
    height += 5.0 * static_cast<double>(lines.size() - 1);
    card.textWidth = textWidth;
    // Sits in the top right corner, 8 from both edges. With text 100 wide on a canvas of 800, the
    // card starts at 668 and ends at 792.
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

// Draws the whole canvas with its picture painted before returning, unlike the paint event's path.
// A layout still on a worker is not waited for; the map is then empty.
void DiskMapCanvas::render(QPainter& painter) {
    ensureBase(true);
    painter.drawImage(0, 0, m_base.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintOverlay(painter);
}

void DiskMapCanvas::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    render(painter, event->region());
}

void DiskMapCanvas::render(QPainter& painter, const QRegion& exposed) {
    ensureBase(false);
    // Only the exposed parts of the cached picture (after a change of
    // hover, the old and new overlay).
    const qreal ratio = m_base.image.devicePixelRatio();
    for (const QRect& rect : exposed) {
        // The target is in widget units, the source in image pixels. At ratio 2 the exposed
        // rectangle 10, 20, 30 by 40 is read from 20, 40, 60 by 80.
        painter.drawImage(QRectF(rect), m_base.image,
                          QRectF(rect.x() * ratio, rect.y() * ratio, rect.width() * ratio, rect.height() * ratio));
    }
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paintOverlay(painter);
}

// The layout is not redone here; ensureLayout notices the new size at the next paint. The card is
// dropped because its place follows the canvas's right edge.
void DiskMapCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    dropBase();
    m_card = Card{};
}

void DiskMapCanvas::mouseMoveEvent(QMouseEvent* event) { hoverAt(event->position()); }

void DiskMapCanvas::leaveEvent(QEvent*) { hoverAt(std::nullopt); }

// No repaint is needed for the hover, as nothing is visible. The finished picture stays, so
// showing the canvas again can use it at once; only the spare memory is given back.
void DiskMapCanvas::hideEvent(QHideEvent*) {
    m_hoveredID.reset();
    m_spareJob.cancel();
    m_spareJob = {};
    m_spare = {};
}

void DiskMapCanvas::toggleStaging(int64_t id) {
    if (m_model.staged().count(id)) {
        m_model.unstage(id);
    } else {
        m_model.stage(id);
    }
}

void DiskMapCanvas::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    // Other buttons just take the focus: a right click opens its menu without changing the
    // selection.
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const auto index = tileAt(event->position());
    if (!index) {
        return;
    }
    // The id is copied out first, so it stays good even if the model's reaction replaces the
    // layout.
    const int64_t id = m_layout.tiles[*index].node.id;
    m_model.setSelected(id);
    if (event->modifiers() & Qt::AltModifier) {
        toggleStaging(id);
    }
}

// Qt sends the second press of a double click here instead of to mousePressEvent, so the item was
// already selected by the first press, and an Alt double click toggles staging once only.
void DiskMapCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    const auto index = tileAt(event->position());
    if (!index) {
        return;
    }
    // A copy for the same reason as in mousePressEvent: opening a folder can change the layout
    // this node lives in.
    const diskcore::DiskNode node = m_layout.tiles[*index].node;
    if (node.isDirectory) {
        m_model.open(node);
    } else {
        m_model.setSelected(node.id);
    }
}

// Returns null where no tile lies under the point.
QMenu* DiskMapCanvas::menuAt(QPointF point, QWidget* parent) {
    const auto index = tileAt(point);
    return index ? menuFor(m_layout.tiles[*index].node, parent) : nullptr;
}

QMenu* DiskMapCanvas::menuFor(const diskcore::DiskNode& node, QWidget* parent) {
    // The menu outlives this call, and `node` may refer into a layout that is replaced while it is
    // open, so the canvas keeps its own copy. The actions read that copy when triggered, which
    // means they act on the node of the menu built last.
    m_candidate = node;
    auto* menu = new QMenu(parent);
    giveMnemonics(menu);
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
            // Separators never get an action, as the loop skips them above; the case keeps the
            // switch complete.
            case MapMenuEntry::Action::separator: break;
            }
        });
    }
    return menu;
}

// Finds a point where tileAt would return this very item, for placing a menu opened from the
// keyboard. An item without a tile, or one covered at every point tried, gives nothing.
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
        // Tries the 49 inner crossings of an 8 by 8 division and leaves out the edges. For bounds
        // 80 wide starting at 0, the columns are at 10, 20 and so on to 70.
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
    // Covers both a click beside the tiles and a request from the keyboard.
    if (!menu) {
        return;
    }
    ExplorerInput::popUp(menu, event->globalPos());
}

}  // namespace zizarer
