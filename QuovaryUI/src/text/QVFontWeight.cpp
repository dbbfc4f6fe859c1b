// SPDX-License-Identifier: MIT
#include "quovaryui/text/QVFontWeight.h"

namespace quovary {

// Maps numeric weights to six named steps, and those steps to Qt weights. Each upper bound is
// exclusive and lies midway between two hundreds, so 420 gives regular, 560 gives semibold and 750
// already falls through to heavy.
QVFontWeight qvFontWeight(double css) {
    if (css < 350) {
        return QVFontWeight::light;
    }
    if (css < 450) {
        return QVFontWeight::regular;
    }
    if (css < 550) {
        return QVFontWeight::medium;
    }
    if (css < 650) {
        return QVFontWeight::semibold;
    }
    if (css < 750) {
        return QVFontWeight::bold;
    }
    return QVFontWeight::heavy;
}

QFont::Weight qtWeight(QVFontWeight weight) {
    switch (weight) {
        case QVFontWeight::light:
            return QFont::Light;
        case QVFontWeight::regular:
            return QFont::Normal;
        case QVFontWeight::medium:
            return QFont::Medium;
        case QVFontWeight::semibold:
            return QFont::DemiBold;
        case QVFontWeight::bold:
            return QFont::Bold;
        case QVFontWeight::heavy:
            return QFont::ExtraBold;
    }
    // Reached only by a value outside the six enumerators, such as one made by a cast.
    return QFont::Normal;
}

}  // namespace quovary
