// SPDX-License-Identifier: MIT
#include "pages/common/VantryTheme.h"

#include "pages/common/SessionBus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

namespace zizarer {

using quovary::qvColor;
using quovary::qvOpacity;

// Defines the fixed colours, builds the kit palette for an appearance, and decides which
// appearance applies. resolve() works only on the values it is given, while systemScheme() does
// the asking, first over the session bus and then from the application's palette.
QColor VantryPalette::mint() { return qvColor(0.42, 0.79, 0.62); }
QColor VantryPalette::coral() { return qvColor(0.90, 0.46, 0.40); }
QColor VantryPalette::blue() { return qvColor(0.33, 0.58, 0.83); }
QColor VantryPalette::cyan() { return qvColor(0.27, 0.70, 0.75); }
QColor VantryPalette::amber() { return qvColor(0.87, 0.67, 0.28); }

quovary::QVPalette VantryTheme::palette(Appearance appearance) {
    // The same mint in 8-bit steps: 107, 201 and 158 of 255 round to 0.42, 0.79 and 0.62.
    const QColor brand = qvColor(107 / 255.0, 201 / 255.0, 158 / 255.0);
    // Fields not assigned below keep the values of this preset.
    quovary::QVPalette p = quovary::QVPalette::ink().withBrand(brand, QColor(Qt::black));
    const QColor canvas = AppColors::canvasColor().resolve(appearance);
    const QColor ink = AppColors::inkColor().resolve(appearance);
    p.background = canvas;
    p.surface = canvas;
    p.card = canvas;
    p.primaryForeground = canvas;
    p.brandForeground = canvas;
    p.foreground = ink;
    p.primary = ink;
    p.mutedForeground = AppColors::secondaryColor().resolve(appearance);
    p.brand = AppColors::mintColor().resolve(appearance);
    // These three tints use the fixed mint, so unlike `brand` they are the same in both
    // appearances.
    p.accent = qvOpacity(VantryPalette::mint(), 0.11);
    p.border = qvOpacity(VantryPalette::mint(), 0.28);
    p.hairline = qvOpacity(VantryPalette::mint(), 0.22);
    p.destructive = VantryPalette::coral();
    p.success = VantryPalette::mint();
    p.warning = VantryPalette::amber();
    p.displayWeight = 650;
    p.displayTracking = -0.02;
    return p;
}

Appearance StorageAppearance::resolve(const std::optional<std::string>& stored,
                                      const std::optional<std::string>& override, SystemScheme system) {
    // With override "system" and stored "light", the desktop decides. A stored "Light" gives dark,
    // since case counts.
    const std::string mode = override ? *override : stored.value_or(kDefaultMode);
    if (mode == "system") {
        return system.value_or(Appearance::dark);
    }
    return mode == "light" ? Appearance::light : Appearance::dark;
}

StorageAppearance::SystemScheme StorageAppearance::systemScheme() {
    QDBusConnection bus = SessionBus::connection();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
        call << QStringLiteral("org.freedesktop.appearance") << QStringLiteral("color-scheme");
        // Blocks the calling thread for up to 500 ms. An error or a timeout is not a ReplyMessage,
        // so the palette below decides instead.
        QDBusMessage reply = bus.call(call, QDBus::Block, 500);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // The value arrives as a variant, sometimes wrapped twice.
            QVariant value = reply.arguments().first();
            while (value.canConvert<QDBusVariant>()) {
                value = value.value<QDBusVariant>().variant();
            }
            bool ok = false;
            // Any number other than 1 or 2, or a value that is not a number, falls through to the
            // palette.
            uint scheme = value.toUInt(&ok);
            if (ok && scheme == 1) {
                return Appearance::dark;
            }
            if (ok && scheme == 2) {
                return Appearance::light;
            }
        }
    }
    if (!qGuiApp) {
        return std::nullopt;
    }
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // A grey window of 100 out of 255 has a lightness of about 0.39 and counts as dark; exactly
    // 0.5 counts as light.
    return window.lightnessF() < 0.5 ? Appearance::dark : Appearance::light;
}

}  // namespace zizarer
