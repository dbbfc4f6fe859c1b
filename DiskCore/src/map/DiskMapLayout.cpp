// SPDX-License-Identifier: MIT
#include "diskcore/map/DiskMapLayout.h"

#include <algorithm>
#include <limits>
#include <numbers>

#include "diskcore/map/SquarifiedMap.h"

namespace diskcore {

namespace {

// Turns a scan's nodes into positioned shapes for one of several map styles. The public layout
// call hands the caller's result to a short-lived builder, whose run method picks the style and
// appends tiles to it; sunburst, flame and treemap also descend into folders, taking children
// heaviest first. Weights come from the request's function, with negatives counted as zero.
// Treemaps also record remainders, areas that stand for entries or bytes without a tile of their
// own.
constexpr double kPi = std::numbers::pi;

class LayoutBuilder {
public:
    // Clearing the vectors keeps their memory for the new layout. The request and its scan are
    // held by reference and must outlive the builder.
    LayoutBuilder(const MapLayoutRequest& request, double width, double height, DiskMapLayout&& storage)
        : m_request(request), m_scan(*request.scan), m_width(width), m_height(height), m_out(std::move(storage)) {
        m_out.tiles.clear();
        m_out.remainders.clear();
        m_out.totalBytes = 0;
    }

    DiskMapLayout run();

private:
    int64_t clamped(const DiskNode& node) const { return std::max<int64_t>(m_request.weight(node), 0); }
    double sum(const std::vector<DiskNode>& nodes, size_t first, size_t last) const {
        double total = 0;
        for (size_t i = first; i < last; ++i) {
            total += static_cast<double>(clamped(nodes[i]));
        }
        return total;
    }
    // Stops at the largest int64_t instead of wrapping. Since no weight is negative, an overflow
    // can only be upwards.
    int64_t sumBytes(const std::vector<DiskNode>& nodes) const {
        int64_t total = 0;
        for (const auto& node : nodes) {
            if (__builtin_add_overflow(total, clamped(node), &total)) {
                total = std::numeric_limits<int64_t>::max();
            }
        }
        return total;
    }
    std::vector<DiskNode> descendants(const DiskNode& node) const;
    void tile(const DiskNode& node, MapShape shape, MapRect labelRect, int depth = 0,
              std::optional<double> parentBytes = std::nullopt) {
        m_out.tiles.push_back({node, shape, shape.bounds(), labelRect, depth, parentBytes});
    }

    void rings(const std::vector<DiskNode>& nodes, double start, double sweep, int depth);
    void rectangles(const std::vector<DiskNode>& nodes, MapRect rect, int depth);
    void bubbles(const std::vector<DiskNode>& items);
    void mindMap(const std::vector<DiskNode>& items);
    void treemap(const std::vector<DiskNode>& items);
    void partition(const std::vector<DiskNode>& nodes, size_t first, size_t last, MapRect rect, int depth,
                   std::optional<double> parentBytes);

