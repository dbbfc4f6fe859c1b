// SPDX-License-Identifier: MIT
#include "pages/map/MapPicture.h"

#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

#include "pages/map/MapTexts.h"

namespace zizarer {

namespace {

// Draws a plan of laid-out tiles into a pixel buffer. render takes a reused or new buffer and
// hands it to paint, which draws fills and labels, then the shared sector outlines if the plan
// batches them, and last the remainder boxes. Later steps cover earlier ones, so their order is
// part of the picture. Sector angles arrive in radians running clockwise on screen, and each arc
// is negated and converted to Qt's degrees.
QRectF qrect(const diskcore::MapRect& r) { return {r.x, r.y, r.width, r.height}; }

constexpr double kSectorOutline = MapPicture::kSectorOutline;
constexpr double kDegrees = 180.0 / std::numbers::pi;

// The first n − 1 characters and "…" when the title is longer than n.
QString cutTitle(const QString& title, double width) {
    // Allows about one character per 10 pixels, but never fewer than 4. A width of 123 gives 12,
    // so a longer title keeps 11 characters and the ellipsis; a width of 45 gives 4 and keeps 3.
    // This is a rough cut, and the caller still elides the result by its measured width.
    int n = static_cast<int>(width / 10);
    if (n < 5) {
        n = 4;
    }
    if (title.size() <= n) {
        return title;
    }
    return title.left(n - 1) + QChar(0x2026);
}

QPen stagedDash() {
    // Flat caps keep the gaps open: square caps would lengthen each dash by 1 at both ends and
    // shrink the gap from 3 to 1.
    QPen dash(QColor::fromRgbF(1, 1, 1, 0.85f), 2, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    dash.setDashPattern({2.5, 1.5});  // 5 on, 3 off at width 2
    dash.setMiterLimit(10);
    return dash;
}

// Picks one of three forms by the space available: no label, a title with a detail line, or a
// single small line. The text is elided to the area's width in each form, so it does not run into
// the next tile.
void paintLabel(QPainter& painter, const MapPicture::Plan& plan, const MapPicture::TileLook& tile) {
    // Labels: none at all when the label area is too small to read.
    const diskcore::MapRect& label = tile.labelRect;
    if (!MapTexts::hasLabelRoom(label)) {
        return;
    }
    const QColor text = tile.matching ? QColor(Qt::white) : QColor::fromRgbF(0.78f, 0.78f, 0.78f);
    painter.setPen(text);
    if (const auto area = MapPicture::twoLineArea(label, tile.nested, plan.treemap)) {
        // The staging prefix is added before the cut, so it uses up part of the allowance. At a
        // width of 200, 19 characters are kept, of which the prefix takes 12 and the name 7.
        const QString title =
            cutTitle(tile.staged ? QStringLiteral("✓ Cleanup · ") + tile.name : tile.name, area->width());
        painter.setFont(MapPicture::pixelFont(tile.nested ? 14 : 17, QFont::DemiBold));
        const QRectF titleRect(area->left(), area->top(), area->width(), 24);
        painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(title, Qt::ElideRight, int(area->width())));
        // A folder whose children are nested below its header keeps its
        // detail only when the line ends above them.
        const double header = std::clamp(0.25 * tile.shape.rect.height, 42.0, 68.0);
        // The header is a quarter of the tile's height, held between 42 and 68. In a tile 200 high
        // it is 50, so with the area 12 below the tile's top the detail would end at 54, past the
        // limit of 52, and is dropped. At a height of 240 the limit is 62 and it stays.
        if (tile.hasNested && area->top() + 26 + 16 > tile.shape.rect.y + header + 2) {
            return;
        }
        painter.setFont(MapPicture::pixelFont(tile.nested ? 12 : 14, QFont::Medium));
        painter.drawText(QRectF(area->left(), area->top() + 26, area->width(), 20),
                         Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(tile.detail, Qt::ElideRight, int(area->width())));
        return;
    }
    const QRectF area = qrect(label).adjusted(7, 5, -7, -5);
    painter.setFont(MapPicture::pixelFont(12, QFont::DemiBold));
    const QString plain = tile.staged ? QStringLiteral("✓ ") + tile.name : tile.name;
    painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(plain, Qt::ElideRight, int(area.width())));
}

void paintTile(QPainter& painter, const MapPicture::Plan& plan, const MapPicture::TileLook& tile) {
    const QPainterPath path = MapPicture::pathFor(tile.shape);
    // A flame tile no wider or higher than its black 3-point outline lies
    // wholly under that outline: its fill and hatching would not show.
    const auto& rect = tile.shape.rect;
    // Half of the 3 wide stroke falls inside each edge, so from two opposite edges it meets in the
    // middle once the tile measures 3 or less. Treemap tiles have no black outline and are
    // therefore always filled.
    const bool covered = !plan.treemap && tile.shape.kind == diskcore::MapShape::Kind::roundedRect &&
                         (rect.width <= kSectorOutline || rect.height <= kSectorOutline);
    if (!covered) {
        painter.fillPath(path, tile.fill);
    }
    if (tile.review && !tile.staged && !covered) {
        painter.save();
        // The diagonals are drawn across the whole bounding box, so the clip confines them to the
        // shape; the restore below removes it before the outline, whose outer half lies outside
        // the path.
        painter.setClipPath(path);
        const QRectF box = path.boundingRect();
        painter.setPen(QPen(QColor::fromRgbF(0, 0, 0, tile.matching ? 0.22f : 0.08f), 1));
        // Starts one box height to the left, so that the rising diagonals also fill the upper left
        // corner. A box 40 wide and 24 high gets lines at -24, -12, 0, 12, 24 and 36.
        for (double x = -box.height(); x <= box.width(); x += 12) {
            painter.drawLine(QPointF(box.left() + x, box.bottom()), QPointF(box.left() + x + box.height(), box.top()));
        }
        painter.restore();
    }
    // Outlines go through drawPath with a pen: the raster engine strokes
    // those directly, much faster than strokePath's stroker.
    painter.setBrush(Qt::NoBrush);
    // Batched outlines must wait until every tile is filled, or a neighbour's later fill would
    // cover half of a shared edge. This branch keeps both cases below from running.
    if (plan.batchOutlines) {
        // outlines and marks follow in paintSectorOutlines
    } else if (tile.selected) {
        painter.setPen(QPen(Qt::white, 3));
        painter.drawPath(path);
    } else if (!plan.treemap) {
        painter.setPen(QPen(Qt::black, 3));
        painter.drawPath(path);
    }
    if (tile.staged && !plan.batchOutlines) {
        painter.setPen(stagedDash());
        painter.drawPath(path);
    }
    paintLabel(painter, plan, tile);
}

// Black outlines of every sector: radial edges as one batch of lines, ring
// edges as arcs merged over contiguous runs; then the selection and staging
// marks on top.
void paintSectorOutlines(QPainter& painter, const MapPicture::Plan& plan) {
    QVector<QLineF> radials;
    // Screen y grows downwards, so adding the sine makes growing angles run clockwise, in line
    // with the shapes.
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
    // Keyed by the exact radii, so tiles share a ring only if their radii are equal to the last
    // bit. Slightly different values would make separate rings whose edges are not merged.
    std::map<std::pair<double, double>, Ring> rings;
    for (const auto& tile : plan.tiles) {
        const auto& sh = tile.shape;
        Ring& ring = rings[{sh.innerRadius, sh.outerRadius}];
        ring.spans.emplace_back(sh.startAngle, sh.endAngle);
        // A sliver's own edges are left out here; only the two ends of each merged run get a line,
        // further down.
        if (MapPicture::isSliver(sh)) {
            ring.slivers.emplace_back(sh.startAngle, sh.endAngle);
        } else {
            radial(sh, sh.startAngle);
            radial(sh, sh.endAngle);
        }
    }
    // Sorts the spans in place and joins those that touch: (0, 1), (1, 2), (3, 4) become (0, 2),
    // (3, 4). The tolerance absorbs rounding between one sector's end and the next one's start,
    // and the max keeps the longer end when one span lies within another.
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
    // One centre serves all rings, so every sector in a batched plan has to share the first tile's
    // centre.
    const auto& centre = plan.tiles.front().shape.centre;
    for (auto& [radii, ring] : rings) {
        const std::vector<std::pair<double, double>> merged = mergeRuns(ring.spans);
        for (double r : {radii.first, radii.second}) {
            const QRectF box(centre.x - r, centre.y - r, 2 * r, 2 * r);
            for (const auto& [start, end] : merged) {
                // arcMoveTo begins a new subpath at the arc's start, so separate runs are not
                // joined by a stray line.
                arcs.arcMoveTo(box, -start * kDegrees);
                arcs.arcTo(box, -start * kDegrees, -(end - start) * kDegrees);
            }
        }
        // Not a tile: it carries just the centre and the ring's radii, which is all that radial
        // reads.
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
            // Walks back along the inner edge in the opposite direction, so the run closes into a
            // single band. arcTo itself adds the straight line from the outer to the inner arc.
            sliverRuns.arcTo(inner, -end * kDegrees, (end - start) * kDegrees);
            sliverRuns.closeSubpath();
        }
    }
    painter.fillPath(sliverRuns, Qt::black);
    painter.setBrush(Qt::NoBrush);
    // Flat caps end each radial line exactly at its ring's radii instead of reaching into the next
    // ring.
    painter.setPen(QPen(Qt::black, kSectorOutline, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawLines(radials);
    painter.drawPath(arcs);
    // Selection and staging marks go on top of the shared outlines.
    for (const auto& tile : plan.tiles) {
        // Slivers are skipped when tiles are painted, so this pass is the only place where a
        // selected or staged one becomes visible.
        if (tile.selected) {
            painter.setPen(QPen(Qt::white, 3));
            painter.drawPath(MapPicture::pathFor(tile.shape));
        }
        if (tile.staged) {
            painter.setPen(stagedDash());
            painter.drawPath(MapPicture::pathFor(tile.shape));
        }
    }
}

void paintRemainders(QPainter& painter, const MapPicture::Plan& plan) {
    for (const auto& rest : plan.remainders) {
        const QRectF rect = qrect(rest.rect);
        QPainterPath box;
        // The radius of 9 is cut to half the side, so a box 10 wide gets 5 and its corners do not
        // overlap.
        box.addRoundedRect(rect, std::min(9.0, rect.width() / 2), std::min(9.0, rect.height() / 2));
        painter.fillPath(box, rest.nested ? QColor::fromRgbF(0, 0, 0, 0.32f) : QColor::fromRgbF(0.13f, 0.13f, 0.13f));
        if (!rest.nested) {
            painter.strokePath(box, QPen(QColor::fromRgbF(0.24f, 0.24f, 0.24f), 1));
        }
        // The two lines end 12 + 28 + 20 = 60 below the top, which the minimum height of 65 leaves
        // room for. Smaller boxes are drawn without text.
        if (!(rect.width() > 145 && rect.height() > 65)) {
            continue;
        }
        const QRectF area = rect.adjusted(14, 12, -14, -12);
        painter.setPen(Qt::white);
        painter.setFont(MapPicture::pixelFont(15, QFont::DemiBold));
        painter.drawText(QRectF(area.left(), area.top(), area.width(), 24), Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(rest.title, Qt::ElideRight, int(area.width())));
        painter.setPen(rest.detailColor);
        painter.setFont(MapPicture::pixelFont(13, QFont::Normal));
        painter.drawText(QRectF(area.left(), area.top() + 28, area.width(), 20), Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(rest.detail, Qt::ElideRight, int(area.width())));
    }
}

}  // namespace

// Gives each kind of shape as a closed area, so callers can fill, clip and outline it without
// knowing the kind.
QPainterPath MapPicture::pathFor(const diskcore::MapShape& shape) {
    using Kind = diskcore::MapShape::Kind;
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    switch (shape.kind) {
    case Kind::roundedRect: {
        // Limits the radius to half the shorter side: a tile of 30 by 10 with a radius of 9 gets
        // 5.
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
        // The inner arc starts at the angle where the outer one ended and runs back. For 0 to π/2
        // the outer arc goes from 0 by -90 degrees and the inner from -90 by +90. The opposite
        // directions also cancel under the winding rule, so a full ring keeps its hole.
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
        // A branch is a curve with no area, so its stroke is turned into an outline that can be
        // filled like the other shapes. The assignment replaces the whole path, including the fill
        // rule set at the top, which is why the rule is set again.
        path = stroker.createStroke(curve);
        path.setFillRule(Qt::WindingFill);
        break;
    }
    }
    return path;
}

// Sizes are in pixels, not points, so the text keeps its proportion to the fixed line heights and
// thresholds whatever the screen's logical resolution.
QFont MapPicture::pixelFont(int pixelSize, QFont::Weight weight) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    return f;
}

