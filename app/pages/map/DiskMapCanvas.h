// SPDX-License-Identifier: MIT
// The drawing surface of the storage map: every tile and remainder box of
// the current layout painted in one pass, the hover highlight and details
// card, clicks, the map's context menu and its keys (ExplorerInput): the
// arrows step the selection through the focused folder's items.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "diskcore/map/DiskMapLayout.h"
#include "model/BackgroundJobs.h"
#include "pages/map/MapPicture.h"

class QMenu;

namespace zizarer {

class ExplorerModel;

// The layout is cached per (size, generation): the owner calls
// invalidateLayout() when an input of the layout changes and
// invalidatePaint() when only the look of tiles changes (selection,
// staging, filter). The tiles are painted once into a cached picture; a
// change of hover repaints only the old and new highlight and card, from
// that picture. A layout of kPaintedElsewhere tiles or more is painted on
// the model's workers from a plan read here: until it lands, a paint event
// shows the previous picture of the same size (or nothing). Holds the model
// by reference; interface thread.
class DiskMapCanvas : public QWidget {
    Q_OBJECT

public:
    using RequestSource = std::function<diskcore::MapLayoutRequest()>;
    // From this many tiles on, a paint event does not paint the picture
    // itself (the flame map at its largest takes 20-30 ms).
    static constexpr size_t kPaintedElsewhere = 512;
    // A layout too large for one frame, to run on a worker: `work` reads
    // nothing the interface thread changes, and `owner` keeps alive what the
    // tiles' names point into (the scan).
    struct DeferredLayout {
        diskcore::MapShapeMode mode = diskcore::MapShapeMode::none;
        std::shared_ptr<const void> owner;
        std::function<diskcore::DiskMapLayout(double width, double height)> work;
    };
    // Answers a deferred layout for the current inputs, or one without work
    // when the request source is quick enough to ask on this thread.
    using DeferredSource = std::function<DeferredLayout()>;

    DiskMapCanvas(ExplorerModel& model, RequestSource source, QWidget* parent = nullptr);

    // With a deferred source, a large layout runs on the model's workers:
    // until it lands the map is empty, and a result for an older generation
    // or size is dropped. The worker starts on the turn after the one that
    // asked for the layout (a paint, mostly), so that the frame is painted
    // before the layout takes a core.
    void setDeferredSource(DeferredSource source) { m_deferredSource = std::move(source); }
    // True while a deferred layout for the current generation and size is
    // about to start or runs.
    bool layoutPending() const {
        return m_layoutQueued || (m_pendingJob.isValid() && !m_pendingJob.isCancelled());
    }

    // True while the picture for the current layout, look and size is
    // painted on a worker.
    bool picturePending() const;

    void invalidateLayout();
    void invalidatePaint();

    // The layout for the current size, computed when the cache is stale.
    const diskcore::DiskMapLayout& currentLayout();
    uint64_t layoutGeneration() const { return m_generation; }
    // The topmost tile under `point` (bounding box first, then the outline
    // under the non-zero rule), or none.
    std::optional<size_t> tileAt(QPointF point);
    // Hover as the pointer would set it; true when the hovered id changed.
    bool hoverAt(std::optional<QPointF> point);
    std::optional<int64_t> hoveredID() const { return m_hoveredID; }
    // The map's own context menu for the tile under `point` (null when none);
    // the caller owns the menu.
    QMenu* menuAt(QPointF point, QWidget* parent);
    // The map's menu for `node`, which becomes the menu's item.
    QMenu* menuFor(const diskcore::DiskNode& node, QWidget* parent);
    // A point where node `id`'s tile shows on top, or none when it is not
    // drawn or wholly covered.
    std::optional<QPointF> pointOf(int64_t id);
    // Paints the whole canvas (base picture and overlay) into `painter`; a
    // picture not painted yet is painted here and now.
    void render(QPainter& painter);
    // Paints only `exposed` of the cached picture, then the overlay, as a
    // paint event does: a large picture not painted yet is started on a
    // worker, and the previous one is shown until it lands.
    void render(QPainter& painter, const QRegion& exposed);
    // What the last change of hover left to repaint: the old and the new
    // highlight and card.
    const QRegion& hoverDirtyRegion() const { return m_hoverDirty; }

    QSize sizeHint() const override { return {600, 320}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void ensureLayout();
    void startDeferredLayout(DeferredLayout deferred);
    void adoptLayout(diskcore::DiskMapLayout layout);
    // Makes the cached picture current: in place, or (unless `inPlace`) on
    // a worker for a large layout.
    void ensureBase(bool inPlace);
    void dropBase();
    // The look of every tile and remainder, read from the model now.
    MapPicture::Plan planFor() const;
    void startPicture(QSize pixels, qreal ratio);
    // Makes the spare picture's memory at `pixels` on a worker, unless it
    // has that size or is on its way.
    void prepareSpare(QSize pixels, qreal ratio);
    // The tile's outline, built on first use (most sunburst slivers never
    // need one).
    const QPainterPath& pathOf(size_t index);
    // What the hover overlay of the tile at `index` covers: the highlight
    // and the card.
    QRegion overlayRegion(size_t index);
    std::optional<size_t> hoveredIndex() const;
    void paintOverlay(QPainter& painter);
    // The card's lines and box for a tile, measured once per hovered tile.
    struct Card {
        enum class Tone { ink, secondary, mint };
        struct Line {
            QString text;
            QFont font;
            Tone tone;
            QRectF box;
        };
        int64_t id = -1;
        QRectF rect;
        double textWidth = 0;
        std::vector<Line> lines;
    };
    const Card& cardFor(const diskcore::DiskMapTile& tile);
    void paintCard(QPainter& painter, const diskcore::DiskMapTile& tile);
    void toggleStaging(int64_t id);

    ExplorerModel& m_model;
    RequestSource m_source;
    DeferredSource m_deferredSource;
    JobHandle m_pendingJob;
    // A deferred layout asked for and not started yet; a later ask (or a
    // layout made in place) takes a new ticket and drops it.
    bool m_layoutQueued = false;
    uint64_t m_layoutTicket = 0;
    // What the tiles of a deferred layout point into.
    std::shared_ptr<const void> m_layoutOwner;
    uint64_t m_generation = 1;
    uint64_t m_cachedGeneration = 0;
    QSize m_cachedSize;
    bool m_treemap = false;
    diskcore::DiskMapLayout m_layout;
    std::vector<QPainterPath> m_paths;
    std::vector<bool> m_pathBuilt;
    // The picture of every tile, in memory populated at once (a fresh
    // 4-KiB page costs a fault on its first touch); kept while the size
    // stays. None (a null image) while the layout has nothing to draw.
    MapPicture::Image m_base;
    // A picture's memory to paint the next one into (a worker paints into
    // it while the current picture shows, and a picture painted here takes
    // it when it has the size); released when the canvas hides.
    MapPicture::Image m_spare;
    JobHandle m_spareJob;
    QSize m_sparePixels;
    Card m_card;
    QRegion m_hoverDirty;
    bool m_baseValid = false;
    // Counts every change that makes the picture stale; a picture painted
    // on a worker lands only while the count is the one it was made for.
    uint64_t m_baseRevision = 0;
    JobHandle m_pictureJob;
    uint64_t m_pictureRevision = 0;
    QSize m_picturePixels;
    std::optional<int64_t> m_hoveredID;
    std::optional<diskcore::DiskNode> m_candidate;
};

}  // namespace zizarer
