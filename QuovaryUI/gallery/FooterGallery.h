// SPDX-License-Identifier: MIT
// The footer section of kit_gallery: its forms' controls in their states.
#pragma once

#include <QString>

class QWidget;

namespace quovary::gallery {

// Builds the footer page (owned by the caller). GUI thread.
QWidget* buildFooterGalleryPage(const QString& presetName);

}  // namespace quovary::gallery
