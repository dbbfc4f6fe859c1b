// SPDX-License-Identifier: MIT
#include "motion/QVShadowImages.h"

#include "quovaryui/components/QVShapes.h"

#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace quovary {
namespace {

// sum / window, for the sums of a box of alpha bytes (at most 255 · window),
// by a multiplication and a shift: with 2^k > 255 · window² and
// m = floor(2^k / window) + 1 the quotient is exact, and the product stays
// within 32 bits (so a row of them vectorises) for every window up to 255;
// wider ones divide.
class BoxDivisor {
public:
    explicit BoxDivisor(int window) : m_window(static_cast<uint32_t>(window)) {
        const uint64_t largest = 255 * uint64_t{m_window};
        while ((uint64_t{1} << m_shift) <= largest * m_window) {
            ++m_shift;
        }
        const uint64_t multiplier = (uint64_t{1} << m_shift) / m_window + 1;
        m_multiplier = largest * multiplier < (uint64_t{1} << 32) ? static_cast<uint32_t>(multiplier) : 0;
    }
    uchar operator()(uint32_t sum) const {
        return static_cast<uchar>(m_multiplier ? (sum * m_multiplier) >> m_shift : sum / m_window);
    }

private:
    uint32_t m_window;
    uint32_t m_shift = 0;
    uint32_t m_multiplier = 0;
};

// One box pass of `radius` along each row, in place; values beyond the
// row's ends count as zero. Where the whole box lies in a run of one value
// the output is that value, which the row already holds: such stretches (a
// shadow's inside, most of its rows) are stepped over.
void rowPass(QImage& alpha, int radius, std::vector<uchar>& scratch, std::vector<int>& runEnd) {
    const int count = alpha.width();
    const BoxDivisor divide(2 * radius + 1);
    scratch.resize(static_cast<size_t>(count));
    runEnd.resize(static_cast<size_t>(count));
    for (int y = 0; y < alpha.height(); ++y) {
        uchar* row = alpha.scanLine(y);
        std::memcpy(scratch.data(), row, static_cast<size_t>(count));
        for (int i = count - 1; i >= 0; --i) {  // the last index of each value's run
            const auto at = static_cast<size_t>(i);
            runEnd[at] = i + 1 < count && scratch[at + 1] == scratch[at] ? runEnd[at + 1] : i;
        }
        uint32_t sum = 0;
        for (int i = 0; i <= radius && i < count; ++i) {
            sum += scratch[static_cast<size_t>(i)];
        }
        for (int i = 0; i < count; ++i) {
            const int out = i - radius;
            const int in = i + radius + 1;
            if (out >= 0 && in < count && runEnd[static_cast<size_t>(out)] >= in - 1) {
                // Boxes centred from i to end - radius lie in the run: jump
                // to the last of them, whose sum is the run's value times the
                // box, and slide out of the run from there as usual.
                const int end = runEnd[static_cast<size_t>(out)];
                const uint32_t value = scratch[static_cast<size_t>(out)];
                i = end - radius;
                sum = value * static_cast<uint32_t>(2 * radius + 1) - value;
                sum += i + radius + 1 < count ? scratch[static_cast<size_t>(i + radius + 1)] : 0;
                continue;
            }
            row[i] = divide(sum);
            sum -= out >= 0 ? scratch[static_cast<size_t>(out)] : 0;
            sum += in < count ? scratch[static_cast<size_t>(in)] : 0;
        }
    }
}

// The same pass along each column, swept a row at a time (one running sum
// per column) so the image is read in memory order. Where every row of the
// box (and the one entering next) is the same row, the output row is that
// row and the sums do not move: such rows are left as they are.
void columnPass(QImage& alpha, int radius, std::vector<uchar>& scratch, std::vector<uint32_t>& sums,
                std::vector<int>& runEnd) {
    const int width = alpha.width();
    const int count = alpha.height();
    const auto w = static_cast<size_t>(width);
    const BoxDivisor divide(2 * radius + 1);
    scratch.resize(w * static_cast<size_t>(count));
    for (int y = 0; y < count; ++y) {
        std::memcpy(scratch.data() + w * static_cast<size_t>(y), alpha.constScanLine(y), w);
    }
    auto source = [&](int y) { return scratch.data() + w * static_cast<size_t>(y); };
    runEnd.resize(static_cast<size_t>(count));
    for (int y = count - 1; y >= 0; --y) {  // the last row of each run of equal rows
        const auto at = static_cast<size_t>(y);
        runEnd[at] = y + 1 < count && std::memcmp(source(y), source(y + 1), w) == 0 ? runEnd[at + 1] : y;
    }
    sums.assign(w, 0);
    for (int i = 0; i <= radius && i < count; ++i) {
        const uchar* line = source(i);
        for (size_t x = 0; x < w; ++x) {
            sums[x] += line[x];
        }
    }
    for (int i = 0; i < count; ++i) {
        if (i - radius >= 0 && i + radius + 1 < count && runEnd[static_cast<size_t>(i - radius)] >= i + radius + 1) {
            continue;
        }
        uchar* row = alpha.scanLine(i);
        for (size_t x = 0; x < w; ++x) {
            row[x] = divide(sums[x]);
        }
        if (const int out = i - radius; out >= 0) {
            const uchar* line = source(out);
            for (size_t x = 0; x < w; ++x) {
                sums[x] -= line[x];
            }
        }
        if (const int in = i + radius + 1; in < count) {
            const uchar* line = source(in);
            for (size_t x = 0; x < w; ++x) {
                sums[x] += line[x];
            }
        }
    }
}

// The radii of three box blurs whose variances add up as nearly as whole
// pixels allow to sigma². A box of radius r has variance r(r + 1)/3; each
// pass takes radius r or r + 1, where r(r + 1) <= sigma² < (r + 1)(r + 2).
std::array<int, 3> boxRadii(double sigma) {
    const double target = 3 * sigma * sigma;  // sum of r(r + 1) over the passes
    auto spread = [](int r) { return static_cast<double>(r) * (r + 1); };
    int r = std::max(0, static_cast<int>(std::floor(std::sqrt(sigma * sigma + 0.25) - 0.5)));
    while (r > 0 && 3 * spread(r) > target) {
        --r;
    }
    while (3 * spread(r + 1) <= target) {
        ++r;
    }
    const double step = spread(r + 1) - spread(r);
    const int wider =
        std::clamp(static_cast<int>(std::lround((target - 3 * spread(r)) / step)), 0, 3);
    std::array<int, 3> radii{};
    for (int pass = 0; pass < 3; ++pass) {
        radii[static_cast<size_t>(pass)] = pass < wider ? r + 1 : r;
    }
    return radii;
}

bool sameShape(const QPainterPath& a, const QPainterPath& b) {
    if (a.elementCount() != b.elementCount() || a.fillRule() != b.fillRule()) {
        return false;
    }
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element p = a.elementAt(i);
        const QPainterPath::Element q = b.elementAt(i);
        if (p.type != q.type || p.x != q.x || p.y != q.y) {
            return false;
        }
    }
    return true;
}

