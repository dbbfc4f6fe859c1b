// SPDX-License-Identifier: MIT
#include "quovaryui/marks/SVGPath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include <locale.h>
#include <stdlib.h>

namespace quovary {
namespace {

// Turns SVG path data into a list of segments in absolute coordinates. PathBuilder runs the loop:
// it takes a command letter or reuses the last one, has Scanner read the numbers and flags, and
// appends the result, an arc as up to four cubic curves. The current point, the subpath's start
// and the last control points carry over from step to step, so relative and smooth commands depend
// on what was read before them. Reading stops at the first argument that is missing or malformed,
// and the segments finished by then are kept.
bool isSeparator(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',';
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

bool isCommand(unsigned char c) {
    static constexpr std::string_view kCommands = "MmLlHhVvCcSsQqTtAaZz";
    return kCommands.find(static_cast<char>(c)) != std::string_view::npos;
}

// Reads the bytes of one path-data string, one byte at a time.
class Scanner {
public:
    explicit Scanner(std::string_view data) : m_data(data) {}

    bool atEnd() const { return m_position >= m_data.size(); }
    // Needs atEnd() to be false, since the index is not checked here. The cast keeps bytes above
    // 127 from turning negative.
    unsigned char peek() const { return static_cast<unsigned char>(m_data[m_position]); }
    void advance() { ++m_position; }

    void skipSeparators() {
        while (!atEnd() && isSeparator(peek())) {
            advance();
        }
    }

    // One number, or nothing when none starts here (the position then stays
    // after the skipped separators).
    std::optional<double> number() {
        skipSeparators();
        const size_t start = m_position;
        if (!atEnd() && (peek() == '+' || peek() == '-')) {
            advance();
        }
        const bool digitFirst = !atEnd() && isDigit(peek());
        // A leading point counts only with a digit right after it, so '.5' is a number and a lone
        // '.' is not.
        const bool pointFirst = !atEnd() && peek() == '.' && m_position + 1 < m_data.size() &&
                                isDigit(static_cast<unsigned char>(m_data[m_position + 1]));
        if (!digitFirst && !pointFirst) {
            // Gives back a sign already taken, so a failed read uses up nothing but separators.
            m_position = start;
            return std::nullopt;
        }
        takeDigits();
        // One point at most belongs to a number, so a second one starts the next: '1.5.5' reads as
        // 1.5 and then 0.5. No digit need follow the point here, and '1.' reads as 1.
        if (digitFirst && !atEnd() && peek() == '.') {
            advance();
            takeDigits();
        } else if (pointFirst) {
            advance();
            takeDigits();
        }
        // The exponent is taken without looking for its digits. convert() refuses the text when
        // they are missing.
        if (!atEnd() && (peek() == 'e' || peek() == 'E')) {
            advance();
            if (!atEnd() && (peek() == '+' || peek() == '-')) {
                advance();
            }
            takeDigits();
        }
        return convert(m_data.substr(start, m_position - start));
    }

    // An arc flag: exactly one byte, '0' or '1', after optional separators.
    std::optional<bool> flag() {
        skipSeparators();
        if (atEnd() || (peek() != '0' && peek() != '1')) {
            return std::nullopt;
        }
        const bool value = peek() == '1';
        // Taking a single byte lets flags run into what follows: in '0110 20' the flags are 0 and
        // 1 and the end point is 10, 20. number() would have read 110 there.
        advance();
        return value;
    }

private:
    void takeDigits() {
        while (!atEnd() && isDigit(peek())) {
            advance();
        }
    }

    // The whole text as a C-locale decimal number, or nothing when it does
    // not convert as a whole ('2e', '2e+').
    static std::optional<double> convert(std::string_view text) {
        // from_chars takes a leading minus but not a plus.
        if (!text.empty() && text.front() == '+') {
            text.remove_prefix(1);
        }
        double value = 0;
        const char* end = text.data() + text.size();
        const auto result = std::from_chars(text.data(), end, value);
        // This test comes before the range test because from_chars moves ptr past a well-formed
        // number even when its value is out of range.
        if (result.ptr != end) {
            return std::nullopt;
        }
        if (result.ec == std::errc::result_out_of_range) {
            // A well-formed number beyond the double range still converts:
            // to zero when it is too small, to an infinity when too large.
            return outOfRange(text);
        }
        if (result.ec != std::errc()) {
            return std::nullopt;
        }
        return value;
    }

    // The value of a well-formed decimal text that from_chars reports out
    // of range, as the C library converts it.
    static double outOfRange(std::string_view text) {
        // Made once and kept, so that the decimal point is '.' whatever locale the process has
        // set.
        static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        // strtod_l reads up to a terminating zero, which a slice of the path data does not have.
        const std::string copy(text);
        return strtod_l(copy.c_str(), nullptr, cLocale);
    }

    std::string_view m_data;
    size_t m_position = 0;
};

SVGPoint operator+(SVGPoint a, SVGPoint b) {
    return {a.x + b.x, a.y + b.y};
}
SVGPoint operator-(SVGPoint a, SVGPoint b) {
    return {a.x - b.x, a.y - b.y};
}
SVGPoint operator*(double k, SVGPoint a) {
    return {k * a.x, k * a.y};
}

// The seven arguments of one arc command. The angle is in degrees, the end is already absolute,
// and the radii are as written: appendArc() drops their signs.
struct ArcArguments {
    double rx;
    double ry;
    double angle;
    bool largeArc;
    bool sweep;
    SVGPoint end;
};

// Appends the arc from `start` as cubic curves (a line when a radius is 0 or
// the end is the start).
void appendArc(std::vector<SVGSegment>& out, SVGPoint start, const ArcArguments& arc) {
    const SVGPoint end = arc.end;
    if (arc.rx == 0 || arc.ry == 0 || (end.x == start.x && end.y == start.y)) {
        out.push_back({SVGSegment::Kind::line, {}, {}, end});
        return;
    }
    const double phi = arc.angle * std::numbers::pi / 180.0;
    const double cosPhi = std::cos(phi);
    const double sinPhi = std::sin(phi);
    // Half the chord, turned by -phi into the ellipse's own axes. With the chord's midpoint as
    // origin, the start is (x1, y1) and the end (-x1, -y1).
    const double dx = (start.x - end.x) / 2;
    const double dy = (start.y - end.y) / 2;
    const double x1 = cosPhi * dx + sinPhi * dy;
    const double y1 = -sinPhi * dx + cosPhi * dy;

    double rx = std::abs(arc.rx);
    double ry = std::abs(arc.ry);
    // Above 1, the ellipse is too small to reach both ends, and growing both radii by the root
    // makes it just fit. From 0, 0 to 4, 0 with radii of 1, x1 is -2 and lambda 4, so the radii
    // become 2, half the chord.
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double rx2 = rx * rx;
    const double ry2 = ry * ry;
    // Radii whose squares leave the double range (or are not numbers) draw
    // the chord: such an arc is flat at any size the marks are drawn at.
    if (!std::isfinite(rx2) || !std::isfinite(ry2) || !std::isfinite(x1) || !std::isfinite(y1)) {
        out.push_back({SVGSegment::Kind::line, {}, {}, end});
        return;
    }
    const double numerator = rx2 * ry2 - rx2 * y1 * y1 - ry2 * x1 * x1;
    const double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
    // For radii that were just grown the numerator is zero but for rounding; the max keeps a tiny
    // negative from becoming a NaN root.
    double c = std::sqrt(std::max(0.0, numerator / denominator));
    // Two ellipses of this size pass through both ends, with centres on opposite sides of the
    // chord. The flags pick one.
    if (arc.largeArc == arc.sweep) {
        c = -c;
    }
    const double cxp = c * rx * y1 / ry;
    const double cyp = -c * ry * x1 / rx;
    // Turns the centre back by phi and moves it from the chord's midpoint to path coordinates.
    const double cx = cosPhi * cxp - sinPhi * cyp + (start.x + end.x) / 2;
    const double cy = sinPhi * cxp + cosPhi * cyp + (start.y + end.y) / 2;

    // The start (u) and the end (v) as seen from the centre, scaled to a unit circle. The cross
    // and dot products then give the signed angle between them, from -pi to pi.
    const double ux = (x1 - cxp) / rx;
    const double uy = (y1 - cyp) / ry;
    const double vx = (-x1 - cxp) / rx;
    const double vy = (-y1 - cyp) / ry;
    const double theta1 = std::atan2(uy, ux);
    double delta = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    // A sweep runs through growing angles and its absence through falling ones, so a turn of the
    // wrong sign goes the other way round: -pi/2 with sweep becomes 3 pi/2.
    if (arc.sweep && delta < 0) {
        delta += 2 * std::numbers::pi;
    } else if (!arc.sweep && delta > 0) {
        delta -= 2 * std::numbers::pi;
    }

    const double quarters = std::ceil(std::abs(delta) / (std::numbers::pi / 2));
    // Not finite only for absurd radii; draw those as a line.
    if (!std::isfinite(quarters)) {
        out.push_back({SVGSegment::Kind::line, {}, {}, end});
        return;
    }
    // One curve for each quarter turn begun, so 3 pi/2 takes three. The lower bound keeps the
    // division below from being by zero, the upper one absorbs a full turn rounded up.
    const int count = std::clamp(static_cast<int>(quarters), 1, 4);
    const double step = delta / count;
    // The handle length that fits a cubic to an arc of this angle, about 0.5523 for a quarter
    // turn. It is negative when step is, which points the handles along the direction of travel.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double t) {
        return SVGPoint{cx + rx * cosPhi * std::cos(t) - ry * sinPhi * std::sin(t),
                        cy + rx * sinPhi * std::cos(t) + ry * cosPhi * std::sin(t)};
    };
    // The derivative of point(), so handles along it join neighbouring curves smoothly.
    auto tangent = [&](double t) {
        return SVGPoint{-rx * cosPhi * std::sin(t) - ry * sinPhi * std::cos(t),
                        -rx * sinPhi * std::sin(t) + ry * cosPhi * std::cos(t)};
    };
    for (int i = 0; i < count; ++i) {
        const double a = theta1 + i * step;
        const double b = a + step;
        const bool last = i == count - 1;
        const SVGPoint from = point(a);
        // The last curve ends on the given end point itself, so rounding leaves no gap before the
        // next segment.
        const SVGPoint to = last ? end : point(b);
        out.push_back({SVGSegment::Kind::cubic, from + k * tangent(a), to - k * tangent(b), to});
    }
}

// The parser's state while it reads one string.
class PathBuilder {
public:
    explicit PathBuilder(std::string_view data) : m_scanner(data) {}

