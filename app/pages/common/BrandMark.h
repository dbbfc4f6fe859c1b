// SPDX-License-Identifier: MIT
// The application's mark beside the product name.
#pragma once

#include <QImage>
#include <optional>

#include "pages/common/DecorativeWidget.h"

namespace zizarer {

// The brand image (":/Zizarer.png") fitted into the widget with its
// proportions kept; without it, the drive symbol "externaldrive.fill" in
// mint, so the header never shows a gap. No size of its own (the sidebar
// header gives it 24 × 24); hidden from screen readers, as the product name
// stands beside it. Interface thread.
class BrandMark : public DecorativeWidget {
    Q_OBJECT

public:
    static constexpr const char* kResource = ":/Zizarer.png";
    static constexpr const char* kFallbackSymbol = "externaldrive.fill";

    explicit BrandMark(QWidget* parent = nullptr);
    // Draws `mark` instead (none: the drive symbol).
    explicit BrandMark(std::optional<QImage> mark, QWidget* parent = nullptr);

    // Whether the drive symbol is drawn in place of the mark.
    bool showsFallback() const { return !m_mark || m_mark->isNull(); }

    // The mark, read from kResource on first use (from any thread, at most
    // once per process) and kept for the process; none when missing or not
    // an image.
    static const std::optional<QImage>& image();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QImage> m_mark;
};

}  // namespace zizarer