// Whether two paths have the same elements to within `tolerance` points.
bool nearlySameShape(const QPainterPath& a, const QPainterPath& b, double tolerance) {
    if (a.elementCount() != b.elementCount() || a.fillRule() != b.fillRule()) {
        return false;
    }
    for (int i = 0; i < a.elementCount(); ++i) {
        const QPainterPath::Element p = a.elementAt(i);
        const QPainterPath::Element q = b.elementAt(i);
        if (p.type != q.type || std::abs(p.x - q.x) > tolerance || std::abs(p.y - q.y) > tolerance) {
            return false;
        }
    }
    return true;
}

// How far, in pixels along either axis, a pixel of the blur of deviation
// `sigma` pixels reads: the sum of its box radii.
int blurReach(double sigma) {
    int reach = 0;
    for (const int radius : boxRadii(sigma)) {
        reach += std::max(radius, 0);
    }
    return reach;
}

// The fewest points, from 1 to 8, that make a whole number of device
// pixels at `ratio`; 0 when none does.
int wholePixelStep(qreal ratio) {
    for (int points = 1; points <= 8; ++points) {
        const double pixels = points * ratio;
        if (std::abs(pixels - std::round(pixels)) < 1e-9) {
            return points;
        }
    }
    return 0;
}

// How many points of equal pixel lines a shortened shadow keeps along each
// axis: the longer, the fewer copies drawn, the larger the kept image.
constexpr int kEqualRunPoints = 64;

