// SPDX-License-Identifier: MIT
// The kit's type roles.
#pragma once

namespace quovary {

// A type role: display, text and mono carry a size in points; eyebrow has a
// fixed size. A plain description; the kit declares no operation on it.
struct QVType {
    enum class Role { display, text, mono, eyebrow };
    Role role = Role::text;
    double size = 0;  // unused for eyebrow

    static QVType display(double size) { return {Role::display, size}; }
    static QVType text(double size) { return {Role::text, size}; }
    static QVType mono(double size) { return {Role::mono, size}; }
    static QVType eyebrow() { return {Role::eyebrow, 0}; }
};

}  // namespace quovary
