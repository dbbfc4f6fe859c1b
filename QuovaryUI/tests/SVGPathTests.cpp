// SPDX-License-Identifier: MIT
// The SVG path-data parser: grammar, leniency, reflections and arcs.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "quovaryui/marks/SVGPath.h"

using namespace quovary;

namespace {

// Formats with at most three decimals, so 2.76142 becomes 2.761. Infinities pass through the
// rounding and print as inf or -inf, which the overflow row below relies on.
std::string number(double v) {
    double rounded = std::round(v * 1000) / 1000;
    // Negative zero compares equal to zero, so a value such as -0.0004, which rounds to it, is
    // replaced by a plain 0 here.
    if (rounded == 0) {
        rounded = 0;  // no "-0"
    }
    std::ostringstream out;
    out << rounded;
    return out.str();
}

std::string point(const SVGPoint& p) {
    return number(p.x) + "," + number(p.y);
}

// "M0,0 L10,0 C1,1 2,2 3,3 Q1,1 2,2 Z" with three decimals.
std::string describe(const std::vector<SVGSegment>& segments) {
    std::string out;
    for (const auto& s : segments) {
        // The space goes between segments only, so an empty list gives an empty string.
        if (!out.empty()) {
            out += ' ';
        }
        switch (s.kind) {
            case SVGSegment::Kind::move:
                out += "M" + point(s.to);
                break;
            case SVGSegment::Kind::line:
                out += "L" + point(s.to);
                break;
            case SVGSegment::Kind::quadratic:
                out += "Q" + point(s.control1) + " " + point(s.to);
                break;
            case SVGSegment::Kind::cubic:
                out += "C" + point(s.control1) + " " + point(s.control2) + " " + point(s.to);
                break;
            case SVGSegment::Kind::close:
                out += "Z";
                break;
        }
    }
    return out;
}

struct Case {
    const char* data;
    const char* expected;
};

}  // namespace

