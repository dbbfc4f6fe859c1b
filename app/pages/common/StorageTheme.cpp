// SPDX-License-Identifier: MIT
#include "pages/common/StorageTheme.h"

#include <QPalette>
#include <QWidget>

#include "diskcore/foundation/DefaultsStore.h"
#include "pages/common/StorageUIResources.h"
#include "pages/common/TextTone.h"
#include "pages/common/VantryTheme.h"
#include "quovaryui/theme/QVTheme.h"

namespace zizarer {
namespace {

std::optional<std::string>& overrideSlot() {
    static std::optional<std::string> value;
    return value;
}

}  // namespace

void StorageTheme::setProcessOverride(std::optional<std::string> override) { overrideSlot() = std::move(override); }

const std::optional<std::string>& StorageTheme::processOverride() { return overrideSlot(); }

void StorageTheme::apply(QWidget* root, const std::optional<std::string>& override) {
    if (!root) {
        return;
    }
    StorageUIResources::loaded();
    const std::optional<std::string>& effectiveOverride = override ? override : processOverride();
    std::optional<std::string> stored;
    if (!effectiveOverride) {
        stored = diskcore::DefaultsStore::standard().stringValue(StorageAppearance::kSettingKey);
    }
    const bool asksSystem = (effectiveOverride ? *effectiveOverride : stored.value_or("dark")) == "system";
    const Appearance appearance = StorageAppearance::resolve(
        stored, effectiveOverride, asksSystem ? StorageAppearance::systemScheme() : std::nullopt);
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
    refreshTextTones(root);
    root->update();
}

}  // namespace zizarer
