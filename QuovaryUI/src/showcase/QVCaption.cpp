// SPDX-License-Identifier: MIT
#include "quovaryui/showcase/QVCaption.h"

#include "quovaryui/text/QVFonts.h"

namespace quovary {

// Builds styled text from functions of the palette, so fonts and colours follow whichever palette
// the function is called with. QVCaption joins an optional semibold lead and a muted text through
// runs(); QVNote makes a single smaller, fainter run itself.
QList<QVTextRun> QVCaption::runs(const QVPalette& p, const std::optional<QString>& lead,
                                 const QString& text) {
    QList<QVTextRun> result;
    // A lead that is present but empty still adds a run holding the space; only an absent one adds
    // none.
    if (lead) {
        result.append({*lead + QLatin1Char(' '),
                       QVFonts::font(p.displayFont, 16, QVFontWeight::semibold, false,
                                     QVFonts::styleHint(p.displaySerif)),
                       p.foreground});
    }
    result.append({text,
                   QVFonts::font(p.textFont, 16, QVFontWeight::regular, false,
                                 QVFonts::styleHint(p.textSerif)),
                   p.mutedForeground});
    return result;
}

// The lambda keeps its own copies, so it can be called after the constructor's arguments are gone.
QVCaption::QVCaption(std::optional<QString> lead, const QString& text, QWidget* parent)
    : QVStyledText([lead, text](const QVPalette& p) { return runs(p, lead, text); }, 3, parent) {}

QVNote::QVNote(const QString& text, QWidget* parent)
    : QVStyledText(
          [text](const QVPalette& p) {
              return QList<QVTextRun>{{text,
                                       QVFonts::font(p.displayFont, 13, QVFontWeight::regular,
                                                     false, QVFonts::styleHint(p.displaySerif)),
                                       qvOpacity(p.mutedForeground, 0.85)}};
          },
          0, parent) {}

}  // namespace quovary
