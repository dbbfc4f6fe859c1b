// SPDX-License-Identifier: MIT
// The dashboard section of kit_gallery: charts, stat cards, deltas, uptime.
#pragma once

#include <QString>

class QWidget;

namespace quovary::gallery {

// Builds the dashboard page (owned by the caller). GUI thread.
QWidget* buildDashboardGalleryPage(const QString& presetName);

}  // namespace quovary::gallery
