// SPDX-License-Identifier: MIT
// The kit's parser of SVG path data, as plain C++ (no Qt).
#pragma once

#include <string_view>
#include <vector>

namespace quovary {

struct SVGPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const SVGPoint&, const SVGPoint&) = default;
};

// One drawing step in absolute coordinates. `control1` is used by quadratic
// and cubic curves, `control2` by cubic curves only; `to` is unused by close.
struct SVGSegment {
    enum class Kind { move, line, quadratic, cubic, close };
    Kind kind = Kind::move;
    SVGPoint control1;
    SVGPoint control2;
    SVGPoint to;
};

// Reads the whole SVG path grammar: the twenty command letters, implicit
// repetition of the current command, relative coordinates, the reflected
// control points of S and T, and elliptical arcs turned into one to four
// cubic curves. Lenient in the ways minified path data needs: commas and runs
// of separators, '.5', '2.5-.3', '0.5.5', and arc flags written as bare digits
// that run into the next number ('0 01-.5').
//
// Never throws and never fails as a whole: it stops at the first byte that
// cannot continue the data (an unknown byte where no command is current, a
// missing or malformed number or arc flag, numbers right after Z) and returns
// the segments of every complete step before it. An empty string yields no
// segments. Pure and reentrant: any thread may call it.
class SVGPath {
public:
    static std::vector<SVGSegment> parse(std::string_view data);
};

}  // namespace quovary
