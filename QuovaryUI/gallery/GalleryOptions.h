// SPDX-License-Identifier: MIT
// The command line of kit_gallery.
#pragma once

#include <QString>
#include <QStringList>
#include <variant>

namespace quovary::gallery {

struct GalleryOptions {
    QString preset = QStringLiteral("base");  // one of QVPalette::presetNames()
    QString screenshot;                       // PNG to write, then exit; empty: show the window
    int width = 1180;                         // logical width of the window or screenshot
    QString section;                          // empty: the foundation; "footer": the footer
                                              // "dashboard": the dashboard widgets
                                              // "shell", "showcase": the shell, the gallery views
};

// Exit status and the text to print when the command line asks to stop
// (help: status 0 on standard output; a mistake: status 2 on standard error).
struct GalleryExit {
    int status = 0;
    QString text;
};

// Parses the arguments after the program name: "--preset NAME",
// "--screenshot FILE.png", "--width N" (400-4000),
// "--section footer|dashboard|shell|showcase", "--help".
std::variant<GalleryOptions, GalleryExit> parseGalleryOptions(const QStringList& arguments);

}  // namespace quovary::gallery
