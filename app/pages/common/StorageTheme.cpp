// SPDX-License-Identifier: MIT
#include "pages/common/StorageTheme.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

#include "diskcore/foundation/DefaultsStore.h"
#include "pages/common/StorageUIResources.h"
#include "pages/common/TextTone.h"
#include "pages/common/VantryTheme.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVTheme.h"

namespace zizarer {
namespace {

// Resolves whether the appearance is light or dark, then puts matching colours on one root widget
// and on the application as a whole. apply() drives it: it registers fonts, picks the mode from
// its argument, the process override or the stored setting, makes the result current, and only
// then builds palettes and recolours toned text. The process override sits in this function's
// static, so it outlives each call and is shared by every later apply().
std::optional<std::string>& overrideSlot() {
    static std::optional<std::string> value;
    return value;
}

// Every window the application opens without a theme of its own (message
// boxes, menus, combo box lists, file dialogs, tool tips) takes the
// application's palette and font, so it follows the appearance too. Only a
// change is applied: a new application palette reaches every widget.
void applyToApplication(const QPalette& window, const quovary::QVPalette& palette, Appearance appearance) {
    // The cast fails both when no application object exists and when it is not a QApplication; the
    // application-wide palette and font are then left alone.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return;
    }
    QPalette app = window;
    // Buttons and popups stand a little off the canvas, as raised surfaces.
    const QColor raised = StorageTheme::raisedSurface();
    for (auto role : {QPalette::Button, QPalette::Base}) {
        app.setColor(role, raised);
    }
    app.setColor(QPalette::Window, palette.background);
    // The bevel roles start from the raised surface: Light, Midlight and Mid move 12, 6 and 25 %
    // towards the foreground, Dark goes halfway back to the background. Mid replaces the
    // translucent brand colour that `window` carries.
    app.setColor(QPalette::Light, StorageTheme::mixed(raised, palette.foreground, 0.12));
    app.setColor(QPalette::Midlight, StorageTheme::mixed(raised, palette.foreground, 0.06));
    app.setColor(QPalette::Dark, StorageTheme::mixed(raised, palette.background, 0.5));
    app.setColor(QPalette::Mid, StorageTheme::mixed(raised, palette.foreground, 0.25));
    app.setColor(QPalette::Shadow, appearance == Appearance::dark ? QColor(0, 0, 0) : QColor(0, 0, 0, 60));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        // apply() sets its text roles for all colour groups at once, so without this disabled text
        // would look the same as enabled text.
        app.setColor(QPalette::Disabled, role, palette.mutedForeground);
    }
    if (QApplication::palette() != app) {
        QApplication::setPalette(app);
    }
    const QFont font = quovary::QVFonts::font(palette.sansFont, 13, std::nullopt, false, QFont::SansSerif);
    if (QApplication::font() != font) {
        QApplication::setFont(font);
    }
}

}  // namespace

QColor StorageTheme::mixed(const QColor& from, const QColor& to, double amount) {
    // Each channel is interpolated by itself: 0.2 to 0.8 with `amount` 0.25 gives 0.35. Alpha is
    // not passed on, so the result is opaque even for translucent inputs.
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * amount,
                            from.greenF() + (to.greenF() - from.greenF()) * amount,
                            from.blueF() + (to.blueF() - from.blueF()) * amount);
}

QColor StorageTheme::raisedSurface() {
    return mixed(AppColors::canvas(), AppColors::ink(), AppColors::current() == Appearance::dark ? 0.11 : 0.05);
}

void StorageTheme::setProcessOverride(std::optional<std::string> override) { overrideSlot() = std::move(override); }

const std::optional<std::string>& StorageTheme::processOverride() { return overrideSlot(); }

void StorageTheme::apply(QWidget* root, const std::optional<std::string>& override) {
    if (!root) {
        return;
    }
    StorageUIResources::loaded();
    // Both choices are lvalues of the same type, so this binds a reference and copies nothing. An
    // override that is present but empty still wins over the stored setting, and resolves to dark.
    const std::optional<std::string>& effectiveOverride = override ? override : processOverride();
    std::optional<std::string> stored;
    if (!effectiveOverride) {
        stored = diskcore::DefaultsStore::standard().stringValue(StorageAppearance::kSettingKey);
    }
    // Follows the same precedence and default as StorageAppearance::resolve(), so keep the two in
    // step. The desktop is asked only for "system", because that question can block on the session
    // bus.
    const bool asksSystem = (effectiveOverride ? *effectiveOverride : stored.value_or("dark")) == "system";
    const Appearance appearance = StorageAppearance::resolve(
        stored, effectiveOverride, asksSystem ? StorageAppearance::systemScheme() : std::nullopt);
    // Must come before the palettes and tones below: raisedSurface() and textToneColor() read the
    // current appearance.
    AppColors::setCurrent(appearance);
    const quovary::QVPalette palette = VantryTheme::palette(appearance);
    quovary::qvTheme(root, palette);

    // Standard widgets (scroll bars, text fields, menus) follow the same
    // colours.
    QPalette qt = root->palette();
    qt.setColor(QPalette::Window, palette.background);
    qt.setColor(QPalette::Base, palette.background);
    qt.setColor(QPalette::AlternateBase, appearance == Appearance::dark ? QColor(18, 20, 22) : QColor(240, 242, 241));
    qt.setColor(QPalette::WindowText, palette.foreground);
    qt.setColor(QPalette::Text, palette.foreground);
    qt.setColor(QPalette::ButtonText, palette.foreground);
    qt.setColor(QPalette::Button, palette.background);
    qt.setColor(QPalette::Highlight, palette.brand);
    qt.setColor(QPalette::HighlightedText, palette.background);
    qt.setColor(QPalette::ToolTipBase, palette.background);
    qt.setColor(QPalette::ToolTipText, palette.foreground);
    qt.setColor(QPalette::PlaceholderText, palette.mutedForeground);
    qt.setColor(QPalette::Link, palette.brand);
    qt.setColor(QPalette::Mid, quovary::qvOpacity(palette.brand, 0.35));
    root->setPalette(qt);
    applyToApplication(qt, palette, appearance);
    // Toned widgets carry text colours of their own in their palettes, so the new root palette
    // does not replace those; they are set again here.
    refreshTextTones(root);
    root->update();
}

}  // namespace zizarer
