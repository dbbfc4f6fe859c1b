// SPDX-License-Identifier: MIT
#include "pages/applications/ApplicationIcons.h"

#include <QHash>
#include <QPainter>
#include <QPixmap>

#include "pages/common/Tints.h"
#include "quovaryui/icons/QVIcons.h"

namespace zizarer {

namespace {

// Turns an application's icon data or icon name into a QIcon and remembers the result in one hash
// for the whole process. icon() looks up its key first, then decodes the bytes or asks the theme,
// and takes the placeholder when both give nothing. The placeholder is stored under the key too,
// so a failed lookup is not repeated.
constexpr int kSide = 80;  // drawn at twice the row's 40 points

QHash<QByteArray, QIcon>& cache() {
    static QHash<QByteArray, QIcon> icons;
    return icons;
}

QIcon decoded(const std::string& data) {
    QPixmap pixmap;
    if (!pixmap.loadFromData(reinterpret_cast<const uchar*>(data.data()), static_cast<uint>(data.size()))) {
        return {};
    }
    // The longer side becomes 80 pixels: a 200 × 100 image ends as 80 × 40.
    return QIcon(pixmap.scaled(kSide, kSide, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

QIcon themed(QString name) {
    for (const char* ending : {".png", ".svg", ".xpm"}) {
        if (name.endsWith(QLatin1String(ending), Qt::CaseInsensitive)) {
            // Each ending in the list is four characters long, which chop(4) relies on. Only one
            // is removed: "a.png.svg" becomes "a.png".
            name.chop(4);
            break;
        }
    }
    // A name with a slash is a path, not a theme name, and gives a null icon.
    return name.isEmpty() || name.contains(QLatin1Char('/')) ? QIcon() : QIcon::fromTheme(name);
}

}  // namespace

QIcon ApplicationIcons::placeholder() {
    static const QIcon icon = [] {
        // The symbol inset by 6 of the row's 40 points, in electric blue.
        QPixmap pixmap(kSide, kSide);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const double inset = kSide * 6.0 / 40.0;
        // The inset is 80 * 6 / 40 = 12 pixels, which leaves a square of 56.
        quovary::QVIcons::paint(&painter, QRectF(inset, inset, kSide - 2 * inset, kSide - 2 * inset),
                                QStringLiteral("app.fill"), Tints::electricBlue());
        painter.end();
        return QIcon(pixmap);
    }();
    return icon;
}

// Copies of a QIcon share their cache key, so a placeholder that went through the hash still
// compares equal.
bool ApplicationIcons::isPlaceholder(const QIcon& icon) { return icon.cacheKey() == placeholder().cacheKey(); }

QIcon ApplicationIcons::icon(const InstalledApplication& app) {
    QByteArray key;
    if (!app.iconData.empty()) {
        // The bytes themselves decide: new data under the same path is a
        // new icon.
        const size_t hash = qHash(QByteArrayView(app.iconData.data(), static_cast<qsizetype>(app.iconData.size())));
        key = "data:" + QByteArray::number(static_cast<qulonglong>(hash)) + ":" +
              QByteArray::number(static_cast<qulonglong>(app.iconData.size()));
    } else {
        key = "name:" + QByteArray::fromStdString(app.iconName);
    }
    auto found = cache().constFind(key);
    if (found != cache().constEnd()) {
        return *found;
    }
    // Bytes that cannot be decoded lead to the placeholder; the icon name is not tried after them.
    QIcon icon = !app.iconData.empty() ? decoded(app.iconData) : themed(QString::fromStdString(app.iconName));
    if (icon.isNull()) {
        icon = placeholder();
    }
    cache().insert(key, icon);
    return icon;
}

}  // namespace zizarer