    // Good for one call, as it moves the segments out and leaves the scanner where it stopped.
    std::vector<SVGSegment> run() {
        while (true) {
            m_scanner.skipSeparators();
            if (m_scanner.atEnd()) {
                break;
            }
            const unsigned char next = m_scanner.peek();
            if (isCommand(next)) {
                m_scanner.advance();
                // Remembered so that further arguments repeat the command: 'L1 2 3 4' gives two
                // lines.
                m_command = static_cast<char>(next);
            } else if (m_command == 0) {
                // Arguments with no command to repeat, at the start of the data or after a close,
                // end the reading.
                break;
            }
            if (!step()) {
                break;
            }
        }
        return std::move(m_segments);
    }

private:
    // Reads the current command's arguments and adds its segment; false when
    // an argument is missing.
    bool step() {
        const bool relative = m_command >= 'a' && m_command <= 'z';
        // Relative arguments are offsets from the current point as it is before this command, and
        // all the points of one curve share that origin.
        const SVGPoint origin = relative ? m_current : SVGPoint{};
        switch (m_command) {
            case 'M':
            case 'm':
                return moveTo(origin, relative);
            case 'L':
            case 'l':
                return lineTo(origin);
            case 'H':
            case 'h':
                return horizontal(relative);
            case 'V':
            case 'v':
                return vertical(relative);
            case 'C':
            case 'c':
                return cubic(origin);
            case 'S':
            case 's':
                return smoothCubic(origin);
            case 'Q':
            case 'q':
                return quadratic(origin);
            case 'T':
            case 't':
                return smoothQuadratic(origin);
            case 'A':
            case 'a':
                return arc(origin);
            default:
                // Only 'Z' and 'z' come here, since run() lets through no other letters and stops
                // when there is no command.
                close();
                return true;
        }
    }

