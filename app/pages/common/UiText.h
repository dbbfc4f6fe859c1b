// SPDX-License-Identifier: MIT
// The two conversions every page makes: model text to Qt text, and the
// application's sans font at a size.
#pragma once

#include <QFont>
#include <QString>
#include <optional>
#include <string_view>

#include "quovaryui/text/QVFonts.h"

namespace zizarer {

// UTF-8 model text as Qt text (invalid bytes become U+FFFD).
inline QString qs(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The palette's sans face (Geist) at `size` points, regular unless `weight`.
inline QFont sans(double size, std::optional<quovary::QVFontWeight> weight = std::nullopt) {
    return quovary::QVFonts::font(QStringLiteral("Geist"), size, weight, false, QFont::SansSerif);
}

}  // namespace zizarer
