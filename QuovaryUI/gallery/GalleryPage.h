// SPDX-License-Identifier: MIT
// The content of kit_gallery: every component in every state.
#pragma once

#include <QString>

class QWidget;

namespace quovary::gallery {

// Builds the gallery's page (owned by the caller). `presetName` is shown in
// the header; the motion demo starts scrolled by `motionScroll` points, so
// that a still picture shows the zoom at work. GUI thread.
QWidget* buildGalleryPage(const QString& presetName, int motionScroll = 0);

}  // namespace quovary::gallery
