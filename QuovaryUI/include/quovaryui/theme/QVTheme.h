// SPDX-License-Identifier: MIT
// The palette of a window, reaching every kit widget inside it.
#pragma once

#include <QEvent>
#include <QObject>

#include "quovaryui/theme/QVPalette.h"

class QWidget;

namespace quovary {

// The theme of one window or sheet: a palette attached to a root widget. Kit
// widgets read the palette of the nearest themed ancestor each time they
// measure or paint, so a new palette set on the root restyles everything
// below it; without any themed ancestor they read QVPalette::base().
//
// GUI thread only. The theme is a child object of its root and dies with it.
class QVTheme final : public QObject {
    Q_OBJECT

public:
    // Puts `palette` on `root` in one call: registers the kit's fonts (once per
    // process), attaches or updates the root's theme, and sets the root's Qt
    // palette (window background, text, tint), its font (the palette's
    // sansFont at 16 points) and its background fill. Returns the theme, owned
    // by `root`. A null root returns null.
    static QVTheme* apply(QWidget* root, const QVPalette& palette);

    // The theme of `widget` or of its nearest ancestor that has one; null when
    // none does. A null widget gives null.
    static QVTheme* of(const QWidget* widget);

    // The palette a kit widget draws with: that of `of(widget)`, or base when
    // there is none. The reference stays valid until that theme's palette
    // changes or the theme is destroyed; copy it to keep it longer.
    static const QVPalette& paletteOf(const QWidget* widget);

    // The event type that a palette change sends to the root and to every
    // widget below it; kit widgets answer it by measuring and painting again.
    static QEvent::Type changeEventType();

    const QVPalette& palette() const { return m_palette; }

    // Replaces the palette and restyles the whole subtree (no-op when equal).
    void setPalette(const QVPalette& palette);

    QWidget* root() const;

    // A counter that grows with every palette change of any theme; widgets
    // that cache measurements key them on (of(widget), generation()).
    static quint64 generation();

    // Whether the palette asks for a dark colour scheme (its isDark flag).
    bool prefersDarkColorScheme() const { return m_palette.isDark; }

signals:
    void paletteChanged();

private:
    QVTheme(QWidget* root, const QVPalette& palette);
    void applyToRoot();
    void notifySubtree();

    QVPalette m_palette;
};

// `QVTheme::apply(root, palette)`.
QVTheme* qvTheme(QWidget* root, const QVPalette& palette);

// Answers what every kit widget does with theme-related events: true for a
// palette change of its theme and for a change of parent (which may bring
// another theme); the widget should then update its geometry and repaint.
bool qvIsThemeEvent(const QEvent* event);

}  // namespace quovary