// How a rectangle's shadow is shortened along one axis: by `points`, which
// are `pixels` device pixels. The shorter shadow's pixel lines from `strip`
// on, `run` of them, are equal, and the longer shadow has `pixels` more.
struct Shortening {
    double points = 0;
    int pixels = 0;
    int strip = -1;
    int run = 0;
};

// The shortening along an axis where the shape is `length` points long,
// starts `margin` points into the image and has `corner` points of curve
// at each end, at `ratio` device pixels per point, for a blur reaching
// `reach` pixels. The image's lines (columns, or rows) strictly between the
// two corners' pixels all hold the same coverage, so every blurred line
// whose reach stays among them is the same line, and the lines before
// (after) those depend only on the near (far) end. The shorter shadow keeps
// 2·reach + run such lines or a few more, so that `run` equal blurred lines
// from `strip` on reach across them but no further; the length shrinks in
// steps of whole device pixels so the far edge keeps its place within its
// pixel. Nothing is shortened when that would not make the shadow shorter.
Shortening shortening(double length, double corner, double margin, qreal ratio, int reach) {
    const int step = wholePixelStep(ratio);
    if (step == 0) {
        return {};
    }
    const int stepPixels = static_cast<int>(std::lround(step * ratio));
    const int run = std::max(1, static_cast<int>(std::lround(kEqualRunPoints * ratio)));
    const int first = static_cast<int>(std::floor((margin + corner) * ratio)) + 1;
    const int last = static_cast<int>(std::floor((margin + length - corner) * ratio)) - 1;
    const int spare = (last - first + 1) - (2 * reach + run);
    if (spare < stepPixels) {
        return {};
    }
    const int steps = spare / stepPixels;
    return {static_cast<double>(steps) * step, steps * stepPixels, first + reach, run};
}

// A stretch of an image's pixel lines copied onto as many lines from
// `target` on.
struct Span {
    int source = 0;
    int length = 0;
    int target = 0;
};

// The spans along an axis of `size` lines whose `run` equal lines from
// `strip` on stand for themselves and `extra` more: the lines before them,
// their copies, and the lines after them.
std::vector<Span> spansOf(int size, int strip, int run, int extra) {
    if (strip < 0 || extra <= 0) {
        return {{0, size, 0}};
    }
    std::vector<Span> spans{{0, strip, 0}};
    for (int done = 0; done < run + extra; done += run) {
        spans.push_back({strip, std::min(run, run + extra - done), strip + done});
    }
    spans.push_back({strip + run, size - strip - run, strip + run + extra});
    return spans;
}

