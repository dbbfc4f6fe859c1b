// SPDX-License-Identifier: MIT
// The platform font weights the kit uses, and the CSS weight mapping.
#pragma once

#include <QFont>

namespace quovary {

enum class QVFontWeight { light, regular, medium, semibold, bold, heavy };

// The weight for a CSS weight number (100-900 scale): below 350 light, below
// 450 regular, below 550 medium, below 650 semibold, below 750 bold, anything
// else heavy (750 included; so is a NaN, which fails every test). Pure.
QVFontWeight qvFontWeight(double css);

// The Qt weight of a kit weight: 300, 400, 500, 600, 700 and 800.
QFont::Weight qtWeight(QVFontWeight weight);

}  // namespace quovary
