// SPDX-License-Identifier: MIT
// Building blocks shared by the shell and showcase sections of kit_gallery.
#pragma once

#include <QString>

class QWidget;

namespace quovary::gallery {

// `body` under an eyebrow `title`, 14 points apart. GUI thread.
QWidget* titled(const QString& title, QWidget* body);

// The section's opening header: "QuovaryUI · <preset>" as eyebrow, the
// title with its accent and the lede, at 44 points. GUI thread.
QWidget* sectionIntro(const QString& presetName, const QString& title, const QString& accent,
                      const QString& lede);

}  // namespace quovary::gallery