// Parsing stops at the first thing that cannot be read and keeps the segments finished before it,
// with no error. A command short of a number is dropped whole: "C1 1 2 2" lacks its end point and
// adds nothing. Extra pairs after a move become lines, relative ones if the move was relative, so
// "m1 1 2 2" ends at 3,3.
TEST(SVGPathTest, GrammarAndLeniency) {
    // Numbers may touch when a sign or a second dot begins the next one: "1.5.5" reads as 1.5 and
    // 0.5. An exponent without digits makes the number unreadable. A close returns the current
    // point to the start of the subpath, so after "M10 10L20 20z" the relative "l1 1" goes to
    // 11,11. A line with no move before it counts from 0,0.
    const Case cases[] = {
        {"", ""},
        {" \t\r\n,,", ""},
        {"M10 20", "M10,20"},
        {"M0 0 10 0 10 10", "M0,0 L10,0 L10,10"},
        {"m1 1 2 2", "M1,1 L3,3"},
        {"M0,0,,L 1 1", "M0,0 L1,1"},
        {"M0\f0L1 1", ""},  // form feed is not a separator
        {"M0 0L10 0Z 5 5", "M0,0 L10,0 Z"},
        {"M0 0C1 1 2 2", "M0,0"},
        {"M0 0L1.5.5", "M0,0 L1.5,0.5"},
        {"M0 0L2-3", "M0,0 L2,-3"},
        {"M0 0L5. 1", "M0,0 L5,1"},
        {"M0 0L1..2 3 4", "M0,0 L1,0.2 L3,4"},
        {"M0 0L.5.5", "M0,0 L0.5,0.5"},
        {"M0 0L2e 1", "M0,0"},
        {"M0 0L2e+ 1", "M0,0"},
        {"M0 0L1e1 2E-1", "M0,0 L10,0.2"},
        {"M0 0L1e-400 1", "M0,0 L0,1"},  // beyond the range: zero and infinities
        {"M0 0L1e400 -1e999", "M0,0 Linf,-inf"},
        {"M0 0L+1 +.5", "M0,0 L1,0.5"},
        {"M0 0L- 1", "M0,0"},
        {"M1 1h2v3H0V0", "M1,1 L3,1 L3,4 L0,4 L0,0"},
        {"M1 1h2 3", "M1,1 L3,1 L6,1"},
        {"M10 10L20 20zm1 1l1 0", "M10,10 L20,20 Z M11,11 L12,11"},
        {"M10 10L20 20zl1 1", "M10,10 L20,20 Z L11,11"},
        {"L5 5", "L5,5"},
        {"l5 5l1 1", "L5,5 L6,6"},
        {"X1 2", ""},
        {"M0 0L1 1X2 2", "M0,0 L1,1"},
        {"M0 0 1", "M0,0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(SVGPath::parse(c.data)), c.expected) << "data: " << c.data;
    }
}

// A smooth curve mirrors the last control point about the current point, but only after a curve of
// its own kind. After a cubic with control 4,4 and end 5,5 the mirrored point is 2 * 5 - 4 = 6 on
// both axes. After anything else, a close included, the current point itself is used.
TEST(SVGPathTest, SmoothCurvesReflectOnlyTheirOwnKind) {
    // In a chain of T commands each mirrored point feeds the next: 5,5 about 10,0 gives 15,-5, and
    // that about 20,0 gives 25,5.
    const Case cases[] = {
        {"M0 0S5 5 10 0", "M0,0 C0,0 5,5 10,0"},
        {"M0 0C1 1 4 4 5 5S9 9 10 10", "M0,0 C1,1 4,4 5,5 C6,6 9,9 10,10"},
        {"M0 0c1 1 4 4 5 5s4 4 5 5", "M0,0 C1,1 4,4 5,5 C6,6 9,9 10,10"},
        {"M0 0Q5 5 10 0T20 0", "M0,0 Q5,5 10,0 Q15,-5 20,0"},
        {"M0 0Q5 5 10 0T20 0T30 0", "M0,0 Q5,5 10,0 Q15,-5 20,0 Q25,5 30,0"},
        {"M0 0L5 5S8 8 9 9", "M0,0 L5,5 C5,5 8,8 9,9"},
        {"M0 0C1 1 4 4 5 5T7 7", "M0,0 C1,1 4,4 5,5 Q5,5 7,7"},
        {"M0 0Q1 1 2 2S4 4 5 5", "M0,0 Q1,1 2,2 C2,2 4,4 5,5"},
        {"M0 0C1 1 4 4 5 5ZS1 1 2 2", "M0,0 C1,1 4,4 5,5 Z C0,0 1,1 2,2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(SVGPath::parse(c.data)), c.expected) << "data: " << c.data;
    }
}

// A quarter circle is drawn as a cubic whose handles are about 0.5523 of the radius long. For
// radius 5 that is 2.761, which puts the inner control points at 5 - 2.761 = 2.239 and 5 + 2.761 =
// 7.761.
TEST(SVGPathTest, ArcsBecomeCubicsOrLines) {
    const Case cases[] = {
        // A half turn: two quarter curves through the top, ending exactly.
        {"M0 0A5 5 0 0 1 10 0", "M0,0 C0,-2.761 2.239,-5 5,-5 C7.761,-5 10,-2.761 10,0"},
        // Radii too small for the chord grow until they just reach: radius 5.
        {"M0 0A1 1 0 0 1 10 0", "M0,0 C0,-2.761 2.239,-5 5,-5 C7.761,-5 10,-2.761 10,0"},
        // Compact flags, relative end point, the other sweep: through the bottom.
        {"M0 0a5 5 0 00 10 0", "M0,0 C0,2.761 2.239,5 5,5 C7.761,5 10,2.761 10,0"},
        // A radius of 0, or an end at the start, draws a line.
        {"M0 0A0 5 0 0 1 10 0", "M0,0 L10,0"},
        {"M0 0A5 0 0 0 1 10 0", "M0,0 L10,0"},
        {"M3 3A5 5 0 0 1 3 3", "M3,3 L3,3"},
        // A flag byte other than 0 or 1, or data ending inside the flags, stops.
        {"M0 0A5 5 0 2 1 10 0", "M0,0"},
        {"M0 0A5 5 0 1", "M0,0"},
        {"M0 0A5 5 0 1 1", "M0,0"},
        {"M0 0A5 5 0 1 1 10", "M0,0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(SVGPath::parse(c.data)), c.expected) << "data: " << c.data;
    }
}

// Each cubic covers at most a quarter turn, so the count is the sweep in quarters, rounded up. An
// exact half must give 2, so rounding errors in the computed angle may not add a third piece.
TEST(SVGPathTest, ArcSegmentCountFollowsTheSweep) {
    const struct {
        const char* data;
        size_t cubics;
    } cases[] = {
        {"M0 0A10 10 0 0 1 10 10", 1},  // a quarter
        {"M0 0A10 10 0 1 1 10 10", 3},  // three quarters
        {"M0 0A5 5 0 1 0 10 0", 2},     // a half either way
        {"M0 0A10 10 0 0 0 1 0", 1},    // a sliver
    };
    for (const auto& c : cases) {
        const auto segments = SVGPath::parse(c.data);
        // The extra one is the opening move, which the loop below skips.
        ASSERT_EQ(segments.size(), c.cubics + 1) << c.data;
        for (size_t i = 1; i < segments.size(); ++i) {
            EXPECT_EQ(segments[i].kind, SVGSegment::Kind::cubic) << c.data;
        }
    }
}

TEST(SVGPathTest, RotatedArcEndsExactlyAtItsEndPoint) {
    const auto segments = SVGPath::parse("M1 2A10 5 45 1 0 13.5 7.25l1 1");
    // Needs the move, at least one cubic and the closing line, so that counting two from the back
    // lands on the arc's last piece.
    ASSERT_GE(segments.size(), 3u);
    const SVGSegment& arcEnd = segments[segments.size() - 2];
    EXPECT_EQ(arcEnd.kind, SVGSegment::Kind::cubic);
    // Compared exactly on purpose: the last cubic must end on the numbers in the data and not on a
    // point computed by trigonometry, or the error would carry into the relative commands after
    // it.
    EXPECT_EQ(arcEnd.to.x, 13.5);
    EXPECT_EQ(arcEnd.to.y, 7.25);
    // The relative line counts from the arc's end point.
    EXPECT_EQ(describe({segments.back()}), "L14.5,8.25");
    for (const auto& s : segments) {
        EXPECT_TRUE(std::isfinite(s.control1.x) && std::isfinite(s.control2.y));
    }
}

// The square of 1e300 or of 1e200 is beyond the double range, which ends near 1.8e308. Such an arc
// becomes a straight line to its end point, so no infinite or undefined coordinates come out.
TEST(SVGPathTest, RadiiBeyondTheDoubleRangeDrawTheChord) {
    EXPECT_EQ(describe(SVGPath::parse("M0 0A1e300 1e300 0 0 1 10 0")), "M0,0 L10,0");
    EXPECT_EQ(describe(SVGPath::parse("M0 0A1e200 5 0 0 1 10 0")), "M0,0 L10,0");
}
