// SPDX-License-Identifier: MIT
// The shell section of kit_gallery.
#pragma once

#include <QString>

class QWidget;

namespace quovary::gallery {

// The application shell with its sidebar, a page in its detail, page headers
// at several widths (owned by the caller). GUI thread.
QWidget* buildShellGalleryPage(const QString& presetName);

}  // namespace quovary::gallery
