// SPDX-License-Identifier: MIT
// The eyebrow, display title and lede that open every gallery section.
#pragma once

#include <QWidget>
#include <optional>

#include "quovaryui/components/QVSectionHeader.h"

namespace quovary {

// A column: the eyebrow (when given) with 14 points below it, the display
// title with its accent at `size`, and the lede (when given) 18 points
// below; at most 640 wide, at the leading edge, the centre or the trailing
// edge of the header's full width by `alignment`. Lines are centred when
// `alignment` is center, leading otherwise (trailing included). Missing
// parts take no space. GUI thread.
class QVGalleryHeader : public QWidget {
    Q_OBJECT

public:
    QVGalleryHeader(std::optional<QString> eyebrow, const QString& title,
                    std::optional<QString> accent, std::optional<QString> lede, double size,
                    QVHorizontalAlignment alignment, QWidget* parent = nullptr);

    QWidget* eyebrow() const { return m_eyebrow; }
    QWidget* lede() const { return m_lede; }

    static constexpr int kMaximumWidth = 640;
    static constexpr int kEyebrowGap = 14;
    static constexpr int kLedeGap = 18;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The column's place in a header `width` wide.
    QRect columnRect(int width) const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QVHorizontalAlignment m_alignment;
    QWidget* m_column = nullptr;
    QWidget* m_eyebrow = nullptr;
    QWidget* m_lede = nullptr;
};

}  // namespace quovary
