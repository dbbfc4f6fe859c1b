// SPDX-License-Identifier: MIT
// The drawing surface of the storage map: every tile and remainder box of
// the current layout painted in one pass, the hover highlight and details
// card, clicks, and the map's context menu.
#pragma once

#include <QPainterPath>
#include <QPixmap>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "diskcore/map/DiskMapLayout.h"

class QMenu;

namespace zizarer {

class ExplorerModel;

// The layout is cached per (size, generation): the owner calls
// invalidateLayout() when an input of the layout changes and
// invalidatePaint() when only the look of tiles changes (selection,
// staging, filter). Hover repaints draw the cached picture and the overlay
// only. Holds the model by reference; interface thread.
class DiskMapCanvas : public QWidget {
    Q_OBJECT

public:
    using RequestSource = std::function<diskcore::MapLayoutRequest()>;

    DiskMapCanvas(ExplorerModel& model, RequestSource source, QWidget* parent = nullptr);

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
    // Paints the whole canvas (base picture and overlay) into `painter`.
    void render(QPainter& painter);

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
    void ensureBase();
    void paintTiles(QPainter& painter);
    void paintTile(QPainter& painter, size_t index, const struct TilePaintContext& context);
    void paintRemainders(QPainter& painter);
    void paintOverlay(QPainter& painter);
    void paintCard(QPainter& painter, const diskcore::DiskMapTile& tile);
    void toggleStaging(int64_t id);

    ExplorerModel& m_model;
    RequestSource m_source;
    uint64_t m_generation = 1;
    uint64_t m_cachedGeneration = 0;
    QSize m_cachedSize;
    bool m_treemap = false;
    diskcore::DiskMapLayout m_layout;
    std::vector<QPainterPath> m_paths;
    QPixmap m_base;
    bool m_baseValid = false;
    std::optional<int64_t> m_hoveredID;
    std::optional<diskcore::DiskNode> m_candidate;
};

}  // namespace zizarer