// Both limits are strict and apply to the label before its insets. The smallest whole size that
// passes, 96 by 66, leaves 68 by 42 for an outer tile and 76 by 48 for a nested one. Layouts other
// than the treemap always get the single line.
std::optional<QRectF> MapPicture::twoLineArea(const diskcore::MapRect& label, bool nested, bool treemap) {
    if (!(treemap && label.height > 65 && label.width > 95)) {
        return std::nullopt;
    }
    return qrect(label).adjusted(nested ? 10 : 14, nested ? 9 : 12, nested ? -10 : -14, nested ? -9 : -12);
}

bool MapPicture::isSliver(const diskcore::MapShape& shape) {
    // Radius times angle is the arc length at the outer edge, the sector's widest place. An angle
    // of 0.01 is 2 wide at radius 200 and counts as a sliver; at radius 400 it is 4 and does not.
    return shape.outerRadius * (shape.endAngle - shape.startAngle) <= kSectorOutline;
}

void MapPicture::paint(QPainter& painter, const Plan& plan) {
    for (const auto& tile : plan.tiles) {
        // A sector no wider than its 3-point outline at its outer edge is
        // covered by that outline whatever its fill: it has no label, and
        // its selection and staging marks are drawn with the outlines.
        if (plan.batchOutlines && isSliver(tile.shape)) {
            continue;
        }
        paintTile(painter, plan, tile);
    }
    if (plan.batchOutlines) {
        paintSectorOutlines(painter, plan);
    }
    paintRemainders(painter, plan);
}