    const MapLayoutRequest& m_request;
    const ScanResult& m_scan;
    double m_width;
    double m_height;
    MapPoint m_centre;
    double m_radius = 0;
    DiskMapLayout m_out;
};

// Gives copies of the children, heaviest first; weights 5, 9, 5 come out as 9, then the two 5s in
// scan order.
std::vector<DiskNode> LayoutBuilder::descendants(const DiskNode& node) const {
    // Sorted as (weight, position) pairs, ties by position: the stable
    // order, without moving whole nodes or a merge buffer per call.
    std::vector<std::pair<int64_t, uint32_t>> weighed;
    std::vector<const DiskNode*> children;
    const auto count = static_cast<int64_t>(m_scan.nodes.size());
    for (int64_t id : m_scan.children(node)) {
        // Ids outside the node table are skipped, as they would index past its end.
        if (id >= 0 && id < count) {
            const DiskNode& child = m_scan.nodes[static_cast<size_t>(id)];
            weighed.emplace_back(clamped(child), static_cast<uint32_t>(children.size()));
            children.push_back(&child);
        }
    }
    std::sort(weighed.begin(), weighed.end(),
              [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
    std::vector<DiskNode> out;
    out.reserve(weighed.size());
    for (const auto& [weight, position] : weighed) {
        out.push_back(*children[position]);
    }
    return out;
}

// Moves the result out at the end, so a builder can run once only.
DiskMapLayout LayoutBuilder::run() {
    const auto& items = m_request.items;
    m_out.totalBytes = sum(items, 0, items.size());
    switch (m_request.mode) {
    case MapShapeMode::none:
        break;
    case MapShapeMode::sunburst:
        m_radius = std::min(m_width, m_height) * 0.5 - 4;
        m_centre = {m_width * 0.5, m_height * 0.5};
        // Angles start at -pi/2, which is the top because y grows downwards, and cover the full
        // circle.
        rings(items, -kPi / 2, 2 * kPi, 0);
        break;
    case MapShapeMode::flame:
        rectangles(items, {0, 0, m_width, m_height}, 0);
        break;
    case MapShapeMode::bubbles:
        bubbles(items);
        break;
    case MapShapeMode::mindMap:
        mindMap(items);
        break;
    case MapShapeMode::treemap:
        treemap(items);
        break;
    }
    return std::move(m_out);
}

// Draws up to three rings, each a quarter of the radius thick, around an empty centre: depth 0
// spans 0.25 to 0.5 of the radius, depth 2 spans 0.75 to 1.
void LayoutBuilder::rings(const std::vector<DiskNode>& nodes, double start, double sweep, int depth) {
    if (depth > 2) {
        return;
    }
    // The total includes nodes past kRingChildren, so those left out show as a gap at the end of
    // the arc.
    const double total = sum(nodes, 0, nodes.size());
    if (total <= 0) {
        return;
    }
    const double inner = (depth + 1) * m_radius * 0.25;
    const double outer = (depth + 2) * m_radius * 0.25;
    double angle = start;
    const size_t shown = std::min(nodes.size(), MapLayoutEngine::kRingChildren);
    for (size_t i = 0; i < shown; ++i) {
        const DiskNode& node = nodes[i];
        // A node with 25 of 100 bytes in a full circle gets a sweep of pi/2.
        const double s = static_cast<double>(clamped(node)) * sweep / total;
        if (s > 0.001) {
            MapShape shape;
            shape.kind = MapShape::Kind::sector;
            shape.centre = m_centre;
            shape.innerRadius = inner;
            shape.outerRadius = outer;
            shape.startAngle = angle;
            shape.endAngle = angle + s;
            tile(node, shape, {});
            // (the outermost ring has no children to sort)
            if (depth < 2 && node.isDirectory && node.childCount > 0) {
                // The children share exactly their parent's arc, in proportion to their own sum
                // and not to the parent's weight.
                rings(descendants(node), angle, s, depth + 1);
            }
        }
        // Advances for slivers that were not drawn too, so later nodes keep their place.
        angle += s;
    }
}

// Stacks up to four rows, each a quarter of the map high, with children directly under their
// folder and within its width.
void LayoutBuilder::rectangles(const std::vector<DiskNode>& nodes, MapRect rect, int depth) {
    if (depth > 3) {
        return;
    }
    const double total = sum(nodes, 0, nodes.size());
    if (total <= 0) {
        return;
    }
    const double rowHeight = 0.25 * m_height;
    double offset = 0;
    const size_t shown = std::min(nodes.size(), MapLayoutEngine::kRingChildren);
    for (size_t i = 0; i < shown; ++i) {
        const DiskNode& node = nodes[i];
        const double fraction = static_cast<double>(clamped(node)) / total;
        // Three units of the row stay free as a gap: a map 400 high has rows of 100 and boxes of
        // 97.
        const MapRect box{rect.x + rect.width * offset, rect.y, rect.width * fraction, rowHeight - 3};
        if (box.width > 1 && box.height > 1) {
            MapShape shape;
            shape.kind = MapShape::Kind::roundedRect;
            shape.rect = box.insetBy(1, 1);
            shape.cornerRadius = 4;
            tile(node, shape, {box.x, box.y, box.width, std::min(30.0, box.height)});
            const MapRect below{box.x, box.y + rowHeight, box.width, box.height};
            // Folders whose strip below is too small are not opened, which also saves sorting
            // their children.
            if (depth < 3 && node.isDirectory && below.width > 20 && below.height > 15) {
                rectangles(descendants(node), below, depth + 1);
            }
        }
        offset += fraction;
    }
}

void LayoutBuilder::bubbles(const std::vector<DiskNode>& items) {
    const size_t n = std::min(items.size(), MapLayoutEngine::kBubbles);
    if (n == 0) {
        return;
    }
    const auto count = static_cast<double>(n);
    // Chooses a grid with nearly square cells: 8 items on 800 by 400 give sqrt(16) = 4 columns and
    // 2 rows, so cells of 200 by 200.
    const int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(m_width * count / std::max(m_height, 1.0)))));
    const int rows = std::max(1, static_cast<int>(std::ceil(count / columns)));
    const double cellWidth = m_width / columns, cellHeight = m_height / rows;
    const double base = std::min(cellWidth, cellHeight) * 0.93;
    // Starting at 1 avoids a division by zero when all weights are 0; the circles then have
    // diameter 0.
    int64_t largest = 1;
    for (size_t i = 0; i < n; ++i) {
        largest = std::max(largest, clamped(items[i]));
    }
    for (size_t j = 0; j < n; ++j) {
        const int column = static_cast<int>(j % static_cast<size_t>(columns));
        const int row = static_cast<int>(j / static_cast<size_t>(columns));
        // The square root makes the area follow the weight: a quarter of the largest weight gets
        // half the diameter.
        const double d =
            std::sqrt(static_cast<double>(clamped(items[j])) / static_cast<double>(largest)) * base;
        const MapRect circle{(cellWidth - d) * 0.5 + column * cellWidth, (cellHeight - d) * 0.5 + row * cellHeight, d,
                             d};
        MapShape shape;
        shape.kind = MapShape::Kind::ellipse;
        shape.rect = circle;
        tile(items[j], shape, circle.insetBy(0.15 * d, 0.25 * d));
    }
}

// Each item yields two tiles, first its branch and then its labelled box, so a node appears twice
// in the result.
void LayoutBuilder::mindMap(const std::vector<DiskNode>& items) {
    const size_t n = std::min(items.size(), MapLayoutEngine::kBranches);
    if (n == 0) {
        return;
    }
    // Sums only the branches drawn, and is at least 1 because the line width divides by it.
    const double total = std::max(sum(items, 0, n), 1.0);
    const MapPoint root{40, m_height * 0.5};
    for (size_t i = 0; i < n; ++i) {
        // Rows sit in the middle of equal slices: 4 items on a height of 400 lie at 50, 150, 250
        // and 350.
        const double y = (static_cast<double>(i) + 0.5) * m_height / static_cast<double>(n);
        MapShape branch;
        branch.kind = MapShape::Kind::branch;
        branch.from = root;
        // This control point is level with the root and the next one with the box, so the curve
        // leaves and arrives horizontally.
        branch.control1 = {0.23 * m_width, m_height * 0.5};
        branch.control2 = {0.25 * m_width, y};
        branch.to = {0.43 * m_width, y};
        // A 40% share gives a width of 10; the floor of 2 keeps tiny items visible.
        branch.lineWidth = std::max(2.0, 25 * static_cast<double>(clamped(items[i])) / total);
        tile(items[i], branch, {});
        MapShape box;
        box.kind = MapShape::Kind::roundedRect;
        // Rows nearer than 14 to an edge (more items than the height holds
        // at 28 a row) keep their box inside the map.
        box.rect = {0.43 * m_width, std::clamp(y - 14, 0.0, std::max(m_height - 28, 0.0)), 0.56 * m_width, 28};
        box.cornerRadius = 6;
        tile(items[i], box, box.rect);
    }
}

// Shows either the flat list of files by size or the items of the focused folder. `total` and
// `all` describe the full set, `shown` the part that gets tiles; the difference becomes the
// remainder strip.
void LayoutBuilder::treemap(const std::vector<DiskNode>& items) {
    const bool bySize = m_request.treemapBySize;
    std::vector<DiskNode> candidates;
    int64_t total = 0;
    int64_t all = 0;
    if (bySize) {
        // While the flat list is not current, candidates and total stay empty, so neither tiles
        // nor a remainder appear.
        if (m_request.flatCurrent) {
            candidates = m_request.flatFiles;
            total = m_request.flatTotal;
        }
        all = m_request.flatCount;
    } else {
        candidates = items;
        const auto count = static_cast<int64_t>(m_scan.nodes.size());
        // Without a valid focus the items are still drawn, but total stays 0 and no remainder can
        // follow.
        if (m_request.focus >= 0 && m_request.focus < count) {
            std::vector<DiskNode> children;
            for (int64_t id : m_scan.children(m_request.focus)) {
                if (id >= 0 && id < count) {
                    children.push_back(m_scan.nodes[static_cast<size_t>(id)]);
                }
            }
            total = sumBytes(children);
            all = static_cast<int64_t>(children.size());
        }
    }
    const size_t limit = bySize ? MapLayoutEngine::kSizeFiles : MapLayoutEngine::kTreeItems;
    std::vector<DiskNode> shown;
    for (const auto& node : candidates) {
        if (shown.size() >= limit) {
            break;
        }
        // Weightless nodes are passed over without using up the limit.
        if (clamped(node) > 0) {
            shown.push_back(node);
        }
    }
    const int64_t shownBytes = sumBytes(shown);
    // Shown files of 750 bytes out of 1000 fill 600 of a width of 800, leaving 200 for the
    // remainder. The cap at 1 holds when the shown bytes exceed the total.
    const double coverage =
        std::min(static_cast<double>(shownBytes) / (total > 0 ? static_cast<double>(total) : 1.0), 1.0);
    const MapRect area{0, 0, m_width * coverage, m_height};
    if (bySize) {
        std::vector<double> weights;
        weights.reserve(shown.size());
        for (const auto& node : shown) {
            weights.push_back(static_cast<double>(clamped(node)));
        }
        // Rectangles are matched to files by index, so weights must keep the order of `shown`.
        const auto rects = SquarifiedMap::layout(weights, area);
        for (size_t i = 0; i < rects.size() && i < shown.size(); ++i) {
            MapShape shape;
            shape.kind = MapShape::Kind::roundedRect;
            shape.rect = rects[i].insetBy(1, 1);
            shape.cornerRadius = 4;
            tile(shown[i], shape, shape.rect);
        }
    } else {
        partition(shown, 0, shown.size(), area, 0, std::nullopt);
    }
    // Both a missing entry and missing bytes are needed: if only weightless entries were left out,
    // there is no area to give them.
    if (static_cast<int64_t>(shown.size()) < all && shownBytes < total) {
        m_out.remainders.push_back({MapRect{m_width * coverage, 0, (1 - coverage) * m_width, m_height}.insetBy(2, 2),
                                    all - static_cast<int64_t>(shown.size()), total - shownBytes, "Not shown",
                                    static_cast<double>(total), false});
    }
    // Replaces the sum of the items set in run, since the treemap measures against its own total.
    m_out.totalBytes = static_cast<double>(total);
}

// Halves a run of nodes by weight until one is left, then draws it and, if it is a large enough
// folder, starts again inside it. Depth grows only on entering a folder, not with each halving.
void LayoutBuilder::partition(const std::vector<DiskNode>& nodes, size_t first, size_t last, MapRect rect, int depth,
                              std::optional<double> parentBytes) {
    if (first >= last || rect.width <= 1 || rect.height <= 1) {
        return;
    }
    if (last - first >= 2) {
        const double total = sum(nodes, first, last);
        if (total <= 0) {
            return;
        }
        double accumulated = 0;
        size_t split = first;
        // Stopping before the last node leaves at least one on each side, so the recursion ends.
        // Weights 50, 30, 20 split after the first with fraction 0.5; then 30 and 20 split at 0.6.
        while (split < last - 1) {
            accumulated += static_cast<double>(clamped(nodes[split]));
            ++split;
            if (accumulated >= 0.5 * total) {
                break;
            }
        }
        const double fraction = accumulated / total;
        // Cutting across the longer side keeps the pieces from becoming thin strips.
        if (rect.width > rect.height) {
            const double left = rect.width * fraction;
            partition(nodes, first, split, {rect.x, rect.y, left, rect.height}, depth, parentBytes);
            // The second part takes what is left of the width, so the two meet without a gap.
            partition(nodes, split, last, {rect.x + left, rect.y, rect.width - left, rect.height}, depth, parentBytes);
        } else {
            const double top = rect.height * fraction;
            partition(nodes, first, split, {rect.x, rect.y, rect.width, top}, depth, parentBytes);
            partition(nodes, split, last, {rect.x, rect.y + top, rect.width, rect.height - top}, depth, parentBytes);
        }
        return;
    }
    const DiskNode& node = nodes[first];
    const MapRect inner = rect.insetBy(1, 1);
    MapShape shape;
    shape.kind = MapShape::Kind::roundedRect;
    shape.rect = inner;
    shape.cornerRadius = depth == 0 ? 9 : 5;
    // A quarter of the height within limits: 200 gives 50, while 400 would give 100 and is held to
    // 68.
    const double header = std::clamp(0.25 * inner.height, 42.0, 68.0);
    const MapRect labelRect = depth == 0 ? MapRect{inner.x, inner.y, inner.width, std::min(header, inner.height)} : inner;
    tile(node, shape, labelRect, depth, parentBytes);
    // The minimum height leaves room for content: at 125 the header takes 42 and the spacing 7, so
    // 76 remain.
    if (!node.isDirectory || depth > 7 || inner.width < 110 || inner.height < 125) {
        return;
    }
    std::vector<DiskNode> kids;
    // Children arrive heaviest first, so cutting the list at kNestedChildren keeps the largest.
    for (auto& kid : descendants(node)) {
        if (clamped(kid) > 0) {
            kids.push_back(std::move(kid));
        }
    }
    std::vector<DiskNode> nested(kids.begin(),
                                 kids.begin() + static_cast<std::ptrdiff_t>(std::min(kids.size(), MapLayoutEngine::kNestedChildren)));
    const int64_t nestedBytes = sumBytes(nested);
    const int64_t weight = clamped(node);
    const MapRect content{inner.x + 5, inner.y + header + 2, inner.width - 10, inner.height - header - 7};
    // Nested children with 600 of the folder's 1000 bytes take 60% of the content width; the other
    // 40% is left for the remainder. The divisor is at least 1.
    const double ratio =
        std::min(static_cast<double>(nestedBytes) / static_cast<double>(std::max<int64_t>(weight, 1)), 1.0);
    if (!nested.empty() && ratio > 0) {
        partition(nested, 0, nested.size(), {content.x, content.y, content.width * ratio, content.height}, depth + 1,
                  static_cast<double>(weight));
    }
    // Needs both children beyond the limit and unaccounted bytes, so a folder whose nested
    // children reach its full weight gets no remainder.
    if (kids.size() > nested.size() && nestedBytes < weight) {
        m_out.remainders.push_back(
            {MapRect{content.x + content.width * ratio, content.y, (1 - ratio) * content.width, content.height}.insetBy(
                 1, 1),
             static_cast<int64_t>(kids.size() - nested.size()), std::max<int64_t>(0, weight - nestedBytes),
             "Other inside", static_cast<double>(weight), true});
    }
}

}  // namespace

DiskMapLayout MapLayoutEngine::layout(const MapLayoutRequest& request, double width, double height) {
    DiskMapLayout result;
    MapLayoutEngine::layout(request, width, height, result);
    return result;
}

void MapLayoutEngine::layout(const MapLayoutRequest& request, double width, double height, DiskMapLayout& into) {
    // Without a scan or a weight function nothing can be measured, so the caller gets an emptied
    // result, not the previous one.
    if (request.scan == nullptr || !request.weight) {
        into.tiles.clear();
        into.remainders.clear();
        into.totalBytes = 0;
        return;
    }
    // The old vectors move into the builder and come back filled, which lets repeated layouts into
    // the same object reuse their memory.
    into = LayoutBuilder(request, width, height, std::move(into)).run();
}

}  // namespace diskcore