    std::optional<SVGPoint> pair(SVGPoint origin) {
        const auto x = m_scanner.number();
        if (!x) {
            return std::nullopt;
        }
        const auto y = m_scanner.number();
        if (!y) {
            return std::nullopt;
        }
        return SVGPoint{*x + origin.x, *y + origin.y};
    }

    // Moves the current point, so whatever depends on the old one must be worked out before the
    // call.
    void add(SVGSegment::Kind kind, SVGPoint c1, SVGPoint c2, SVGPoint to) {
        m_segments.push_back({kind, c1, c2, to});
        m_current = to;
    }

    void clearControls() {
        m_lastCubic.reset();
        m_lastQuadratic.reset();
    }

    bool moveTo(SVGPoint origin, bool relative) {
        const auto to = pair(origin);
        if (!to) {
            return false;
        }
        add(SVGSegment::Kind::move, {}, {}, *to);
        m_subpathStart = *to;
        // Further pairs after a move are lines: from 0, 0, 'm1 2 3 4' moves to 1, 2 and draws a
        // line to 4, 6.
        m_command = relative ? 'l' : 'L';
        clearControls();
        return true;
    }

    bool lineTo(SVGPoint origin) {
        const auto to = pair(origin);
        if (!to) {
            return false;
        }
        add(SVGSegment::Kind::line, {}, {}, *to);
        clearControls();
        return true;
    }

