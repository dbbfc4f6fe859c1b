// SPDX-License-Identifier: MIT
#include "quovaryui/theme/QVTheme.h"

#include <QCoreApplication>
#include <QHash>
#include <QPalette>
#include <QWidget>

#include "quovaryui/text/QVFonts.h"

namespace quovary {
namespace {

// Root widget -> its theme. GUI thread only, like the widgets themselves.
QHash<const QObject*, QVTheme*>& registry() {
    // The constructor of QVTheme adds an entry and the destroyed signal removes it. The map does
    // not own the themes; their root widgets do.
    static QHash<const QObject*, QVTheme*> themes;
    return themes;
}

// Active and inactive windows share a colour, so losing focus does not change how a widget looks.
void setRole(QPalette& palette, QPalette::ColorRole role, const QColor& active,
             const QColor& disabled) {
    palette.setColor(QPalette::Active, role, active);
    palette.setColor(QPalette::Inactive, role, active);
    palette.setColor(QPalette::Disabled, role, disabled);
}

// Starts from the palette passed in, so roles not listed here keep their colours.
QPalette qtPalette(const QVPalette& p, QPalette palette) {
    const QColor quiet = qvOpacity(p.mutedForeground, 0.7);
    setRole(palette, QPalette::Window, p.background, p.background);
    setRole(palette, QPalette::WindowText, p.foreground, quiet);
    setRole(palette, QPalette::Base, p.card, p.muted);
    setRole(palette, QPalette::AlternateBase, p.surface, p.surface);
    setRole(palette, QPalette::Text, p.foreground, quiet);
    setRole(palette, QPalette::PlaceholderText, p.mutedForeground, quiet);
    setRole(palette, QPalette::Button, p.secondary, p.muted);
    setRole(palette, QPalette::ButtonText, p.foreground, quiet);
    setRole(palette, QPalette::BrightText, p.brandForeground, quiet);
    setRole(palette, QPalette::Highlight, p.brand, p.muted);
    setRole(palette, QPalette::HighlightedText, p.brandForeground, quiet);
    setRole(palette, QPalette::Link, p.brand, quiet);
    setRole(palette, QPalette::LinkVisited, p.accentInk, quiet);
    setRole(palette, QPalette::ToolTipBase, p.card, p.card);
    setRole(palette, QPalette::ToolTipText, p.foreground, quiet);
    setRole(palette, QPalette::Light, p.surface, p.surface);
    setRole(palette, QPalette::Midlight, p.secondary, p.secondary);
    setRole(palette, QPalette::Mid, p.border, p.border);
    setRole(palette, QPalette::Dark, p.input, p.input);
    setRole(palette, QPalette::Shadow, p.toneInk, p.toneInk);
    return palette;
}

// One counter serves all themes. Text views compare it with the value they last built from, so a
// change in one theme also makes views under the others rebuild when next used.
quint64 g_generation = 1;

}  // namespace

quint64 QVTheme::generation() {
    return g_generation;
}

QVTheme::QVTheme(QWidget* root, const QVPalette& palette) : QObject(root), m_palette(palette) {
    registry().insert(root, this);
    // The root's address is captured as a mere key, because this runs while the theme is being
    // destroyed. Removing the entry keeps of() from returning a dead theme.
    connect(this, &QObject::destroyed,
            [key = static_cast<const QObject*>(root)] { registry().remove(key); });
}

// Returns null for a null root. A root that already has a theme keeps that object and only gets
// the new palette, so pointers returned earlier stay valid.
QVTheme* QVTheme::apply(QWidget* root, const QVPalette& palette) {
    if (root == nullptr) {
        return nullptr;
    }
    QVFonts::registerFonts();
    QVTheme* theme = registry().value(root, nullptr);
    if (theme == nullptr) {
        theme = new QVTheme(root, palette);
        // These steps are repeated from setPalette, which would find the palette already stored by
        // the constructor and return early.
        theme->applyToRoot();
        theme->notifySubtree();
        emit theme->paletteChanged();
    } else {
        theme->setPalette(palette);
    }
    return theme;
}

// Starts at the widget itself and walks up, so the nearest themed root wins and themes can be
// nested. Gives null when there is none.
QVTheme* QVTheme::of(const QWidget* widget) {
    const auto& themes = registry();
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (QVTheme* theme = themes.value(w, nullptr)) {
            return theme;
        }
    }
    return nullptr;
}

// The reference points into the theme, so it shows later palette changes and must not outlive the
// theme.
const QVPalette& QVTheme::paletteOf(const QWidget* widget) {
    if (const QVTheme* theme = of(widget)) {
        return theme->m_palette;
    }
    static const QVPalette fallback = QVPalette::base();
    return fallback;
}

QEvent::Type QVTheme::changeEventType() {
    // Registered once, since each call to registerEventType gives a new number and the comparison
    // in qvIsThemeEvent would fail.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void QVTheme::setPalette(const QVPalette& palette) {
    if (palette == m_palette) {
        return;
    }
    // Stored first, because applyToRoot and the notified widgets read the palette from here.
    m_palette = palette;
    applyToRoot();
    notifySubtree();
    emit paletteChanged();
}

QWidget* QVTheme::root() const {
    return static_cast<QWidget*>(parent());
}

void QVTheme::applyToRoot() {
    QWidget* target = root();
    target->setPalette(qtPalette(m_palette, target->palette()));
    QFont font = QVFonts::font(m_palette.sansFont, 16, std::nullopt, false, QFont::SansSerif);
    target->setFont(font);
    target->setAutoFillBackground(true);
    target->setProperty("qvColorScheme",
                        m_palette.isDark ? QStringLiteral("dark") : QStringLiteral("light"));
}

void QVTheme::notifySubtree() {
    // Raised before the events go out, so a view that rebuilds in its handler already sees the new
    // number.
    ++g_generation;
    QWidget* target = root();
    QEvent event(changeEventType());
    QCoreApplication::sendEvent(target, &event);
    // Searches all depths, so widgets under a nested theme get the event as well.
    const auto children = target->findChildren<QWidget*>();
    for (QWidget* child : children) {
        QEvent childEvent(changeEventType());
        QCoreApplication::sendEvent(child, &childEvent);
    }
}

QVTheme* qvTheme(QWidget* root, const QVPalette& palette) {
    return QVTheme::apply(root, palette);
}

// ParentChange counts too, since a widget that moves may end up under another theme.
bool qvIsThemeEvent(const QEvent* event) {
    return event->type() == QVTheme::changeEventType() || event->type() == QEvent::ParentChange;
}

}  // namespace quovary
