// SPDX-License-Identifier: MIT
#include "SectionParts.h"

#include <QVBoxLayout>

#include "quovaryui/components/QVSectionHeader.h"
#include "quovaryui/text/QVEyebrow.h"

namespace quovary::gallery {

// Wraps a section's body or its opening text in the kit's heading widgets. Both functions return a
// widget without a parent, which the caller has to place in a layout or delete.
QWidget* titled(const QString& title, QWidget* body) {
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(14);
    layout->addWidget(new QVEyebrow(title));
    layout->addWidget(body);
    return box;
}

QWidget* sectionIntro(const QString& presetName, const QString& title, const QString& accent,
                      const QString& lede) {
    // arg() puts the preset's name in place of %1, so the lede should contain that marker.
    return new QVSectionHeader(QStringLiteral("QuovaryUI · ") + presetName, title, accent,
                               lede.arg(presetName), QVHorizontalAlignment::leading, 44);
}

}  // namespace quovary::gallery
