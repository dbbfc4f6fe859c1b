// SPDX-License-Identifier: MIT
#include "pages/common/AppColors.h"

#include "quovaryui/theme/QVPalette.h"

namespace zizarer {
namespace {

// Keeps the interface's one appearance in a variable that setCurrent replaces and current reads,
// apart from the colour pairs, which stay constant. Changing it requests no repaint and takes no
// lock, so it belongs on the interface thread.
Appearance g_current = Appearance::dark;

QColor grey(double white) { return quovary::qvColor(white, white, white); }

}  // namespace

// The pair is built on the first call, and the returned reference stays valid afterwards.
const AdaptiveColor& AppColors::canvasColor() {
    static const AdaptiveColor color{QColor(Qt::black), grey(0.98)};
    return color;
}

const AdaptiveColor& AppColors::inkColor() {
    static const AdaptiveColor color{QColor(Qt::white), grey(0.08)};
    return color;
}

const AdaptiveColor& AppColors::secondaryColor() {
    static const AdaptiveColor color{quovary::qvColor(0.78, 0.90, 0.86), grey(0.34)};
    return color;
}

const AdaptiveColor& AppColors::mintColor() {
    static const AdaptiveColor color{quovary::qvColor(0.42, 0.79, 0.62), quovary::qvColor(0.08, 0.40, 0.27)};
    return color;
}

Appearance AppColors::current() { return g_current; }

void AppColors::setCurrent(Appearance appearance) { g_current = appearance; }

}  // namespace zizarer
