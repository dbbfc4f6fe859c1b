// SPDX-License-Identifier: MIT
#include "quovaryui/text/QVFonts.h"

#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QResource>
#include <cmath>
#include <mutex>

namespace quovary {

// Registers the bundled font files with Qt's font database and builds QFont objects from a family
// name and style. registerFonts runs registerFrom once per process; that walks files(), lets
// cutPaths find each font's main file and extra cuts, hands their bytes to the database and
// records per font what loaded. isComplete reads such a record: it must hold at least one font,
// and each must be found, have no failed cuts and have at least one loaded cut. font() does not
// trigger registration itself.
bool QVFontRegistration::isComplete() const {
    if (files.isEmpty()) {
        return false;
    }
    for (const auto& file : files) {
        if (!file.found || file.failedCuts > 0 || file.cutCount == 0) {
            return false;
        }
    }
    return true;
}

const QStringList& QVFonts::files() {
    static const QStringList names = {
        QStringLiteral("Figtree"),
        QStringLiteral("Figtree-Italic"),
        QStringLiteral("Newsreader"),
        QStringLiteral("Newsreader-Italic"),
        QStringLiteral("Geist"),
        QStringLiteral("GeistMono"),
        QStringLiteral("InstrumentSerif-Regular"),
        QStringLiteral("InstrumentSerif-Italic"),
        QStringLiteral("Fraunces"),
        QStringLiteral("Fraunces-Italic"),
    };
    return names;
}

QString QVFonts::bundlePath() {
    return QStringLiteral(":/QuovaryUI_QuovaryUI.bundle");
}

QString QVFonts::fontPath(const QString& name, const QString& bundle) {
    return bundle + QStringLiteral("/Fonts/") + name + QStringLiteral(".ttf");
}

QStringList QVFonts::cutPaths(const QString& name, const QString& bundle) {
    const QString main = fontPath(name, bundle);
    // Without the main file the cuts are not looked for, and the empty list is what makes
    // registerFrom mark the font as not found.
    if (!QFile::exists(main)) {
        return {};
    }
    QStringList paths = {main};
    const QDir cuts(bundle + QStringLiteral("/Fonts/Cuts/") + name);
    // Sorting by name keeps the registration order the same between runs. A missing cuts folder
    // gives no entries, leaving just the main file.
    const auto entries = cuts.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name);
    for (const QString& entry : entries) {
        paths.append(cuts.filePath(entry));
    }
    return paths;
}

QByteArray QVFonts::fileBytes(const QString& path) {
    const QResource resource(path);
    // Uncompressed resource data already lies in memory, so the array can point at it without
    // owning or copying it. Compressed resources and files on disk go through QFile below and do
    // get a buffer of their own.
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression &&
        resource.data() != nullptr) {
        return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                       static_cast<qsizetype>(resource.size()));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll();
}

QVFontRegistration QVFonts::registerFrom(const QString& bundle) {
    QVFontRegistration result;
    for (const QString& name : files()) {
        QVFontFileRegistration file;
        file.name = name;
        file.path = fontPath(name, bundle);
        const QStringList paths = cutPaths(name, bundle);
        file.found = !paths.isEmpty();
        for (const QString& path : paths) {
            // From the bytes in place: the database keeps them and opens its
            // faces from them, so a bundled file is never copied or read again.
            const int id = QFontDatabase::addApplicationFontFromData(fileBytes(path));
            if (id < 0) {
                ++file.failedCuts;
                continue;
            }
            ++file.cutCount;
            // Several cuts can report the same family, so each name is kept once, in the order
            // first seen.
            for (const QString& family : QFontDatabase::applicationFontFamilies(id)) {
                if (!file.families.contains(family)) {
                    file.families.append(family);
                }
            }
        }
        result.files.append(file);
    }
    return result;
}

const QVFontRegistration& QVFonts::registerFonts() {
    static QVFontRegistration result;
    static std::once_flag once;
    std::call_once(once, [] { result = registerFrom(bundlePath()); });
    return result;
}

QFont QVFonts::font(const QString& family, double pixelSize, std::optional<QVFontWeight> weight,
                    bool italic, QFont::StyleHint hint) {
    QFont font;
    font.setFamilies({family});
    font.setStyleHint(hint, QFont::PreferQuality);
    // Qt needs a whole pixel size above zero: 15.5 becomes 16, while 0.3 or a negative size
    // becomes 1.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
    font.setWeight(qtWeight(weight.value_or(QVFontWeight::regular)));
    font.setItalic(italic);
    font.setCapitalization(QFont::MixedCase);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    font.setKerning(true);
    return font;
}

}  // namespace quovary