// The part of the painter's surface its clips leave, in the painter's own
// coordinates: a long card's shadow mostly falls outside what one paint
// shows, and drawing a span there only to have it clipped cost as much as
// the spans shown (a page thousands of points long has hundreds of them).
// Nothing when that part is not known (a surface without a size, such as a
// recording, or a painter that cannot be mapped back): every span is drawn.
std::optional<QRectF> reachOf(QPainter* painter) {
    QPaintEngine* engine = painter->paintEngine();
    const QPaintDevice* surface = engine != nullptr && engine->paintDevice() != nullptr ? engine->paintDevice()
                                                                                       : painter->device();
    bool invertible = false;
    const QTransform toPoints = painter->deviceTransform().inverted(&invertible);
    if (surface == nullptr || surface->width() <= 0 || surface->height() <= 0 || !invertible) {
        return std::nullopt;
    }
    QRectF pixels(0, 0, surface->width(), surface->height());
    if (engine != nullptr && !engine->systemClip().isEmpty()) {
        pixels &= QRectF(engine->systemClip().boundingRect());
    }
    QRectF reach = toPoints.mapRect(pixels);
    if (painter->hasClipping()) {
        reach &= painter->clipBoundingRect();
    }
    // A pixel's width more on each side, for spans that end within one.
    return reach.adjusted(-1, -1, 1, 1);
}

}  // namespace

std::optional<QVRoundedRect> qvRoundedRectOf(const QPainterPath& shape) {
    const int count = shape.elementCount();
    if (count < 5) {
        return std::nullopt;
    }
    // Every point of these paths, the curves' control points too, lies on
    // the rectangle or inside it, so their extremes give the rectangle.
    QPointF low(shape.elementAt(0).x, shape.elementAt(0).y);
    QPointF high = low;
    for (int i = 1; i < count; ++i) {
        const QPainterPath::Element e = shape.elementAt(i);
        low = QPointF(std::min(low.x(), e.x), std::min(low.y(), e.y));
        high = QPointF(std::max(high.x(), e.x), std::max(high.y(), e.y));
    }
    const QRectF rect(low, high);
    if (rect.isEmpty()) {
        return std::nullopt;
    }
    // A continuous rounded rectangle starts its outline where the top left
    // corner's curve ends; a plain one at the corner itself.
    const double radius = (shape.elementAt(0).x - rect.left()) / QVShapes::kContinuousExtent;
    if (!nearlySameShape(shape, QVShapes::continuousRoundedRect(rect, radius), 1e-6)) {
        return std::nullopt;
    }
    return QVRoundedRect{rect, radius};
}

double qvShadowMargin(double blur) { return std::ceil(3 * blur) + 1; }

void qvGaussianBlur(QImage& alpha, double sigma) {
    if (alpha.isNull()) {
        return;
    }
    std::vector<uchar> scratch;
    std::vector<uint32_t> sums;
    std::vector<int> runEnd;
    for (const int radius : boxRadii(sigma)) {
        if (radius <= 0) {
            continue;
        }
        rowPass(alpha, radius, scratch, runEnd);
        columnPass(alpha, radius, scratch, sums, runEnd);
    }
}

QVShadowImages& QVShadowImages::shared() {
    static QVShadowImages images;
    return images;
}

QVShadowImage QVShadowImages::render(const QVShadow& shadow, qreal ratio) {
    const double margin = qvShadowMargin(shadow.blur);
    const QRectF bounds = shadow.shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    const QSize pixels(static_cast<int>(std::ceil(bounds.width() * ratio)),
                       static_cast<int>(std::ceil(bounds.height() * ratio)));
    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter p(&alpha);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.translate(-bounds.topLeft());
        p.fillPath(shadow.shape, Qt::black);
    }
    qvGaussianBlur(alpha, shadow.blur * ratio);
    // Tint the blurred coverage with the shadow's colour at full opacity;
    // the colour's own opacity is applied when drawing.
    QImage tinted(pixels, QImage::Format_ARGB32_Premultiplied);
    tinted.fill(Qt::transparent);
    {
        QPainter p(&tinted);
        p.drawImage(QPoint(0, 0), alpha);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        QColor opaque = shadow.color;
        opaque.setAlpha(255);
        p.fillRect(tinted.rect(), opaque);
    }
    tinted.setDevicePixelRatio(ratio);
    return {tinted, bounds.topLeft()};
}

