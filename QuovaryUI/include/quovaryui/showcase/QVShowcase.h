// SPDX-License-Identifier: MIT
// A product on a dark, warm stage.
#pragma once

#include "quovaryui/showcase/QVHero.h"

namespace quovary {

// A showcase: its content drawn with the page palette's showcase derivation
// (qvShowcase; dark, on toneInk) that follows the page's theme. 96 points
// down, the centred header; 64 below it the plate, `plateHeight` high and
// full width, a radial glow from sRGB (0.227, 0.165, 0.122) at (0.5, 0.4) to
// (0.09, 0.067, 0.051) at 0.85 × plateHeight, holding the device (black
// shadow at 0.6, with the kit's scroll zoom) 0.1 × H above the plate's top,
// clipped by the plate; then, when a caption or a note is given, the caption
// (with its lead) and the note 6 apart, 18 below the plate, 24 in from the
// sides; 72 points at the bottom. A lead without a caption shows nothing.
// GUI thread.
class QVShowcase : public QWidget {
    Q_OBJECT

public:
    QVShowcase(QVGalleryTitle title, QVGalleryScreen screen, std::optional<QString> captionLead,
               std::optional<QString> caption, std::optional<QString> note, double plateHeight,
               QWidget* parent = nullptr);

    QVDevice* device() const { return m_device; }
    QWidget* plate() const { return m_plate; }
    QWidget* captionBlock() const { return m_captions; }  // null without caption and note

    // The glow's end radius: 0.85 × plateHeight.
    static double glowRadius(double plateHeight) { return 0.85 * plateHeight; }

protected:
    bool event(QEvent* event) override;

private:
    QVDevice* m_device = nullptr;
    QWidget* m_plate = nullptr;
    QWidget* m_captions = nullptr;
};

}  // namespace quovary
