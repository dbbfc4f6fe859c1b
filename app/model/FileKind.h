// SPDX-License-Identifier: MIT
// The nine kinds of files the types view groups extensions into.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zizarer {

enum class FileKind { archives, diskImages, installers, media, documents, code, data, binaries, other };

extern const std::array<FileKind, 9> allFileKinds;

// A colour of the application theme, by name, or a fixed sRGB colour. The
// interface resolves the named tints against the current theme (mint and
// secondaryText depend on the appearance).
struct ThemeColor {
    enum class Tint { cyan, electricBlue, mint, coral, yellow, secondaryText, fixed };
    Tint tint = Tint::fixed;
    // The sRGB components of a fixed colour (the palette's value for a tint
    // that has a fixed one; unused for mint and secondaryText).
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

// The display name ("Archives", "Disk images", …), which is also the raw
// value. Pure; any thread.
std::string_view rawValue(FileKind kind);
// The kind whose display name equals `raw` exactly, or none.
std::optional<FileKind> fileKindFromRaw(std::string_view raw);
// The kind of an extension given without its dot, compared exactly and
// case-sensitively (callers pass lower case); anything unknown, the empty
// text included, is `other`. Pure; any thread.
FileKind fileKind(std::string_view ext);
// The colour a kind is drawn with.
ThemeColor color(FileKind kind);

}  // namespace zizarer
