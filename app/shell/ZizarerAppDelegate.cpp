// SPDX-License-Identifier: MIT
#include "shell/ZizarerAppDelegate.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>

namespace zizarer {

std::optional<QIcon> ZizarerAppDelegate::loadBrandIcon(const QString& path) {
    QImageReader reader(path);
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(std::move(image)));
    return icon;
}

const std::optional<QIcon>& ZizarerAppDelegate::brandIcon() {
    // Kept for the whole process and never destroyed: a pixmap must not
    // outlive the QGuiApplication during static destruction.
    static const auto* icon = new std::optional<QIcon>(loadBrandIcon(QString::fromLatin1(kBrandResource)));
    return *icon;
}

void ZizarerAppDelegate::applyIcon() { applyIcon(brandIcon(), NamedImages::shared()); }

void ZizarerAppDelegate::didFinishLaunching(QGuiApplication& application) {
    applyIcon();
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &application,
                     [](Qt::ApplicationState state) {
                         if (state == Qt::ApplicationActive) {
                             applyIcon();
                         }
                     });
}

void ZizarerAppDelegate::applyIcon(const std::optional<QIcon>& brand, NamedImages& images) {
    if (!brand) {
        return;
    }
    const QString name = QString::fromLatin1(NamedImages::kApplicationIcon);
    if (auto current = images.image(name); current && current->cacheKey() != brand->cacheKey()) {
        images.removeName(name);
    }
    images.setImage(name, *brand);
    QGuiApplication::setWindowIcon(*brand);
}

}  // namespace zizarer
