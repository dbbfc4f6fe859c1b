// SPDX-License-Identifier: MIT
// The gallery's three sections: hero, showcase stage and photographic cover.
#pragma once

#include <QImage>
#include <QWidget>
#include <optional>

namespace quovary {

class QVDevice;

// What every section's header says.
struct QVGalleryTitle {
    std::optional<QString> eyebrow;
    QString title;
    std::optional<QString> accent;
    std::optional<QString> lede;
    double size = 44;  // display size of the title
};

// The screenshot a section shows in its device frame.
struct QVGalleryScreen {
    QImage screen;                 // may be null: the screen stays dark
    std::optional<QString> label;  // accessible name; "App screen" without one
    double aspectRatio = 0.5;      // width ÷ height of the screen, positive
    double deviceWidth = 300;      // outer width of the frame
};

// A hero: 56 points down, the centred header (at most 640 wide, 24 points
// in from the sides), the actions in a centred row 28 below it (14 apart;
// the row keeps its padding when empty), the note (when given) 14 below in
// centred lines; then, 52 further down, the stage: 0.9 × H high (H: the
// device's outer height), the backdrop from 0.26 × H below its top to its
// bottom (the brand gradient without one), the device at its top centre with
// a warm shadow (sRGB 40, 20, 10 at 0.42), its lowest 0.1 × H cut off by the
// stage's bottom edge. Uses the page's palette unchanged. Owns the actions.
// GUI thread.
class QVHero : public QWidget {
    Q_OBJECT

public:
    QVHero(QVGalleryTitle title, std::optional<QString> note, QVGalleryScreen screen,
           std::optional<QImage> backdrop, QList<QWidget*> actions = {}, QWidget* parent = nullptr);

    QVDevice* device() const { return m_device; }
    QWidget* stage() const { return m_stage; }
    QWidget* actionRow() const { return m_actions; }
    QWidget* note() const { return m_note; }  // null without a note

    static constexpr int kTop = 56;
    static constexpr int kActionsGap = 28;
    static constexpr int kNoteGap = 14;
    static constexpr int kStageGap = 52;

private:
    QVDevice* m_device = nullptr;
    QWidget* m_stage = nullptr;
    QWidget* m_actions = nullptr;
    QWidget* m_note = nullptr;
};

}  // namespace quovary
