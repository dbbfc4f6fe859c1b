// SPDX-License-Identifier: MIT
// The theme every window and sheet of the application applies.
#pragma once

#include <optional>
#include <string>

#include <QColor>

class QWidget;

namespace zizarer {

class StorageTheme {
public:
    // Themes `root`: makes sure the kit's fonts are registered, resolves the
    // appearance ("appearanceMode" of the defaults store, or `override`),
    // makes it the current appearance and puts the application's palette on
    // `root` (tint mint, text ink, background canvas, the kit's sans font at
    // 16 points). Calling it again restyles the window, for instance after
    // the appearance setting changed. Interface thread.
    static void apply(QWidget* root, const std::optional<std::string>& override = std::nullopt);

    // The surface of menus, popups and buttons: the canvas mixed a little
    // towards the ink (11 % in dark, 5 % in light), so it stands out from the
    // window behind it. For the current appearance; interface thread.
    static QColor raisedSurface();
    // A colour `amount` (0 to 1) of the way from `from` to `to`.
    static QColor mixed(const QColor& from, const QColor& to, double amount);

    // The appearance override given on the command line ("--appearance"),
    // used by every later apply(); none by default.
    static void setProcessOverride(std::optional<std::string> override);
    static const std::optional<std::string>& processOverride();
};

}  // namespace zizarer
