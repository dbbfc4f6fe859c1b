// SPDX-License-Identifier: MIT
// The showcase section of kit_gallery.
#pragma once

#include <QString>

class QWidget;

namespace quovary::gallery {

// Statement rows wide and compact, device frames, captions, hero, showcase
// and cover, with and without images (owned by the caller). GUI thread.
QWidget* buildShowcaseGalleryPage(const QString& presetName);

}  // namespace quovary::gallery
