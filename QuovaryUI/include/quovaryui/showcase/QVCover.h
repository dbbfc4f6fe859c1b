// SPDX-License-Identifier: MIT
// A photographic cover with a header in white over it.
#pragma once

#include "quovaryui/showcase/QVHero.h"

namespace quovary {

// A cover: `height` high and full width, drawn with the page palette's
// over-photo derivation (qvOverPhoto): the photograph filling it (the brand
// gradient without one) under two shades of sRGB (20, 12, 6) (leading to
// trailing: 0.62 at 0, 0.25 at 0.45, clear at 0.7; bottom to top: 0.7 at 0,
// clear at 0.55), the header at the leading edge 24 in and 56 above the
// bottom (48 without a credit), and the credit (when given) at the bottom
// trailing corner, 24 in and 16 up, in the display font at 12 points, white
// at 0.8. GUI thread.
class QVCover : public QWidget {
    Q_OBJECT

public:
    QVCover(QVGalleryTitle title, std::optional<QImage> image, std::optional<QString> credit,
            double height, QWidget* parent = nullptr);

    QWidget* header() const { return m_header; }
    QWidget* credit() const { return m_credit; }  // null without a credit
    // The header's distance from the bottom edge: 56 with a credit, else 48.
    int headerBottom() const { return m_credit != nullptr ? 56 : 48; }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* m_photo = nullptr;
    QWidget* m_shade = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_credit = nullptr;
};

}  // namespace quovary