MapPicture::Image MapPicture::blank(QSize pixels, qreal ratio) {
    // A painter cannot work on an image without pixels, so an empty size becomes a single pixel.
    const QSize target = pixels.isEmpty() ? QSize(1, 1) : pixels;
    const auto stride = static_cast<size_t>(target.width()) * 4;
    Image out;
    out.memory = diskcore::allocatePopulated<uchar>(stride * static_cast<size_t>(target.height()));
    // The image only refers to this memory and does not own it, so the two travel together in
    // Image and the memory has to outlive the image. At 4 bytes a pixel, 300 by 200 needs a stride
    // of 1200 and 240,000 bytes.
    out.image = QImage(out.memory.get(), target.width(), target.height(), static_cast<qsizetype>(stride),
                       QImage::Format_ARGB32_Premultiplied);
    // With a ratio of 2, a buffer 600 pixels wide is painted as 300 units, so the plan stays in
    // logical coordinates.
    out.image.setDevicePixelRatio(ratio);
    out.image.fill(Qt::transparent);
    return out;
}

MapPicture::Image MapPicture::render(const Plan& plan, QSize pixels, qreal ratio, Image reuse) {
    Image out;
    // The buffer is reused only at exactly the wanted size, with the same one-pixel substitute
    // that blank uses. It still holds the previous picture, so it is cleared, and the ratio is set
    // anew because it can change while the pixel size does not.
    if (!reuse.image.isNull() && reuse.image.size() == (pixels.isEmpty() ? QSize(1, 1) : pixels)) {
        out = std::move(reuse);
        out.image.setDevicePixelRatio(ratio);
        out.image.fill(Qt::transparent);
    } else {
        out = blank(pixels, ratio);
    }
    QPainter painter(&out.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    paint(painter, plan);
    return out;
}

}  // namespace zizarer
