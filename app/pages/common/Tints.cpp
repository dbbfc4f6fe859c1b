// SPDX-License-Identifier: MIT
#include "pages/common/Tints.h"

#include <string>

#include "pages/common/AppColors.h"
#include "quovaryui/theme/QVPalette.h"

namespace zizarer {

// Supplies the accent colours and maps names to them, either by a few known location names or by a
// hash into colors().
QColor Tints::electricBlue() { return quovary::qvColor(0.33, 0.58, 0.83); }
QColor Tints::mint() { return AppColors::mint(); }
QColor Tints::secondaryText() { return AppColors::secondary(); }
QColor Tints::coral() { return quovary::qvColor(0.90, 0.46, 0.40); }
QColor Tints::yellow() { return quovary::qvColor(0.87, 0.67, 0.28); }
QColor Tints::cyan() { return quovary::qvColor(0.27, 0.70, 0.75); }

// The order is part of the result: nameIndex() picks by position, so moving an entry recolours
// names.
std::array<QColor, 5> Tints::colors() { return {mint(), electricBlue(), coral(), yellow(), cyan()}; }

QColor Tints::forLocation(std::string_view name) {
    std::string lower(name);
    // Folds ASCII letters only, whatever the locale; other bytes stay as they are.
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    if (lower == "users" || lower == "home") {
        return electricBlue();
    }
    if (lower == "applications") {
        return mint();
    }
    if (lower == "system") {
        return coral();
    }
    if (lower == "library") {
        return yellow();
    }
    return forName(name);
}

uint64_t Tints::nameHash(std::string_view name) {
    uint64_t hash = 0xCBF29CE484222325ULL;
    // The bytes must be unsigned: a negative char would be sign-extended and change the upper bits
    // of the hash. Multiplication wraps modulo 2^64.
    for (unsigned char byte : name) {
        hash ^= byte;
        hash *= 0x100000001B3ULL;
    }
    return hash;
}

}  // namespace zizarer
