// SPDX-License-Identifier: MIT
// The application's adaptive colours and the appearance they resolve for.
#pragma once

#include <QColor>

namespace zizarer {

// The two appearances a window can be drawn in.
enum class Appearance { dark, light };

// A colour with a value for each appearance.
struct AdaptiveColor {
    QColor dark;
    QColor light;
    QColor resolve(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
};

// The four colours every page shares. The interface has one appearance at a
// time (the theme sets it when it themes a window); the plain getters resolve
// for it, so a widget that reads them while painting follows a change of
// appearance on its next paint. Interface thread only.
class AppColors {
public:
    // Backdrop of pages; black in dark, white level 0.98 in light.
    static const AdaptiveColor& canvasColor();
    // Primary text; white in dark, white level 0.08 in light.
    static const AdaptiveColor& inkColor();
    // Secondary text; (0.78, 0.90, 0.86) in dark, white level 0.34 in light.
    static const AdaptiveColor& secondaryColor();
    // Brand accent; (0.42, 0.79, 0.62) in dark, (0.08, 0.40, 0.27) in light.
    static const AdaptiveColor& mintColor();

    static QColor canvas() { return canvasColor().resolve(current()); }
    static QColor ink() { return inkColor().resolve(current()); }
    static QColor secondary() { return secondaryColor().resolve(current()); }
    static QColor mint() { return mintColor().resolve(current()); }

    // The appearance the interface draws in now (dark until a theme says
    // otherwise).
    static Appearance current();
    static void setCurrent(Appearance appearance);
};

}  // namespace zizarer
