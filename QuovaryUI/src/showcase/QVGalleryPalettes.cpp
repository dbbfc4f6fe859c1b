// SPDX-License-Identifier: MIT
#include "quovaryui/showcase/QVGalleryPalettes.h"

namespace quovary {

// Derives special palettes from a given one. qvShowcase() and qvOverPhoto() each copy the palette
// and replace some of its colours, so its fonts and other fields carry through, and
// qvThemeDerived() applies such a function to a widget tree.
QVPalette qvShowcase(const QVPalette& palette) {
    QVPalette stage = palette;
    stage.background = palette.toneInk;
    stage.foreground = qvColor(0.957, 0.922, 0.878);
    stage.mutedForeground = qvColor(0.706, 0.647, 0.588);
    stage.border = qvColor(1, 1, 1, 0.12);
    stage.hairline = qvColor(1, 1, 1, 0.08);
    stage.brand = qvColor(0.914, 0.541, 0.373);
    stage.accentInk = qvColor(0.561, 0.498, 0.439);
    stage.isDark = true;
    return stage;
}

QVPalette qvOverPhoto(const QVPalette& palette) {
    QVPalette photo = palette;
    photo.foreground = qvColor(1, 1, 1);
    photo.mutedForeground = qvColor(1, 1, 1, 0.86);
    photo.brand = qvColor(1.0, 0.851, 0.761);
    photo.accentInk = qvColor(1, 1, 1, 0.72);
    photo.isDark = true;
    return photo;
}

}  // namespace quovary

#include <QWidget>

#include "quovaryui/theme/QVTheme.h"

namespace quovary {

void qvThemeDerived(QWidget* root, QVPalette (*derive)(const QVPalette&)) {
    if (root == nullptr) {
        return;
    }
    // Starts from the parent's palette, not the root's own, so that calling this again does not
    // derive from colours that were already derived.
    qvTheme(root, derive(QVTheme::paletteOf(root->parentWidget())));
}

}  // namespace quovary
