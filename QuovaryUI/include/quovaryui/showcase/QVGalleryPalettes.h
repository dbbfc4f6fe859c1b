// SPDX-License-Identifier: MIT
// The palettes the gallery sections give their content.
#pragma once

#include "quovaryui/theme/QVPalette.h"

namespace quovary {

// The showcase stage: a copy of `palette` (field by field) with background
// = its toneInk, foreground sRGB (0.957, 0.922, 0.878), mutedForeground
// (0.706, 0.647, 0.588), border white at 0.12, hairline white at 0.08, brand
// (0.914, 0.541, 0.373), accentInk (0.561, 0.498, 0.439), isDark on. Pure.
QVPalette qvShowcase(const QVPalette& palette);

// White type over a photograph: a copy of `palette` with foreground white,
// mutedForeground white at 0.86, brand (1.0, 0.851, 0.761), accentInk white
// at 0.72, isDark on; the background stays. Pure.
QVPalette qvOverPhoto(const QVPalette& palette);

}  // namespace quovary

class QWidget;

namespace quovary {

// Themes `root` with `derive` of the palette around it (its parent's), so a
// section that changes the stage for its content follows the page's theme:
// call it when the section is built and again on every theme event it gets
// (qvIsThemeEvent). Setting an equal palette again does nothing. GUI thread.
void qvThemeDerived(QWidget* root, QVPalette (*derive)(const QVPalette&));

}  // namespace quovary
