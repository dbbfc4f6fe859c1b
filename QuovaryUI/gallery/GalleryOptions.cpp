// SPDX-License-Identifier: MIT
#include "GalleryOptions.h"

#include <QDir>
#include <QFileInfo>

#include "quovaryui/theme/QVPalette.h"

namespace quovary::gallery {
namespace {

// Turns the command line of kit_gallery into either a set of options or an exit status with text
// to print. parseGalleryOptions walks the arguments from left to right and returns at the first
// mistake or request for help, so later arguments are then not looked at. Nothing is printed here:
// the caller gets the text in a GalleryExit. The usage text takes its preset names from QVPalette,
// the same source the parser checks against, but its section names and width range are written out
// and must be kept in step with the parser.
QString usage() {
    return QStringLiteral(
               "usage: kit_gallery [--preset NAME] [--section S] [--screenshot FILE.png] "
               "[--width N]\n"
               "Shows every component of the interface kit under one palette preset.\n"
               "  --preset NAME        one of: %1 (default base)\n"
               "  --screenshot FILE    render offscreen to a PNG file and exit\n"
               "  --width N            width in points, 400 to 4000 (default 1180)\n"
               "  --section footer     the footer's forms and controls instead of the kit\n"
               "  --section dashboard  charts, stat cards, delta pills and uptime strips\n"
               "  --section shell      the application shell and its pages\n"
               "  --section showcase   statement rows, device frames, hero, showcase, cover\n")
        .arg(QVPalette::presetNames().join(QStringLiteral(", ")));
}

GalleryExit mistake(const QString& message) {
    return {2, QStringLiteral("kit_gallery: ") + message + QLatin1Char('\n') + usage()};
}

}  // namespace

std::variant<GalleryOptions, GalleryExit> parseGalleryOptions(const QStringList& arguments) {
    GalleryOptions options;
    // Separate flags are needed because the value cannot show a repeat: after "--preset base" the
    // option still equals its default.
    bool presetSeen = false;
    bool screenshotSeen = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Help counts only where an option is expected. In "--preset --help" the second word is
        // taken as the preset's value and refused as unknown.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            return GalleryExit{0, usage()};
        }
        const bool takesValue =
            argument == QLatin1String("--preset") || argument == QLatin1String("--screenshot") ||
            argument == QLatin1String("--width") || argument == QLatin1String("--section");
        if (!takesValue) {
            return mistake(QStringLiteral("unknown option \"%1\"").arg(argument));
        }
        if (i + 1 >= arguments.size()) {
            return mistake(QStringLiteral("%1 needs a value").arg(argument));
        }
        // Moves past the value, so the loop's own step lands on the next option. For "--width 800"
        // i goes from 0 to 1 here and to 2 at the top of the loop.
        const QString value = arguments[++i];
        if (argument == QLatin1String("--preset")) {
            if (presetSeen) {
                return mistake(QStringLiteral("--preset given twice"));
            }
            presetSeen = true;
            if (!QVPalette::presetNames().contains(value)) {
                return mistake(QStringLiteral("unknown preset \"%1\"").arg(value));
            }
            options.preset = value;
        } else if (argument == QLatin1String("--screenshot")) {
            if (screenshotSeen) {
                return mistake(QStringLiteral("--screenshot given twice"));
            }
            screenshotSeen = true;
            // An empty name would otherwise mean the same as no screenshot at all, and the window
            // would open instead.
            if (value.isEmpty()) {
                return mistake(QStringLiteral("--screenshot needs a file name"));
            }
            const QFileInfo file(value);
            // A trailing slash names a folder, not a file. A bare "a.png" resolves to the current
            // folder, while "out/a.png" requires "out" to exist already.
            if (value.endsWith(QLatin1Char('/')) || !file.absoluteDir().exists()) {
                return mistake(
                    QStringLiteral("--screenshot must name a file in a folder that exists, not \"%1\"").arg(value));
            }
            options.screenshot = value;
        } else if (argument == QLatin1String("--section")) {
            const QStringList sections = {QStringLiteral("footer"), QStringLiteral("dashboard"),
                                          QStringLiteral("shell"), QStringLiteral("showcase")};
            if (!sections.contains(value)) {
                return mistake(QStringLiteral("unknown section \"%1\"").arg(value));
            }
            // There is no check for repeats here or for the width, so the last value given wins.
            options.section = value;
        } else {
            bool ok = false;
            const int width = value.toInt(&ok);
            // toInt sets ok to false for text such as "12.5" or "wide". Both limits are accepted:
            // 400 and 4000 pass, 399 and 4001 do not.
            if (!ok || width < 400 || width > 4000) {
                return mistake(QStringLiteral("--width must be a whole number from 400 to 4000, not \"%1\"").arg(value));
            }
            options.width = width;
        }
    }
    return options;
}

}  // namespace quovary::gallery
