// SPDX-License-Identifier: MIT
// The interface kit's resources the application needs before it draws: the
// fonts compiled into the program.
#pragma once

#include <QString>
#include <QStringList>

namespace zizarer {

class StorageUIResources {
public:
    // Whether every kit font file is present, holds a font and registered.
    // Evaluated once per process on the first call (registering the fonts at
    // most once, whether through this check or through the theme); later
    // calls return the same answer. Needs the QGuiApplication; interface
    // thread.
    static bool loaded();

    // One check of the kit bundle at `bundle`: every name of `files` must
    // exist as "<bundle>/Fonts/<name>.ttf" and hold at least one font; all
    // are checked before any is registered; then the kit's fonts are
    // registered once per process. `missing` names a file treated as absent.
    // Returns true when all held and registration completed.
    static bool registerFonts(const QString& bundle, const QStringList& files, const QString& missing = {});

    // The environment variable a test sets to a font name to make the check
    // treat that file as missing.
    static constexpr const char* kMissingFontVariable = "ZIZARER_TEST_MISSING_FONT";
};

}  // namespace zizarer