    bool horizontal(bool relative) {
        const auto x = m_scanner.number();
        if (!x) {
            return false;
        }
        // With a single number there is no pair to offset, so the origin is added here for x alone
        // and y stays.
        add(SVGSegment::Kind::line, {}, {}, {*x + (relative ? m_current.x : 0), m_current.y});
        clearControls();
        return true;
    }

    bool vertical(bool relative) {
        const auto y = m_scanner.number();
        if (!y) {
            return false;
        }
        add(SVGSegment::Kind::line, {}, {}, {m_current.x, *y + (relative ? m_current.y : 0)});
        clearControls();
        return true;
    }

    bool cubic(SVGPoint origin) {
        const auto c1 = pair(origin);
        // After a failed read the rest are skipped, so a curve is added with all its points or not
        // at all.
        const auto c2 = c1 ? pair(origin) : std::nullopt;
        const auto to = c2 ? pair(origin) : std::nullopt;
        if (!to) {
            return false;
        }
        add(SVGSegment::Kind::cubic, *c1, *c2, *to);
        m_lastCubic = *c2;
        // Only the kind drawn last may be mirrored: a 'T' after a cubic starts from the current
        // point instead.
        m_lastQuadratic.reset();
        return true;
    }

    bool smoothCubic(SVGPoint origin) {
        const auto c2 = pair(origin);
        const auto to = c2 ? pair(origin) : std::nullopt;
        if (!to) {
            return false;
        }
        // Mirrors the last control point through the current point: at 10, 0 after a control point
        // at 8, 3 it gives 12, -3. It has to come before add().
        const SVGPoint c1 = m_lastCubic ? 2.0 * m_current - *m_lastCubic : m_current;
        add(SVGSegment::Kind::cubic, c1, *c2, *to);
        m_lastCubic = *c2;
        m_lastQuadratic.reset();
        return true;
    }

    bool quadratic(SVGPoint origin) {
        const auto c1 = pair(origin);
        const auto to = c1 ? pair(origin) : std::nullopt;
        if (!to) {
            return false;
        }
        add(SVGSegment::Kind::quadratic, *c1, {}, *to);
        m_lastQuadratic = *c1;
        m_lastCubic.reset();
        return true;
    }

    bool smoothQuadratic(SVGPoint origin) {
        const auto to = pair(origin);
        if (!to) {
            return false;
        }
        const SVGPoint c1 = m_lastQuadratic ? 2.0 * m_current - *m_lastQuadratic : m_current;
        add(SVGSegment::Kind::quadratic, c1, {}, *to);
        // The mirrored point is kept in its turn, so a run of 'T' commands goes on mirroring from
        // one curve to the next.
        m_lastQuadratic = c1;
        m_lastCubic.reset();
        return true;
    }

    bool arc(SVGPoint origin) {
        const auto rx = m_scanner.number();
        const auto ry = rx ? m_scanner.number() : std::nullopt;
        const auto angle = ry ? m_scanner.number() : std::nullopt;
        const auto largeArc = angle ? m_scanner.flag() : std::nullopt;
        const auto sweep = largeArc ? m_scanner.flag() : std::nullopt;
        const auto to = sweep ? pair(origin) : std::nullopt;
        if (!to) {
            return false;
        }
        // The arc may add several segments and bypasses add(), so the current point is moved by
        // hand below.
        appendArc(m_segments, m_current, {*rx, *ry, *angle, *largeArc, *sweep, *to});
        m_current = *to;
        clearControls();
        return true;
    }

    void close() {
        m_segments.push_back({SVGSegment::Kind::close, {}, {}, m_subpathStart});
        m_current = m_subpathStart;
        // A close takes no arguments, so it must not be repeated: without this, a number after it
        // would keep run() closing without end.
        m_command = 0;
        clearControls();
    }

    Scanner m_scanner;
    SVGPoint m_current;
    SVGPoint m_subpathStart;
    // The command that further arguments repeat, or 0 when there is none.
    char m_command = 0;
    // The absolute second control point of the segment just added, set only when that was a cubic
    // from a 'C' or an 'S'.
    std::optional<SVGPoint> m_lastCubic;
    std::optional<SVGPoint> m_lastQuadratic;
    std::vector<SVGSegment> m_segments;
};

}  // namespace

// Malformed data raises no error: the caller gets the segments before the fault, and an empty list
// for empty data.
std::vector<SVGSegment> SVGPath::parse(std::string_view data) {
    return PathBuilder(data).run();
}

}  // namespace quovary