QVShadowImage QVShadowImages::image(const QVShadow& shadow, qreal ratio) {
    const QRgb rgb = shadow.color.rgb();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->blur == shadow.blur && it->rgb == rgb && it->ratio == ratio && sameShape(it->shape, shadow.shape)) {
            m_entries.splice(m_entries.begin(), m_entries, it);
            return it->made;
        }
    }
    QVShadowImage made = render(shadow, ratio);
    m_entries.push_front({shadow.shape, shadow.blur, rgb, ratio, made});
    m_bytes += made.image.sizeInBytes();
    trim();
    return made;
}

QVShadowPicture QVShadowImages::picture(const QVShadow& shadow, qreal ratio) {
    const std::optional<QVRoundedRect> rounded = qvRoundedRectOf(shadow.shape);
    if (!rounded) {
        return {image(shadow, ratio)};
    }
    const double margin = qvShadowMargin(shadow.blur);
    const int reach = blurReach(shadow.blur * ratio);
    const double corner = rounded->radius > 0 ? QVShapes::kContinuousExtent * rounded->radius : 0;
    const QRectF& rect = rounded->rect;
    const Shortening across = shortening(rect.width(), corner, margin, ratio, reach);
    const Shortening down = shortening(rect.height(), corner, margin, ratio, reach);
    if (across.pixels == 0 && down.pixels == 0) {
        return {image(shadow, ratio)};
    }
    QVShadow shorter = shadow;
    shorter.shape = QVShapes::continuousRoundedRect(
        QRectF(rect.topLeft(), QSizeF(rect.width() - across.points, rect.height() - down.points)), rounded->radius);
    return {image(shorter, ratio), across.strip, across.run, across.pixels, down.strip, down.run, down.pixels};
}

void QVShadowPicture::draw(QPainter* painter, QPointF offset) const {
    const QPointF topLeft = made.origin + offset;
    if (!isSliced()) {
        painter->drawImage(topLeft, made.image);
        return;
    }
    // Whole pixels copied one to one, so every pixel is blended as the
    // whole image's would be.
    const qreal ratio = made.image.devicePixelRatio();
    const std::vector<Span> columns = spansOf(made.image.width(), column, columnRun, extraColumns);
    const std::vector<Span> rows = spansOf(made.image.height(), row, rowRun, extraRows);
    const std::optional<QRectF> reach = reachOf(painter);
    for (const Span& down : rows) {
        const double top = topLeft.y() + down.target / ratio;
        if (reach && (top > reach->bottom() || top + down.length / ratio < reach->top())) {
            continue;
        }
        for (const Span& across : columns) {
            const QRectF target(topLeft + QPointF(across.target, down.target) / ratio,
                                QSizeF(across.length, down.length) / ratio);
            if (!reach || target.intersects(*reach)) {
                painter->drawImage(target, made.image, QRectF(across.source, down.source, across.length, down.length));
            }
        }
    }
}

bool QVShadowPicture::fits(const QPainter& painter, QPointF offset) const {
    if (!isSliced()) {
        return true;
    }
    if (painter.renderHints().testFlag(QPainter::SmoothPixmapTransform)) {
        return false;
    }
    const qreal ratio = made.image.devicePixelRatio();
    const QTransform transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() != ratio || transform.m22() != ratio) {
        return false;
    }
    const QPointF pixel = transform.map(made.origin + offset);
    auto whole = [](double v) { return std::abs(v - std::round(v)) < 1e-6; };
    return whole(pixel.x()) && whole(pixel.y());
}

void QVShadowImages::setMaximumBytes(qsizetype bytes) {
    m_maximumBytes = bytes;
    trim();
}

void QVShadowImages::clear() {
    m_entries.clear();
    m_bytes = 0;
}

void QVShadowImages::trim() {
    while (m_bytes > m_maximumBytes && !m_entries.empty()) {
        m_bytes -= m_entries.back().made.image.sizeInBytes();
        m_entries.pop_back();
    }
}

}  // namespace quovary
