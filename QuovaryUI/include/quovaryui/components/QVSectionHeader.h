// SPDX-License-Identifier: MIT
// A page or section title block: eyebrow, display title with accent, lede.
#pragma once

#include <QWidget>
#include <optional>

namespace quovary {

class QVDisplay;
class QVEyebrow;
class QVLede;

enum class QVHorizontalAlignment { leading, center, trailing };

// A column, 12 points apart: the eyebrow (only when given), the display title
// with its accent run at `size`, and the lede (only when given, 4 points
// further down). The column is as wide as its widest part (at most the
// width offered), each part aligned inside it by `alignment`, and the column
// itself sits at the leading edge, the centre or the trailing edge of the
// full width, at the top. Wrapped lines are centred when the alignment is
// center and leading otherwise (trailing included). Missing parts take no
// space. GUI thread.
class QVSectionHeader : public QWidget {
    Q_OBJECT

public:
    QVSectionHeader(std::optional<QString> eyebrow, const QString& title,
                    std::optional<QString> accent = std::nullopt,
                    std::optional<QString> lede = std::nullopt,
                    QVHorizontalAlignment alignment = QVHorizontalAlignment::leading,
                    double size = 28, QWidget* parent = nullptr);

    // A header with only a title (the application's usual form).
    explicit QVSectionHeader(const QString& title, double size = 28, QWidget* parent = nullptr);

    QVHorizontalAlignment alignment() const { return m_alignment; }
    QVEyebrow* eyebrow() const { return m_eyebrow; }  // null when absent
    QVDisplay* title() const { return m_title; }
    QVLede* lede() const { return m_lede; }  // null when absent

    static constexpr int kSpacing = 12;
    static constexpr int kLedeExtraSpacing = 4;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Placement {
        QWidget* widget;
        QRect geometry;
    };
    QList<Placement> place(int width) const;
    QList<QWidget*> parts() const;

    QVEyebrow* m_eyebrow = nullptr;
    QVDisplay* m_title = nullptr;
    QVLede* m_lede = nullptr;
    QVHorizontalAlignment m_alignment;
};

}  // namespace quovary
