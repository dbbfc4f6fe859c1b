// SPDX-License-Identifier: MIT
// The content of kit_gallery: every component in every state.
#pragma once

#include <QString>

class QWidget;

namespace quovary::gallery {

// Builds the gallery's page (owned by the caller). `presetName` is shown in
// the header. GUI thread.
QWidget* buildGalleryPage(const QString& presetName);

}  // namespace quovary::gallery
