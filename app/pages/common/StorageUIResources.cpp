// SPDX-License-Identifier: MIT
#include "pages/common/StorageUIResources.h"

#include <QFile>
#include <QRawFont>

#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

// Vets the kit's font files in two passes, first that each path exists and then that its bytes
// parse as a font, and registers only after both succeed. loaded() runs this for the real bundle
// and remembers the answer, failure included.
bool holdsFont(const QString& path) {
    const QByteArray bytes = quovary::QVFonts::fileBytes(path);
    return !bytes.isEmpty() && QRawFont(bytes, 12).isValid();
}

}  // namespace

bool StorageUIResources::registerFonts(const QString& bundle, const QStringList& files, const QString& missing) {
    QStringList paths;
    for (const QString& name : files) {
        const QString path = quovary::QVFonts::fontPath(name, bundle);
        if (name == missing || !QFile::exists(path)) {
            return false;
        }
        paths << path;
    }
    for (const QString& path : paths) {
        if (!holdsFont(path)) {
            return false;
        }
    }
    return quovary::QVFonts::registerFonts().isComplete();
}

bool StorageUIResources::loaded() {
    // The variable is read only during this one initialisation, so setting it later has no effect.
    static const bool value = registerFonts(quovary::QVFonts::bundlePath(), quovary::QVFonts::files(),
                                            qEnvironmentVariable(kMissingFontVariable));
    return value;
}

}  // namespace zizarer
