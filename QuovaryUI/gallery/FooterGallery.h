// SPDX-License-Identifier: MIT
// The footer section of kit_gallery: its forms' controls in their states.
#pragma once

#include <QString>
#include <initializer_list>

class QWidget;

namespace quovary::gallery {

// Builds the footer page (owned by the caller). GUI thread.
QWidget* buildFooterGalleryPage(const QString& presetName);

// A column of `widgets` `spacing` apart, pushed to the top.
QWidget* galleryColumn(std::initializer_list<QWidget*> widgets, int spacing = 12);
// `body` under an eyebrow `title`.
QWidget* galleryTitled(const QString& title, QWidget* body);
// `widgets` side by side, `spacing` apart, each aligned to the top.
QWidget* galleryRow(std::initializer_list<QWidget*> widgets, int spacing = 28);

}  // namespace quovary::gallery
