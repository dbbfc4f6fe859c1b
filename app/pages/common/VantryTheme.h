// SPDX-License-Identifier: MIT
// The application's palette for the interface kit, the family's fixed
// colours, and the appearance setting.
#pragma once

#include <QColor>
#include <optional>
#include <string>
#include <string_view>

#include "pages/common/AppColors.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {

// The family's five fixed sRGB colours.
struct VantryPalette {
    static QColor mint();   // (0.42, 0.79, 0.62)
    static QColor coral();  // (0.90, 0.46, 0.40)
    static QColor blue();   // (0.33, 0.58, 0.83)
    static QColor cyan();   // (0.27, 0.70, 0.75)
    static QColor amber();  // (0.87, 0.67, 0.28)
};

class VantryTheme {
public:
    // The application's palette: the kit's ink preset with the mint brand,
    // the adaptive colours resolved for `appearance`, and the display type
    // settings of the application. isDark stays true in both appearances.
    // Pure apart from the presets built once; any thread.
    static quovary::QVPalette palette(Appearance appearance);
    // The palette for the current appearance.
    static quovary::QVPalette palette() { return palette(AppColors::current()); }
};

// The owner's appearance choice, the "appearanceMode" setting.
class StorageAppearance {
public:
    static constexpr const char* kSettingKey = "appearanceMode";
    static constexpr const char* kDefaultMode = "dark";

    // The colour scheme the desktop prefers, when it says.
    using SystemScheme = std::optional<Appearance>;

    // Mode = `override` when present, else `stored`, else "dark". "system"
    // takes `system` (dark when the desktop does not say), "light" gives
    // light, any other text (exact comparison) dark. Pure.
    static Appearance resolve(const std::optional<std::string>& stored, const std::optional<std::string>& override,
                              SystemScheme system);

    // The desktop's preference: the portal's "org.freedesktop.appearance"
    // "color-scheme" over the session bus (1 dark, 2 light), else the
    // lightness of the application's default palette window colour. Needs
    // the QGuiApplication; interface thread.
    static SystemScheme systemScheme();
};

}  // namespace zizarer
