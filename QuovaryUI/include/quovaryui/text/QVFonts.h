// SPDX-License-Identifier: MIT
// The kit's font files: where they are, their registration, and kit fonts.
#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "quovaryui/text/QVFontWeight.h"

namespace quovary {

// What registering one of the kit's font files did.
struct QVFontFileRegistration {
    QString name;          // the name in QVFonts::files()
    QString path;          // its main file in the bundle
    bool found = false;    // the main file exists
    int cutCount = 0;      // static cuts registered (main file included)
    int failedCuts = 0;    // files present that the font database refused
    QStringList families;  // families the registered cuts provide
};

// The outcome of one registration pass over the ten names.
struct QVFontRegistration {
    QList<QVFontFileRegistration> files;
    // True when every name's main file was found and every cut registered.
    bool isComplete() const;
};

// The kit's typefaces. The resource bundle ":/QuovaryUI_QuovaryUI.bundle" is
// compiled into the kit; its folder "Fonts" holds one TrueType file per name
// of files() (the face that name designates) and, under "Fonts/Cuts/<name>/",
// the static cuts of the other weights of the same style.
class QVFonts {
public:
    // "Figtree", "Figtree-Italic", "Newsreader", "Newsreader-Italic", "Geist",
    // "GeistMono", "InstrumentSerif-Regular", "InstrumentSerif-Italic",
    // "Fraunces", "Fraunces-Italic".
    static const QStringList& files();

    // ":/QuovaryUI_QuovaryUI.bundle", the root of the kit's resources.
    static QString bundlePath();

    // "<bundle>/Fonts/<name>.ttf" (whether or not the file exists).
    static QString fontPath(const QString& name, const QString& bundle = bundlePath());

    // The existing files of `name`: its main file first, then its other cuts
    // in name order. Empty when the main file is missing.
    static QStringList cutPaths(const QString& name, const QString& bundle = bundlePath());

    // The bytes of the font file at `path`. A compiled-in resource stored
    // uncompressed is returned in place, without a copy (its bytes live as
    // long as the process); any other file is read. Empty when the file is
    // missing or unreadable. Any thread.
    static QByteArray fileBytes(const QString& path);

    // Registers every cut of every name with the application's font database,
    // once per process: later calls (from any thread) return the first
    // result without touching the database. A missing file is skipped
    // silently and a refused one ignored; the other files still register, and
    // a missing family later draws in a system font. Needs a QGuiApplication.
    static const QVFontRegistration& registerFonts();

    // One registration pass over the bundle at `bundle`, without the
    // once-per-process guard (for checks and tests). Registering the same
    // file twice adds it twice; prefer registerFonts().
    static QVFontRegistration registerFrom(const QString& bundle);

    // A font of the kit: `family` at `pixelSize` (points of the interface),
    // with `weight` when given (else regular) and italic when asked. Nothing
    // is inherited from a parent widget (no capitalisation, no spacing). When
    // the family is not available, the style hint picks a system font of the
    // same kind.
    static QFont font(const QString& family, double pixelSize, std::optional<QVFontWeight> weight,
                      bool italic, QFont::StyleHint hint = QFont::AnyStyle);

    // The style hint of a face the palette calls serif or not.
    static QFont::StyleHint styleHint(bool serif) {
        return serif ? QFont::Serif : QFont::SansSerif;
    }
};

}  // namespace quovary
