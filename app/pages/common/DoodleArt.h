// SPDX-License-Identifier: MIT
// The small page illustrations and the welcome picture.
#pragma once

#include <QImage>
#include <optional>

#include "pages/common/DecorativeWidget.h"
#include "pages/common/DoodleTopic.h"

namespace zizarer {

// The drawing of one topic: the topic's cell of the illustration sheet
// (":/PageDoodles.png", 3 × 3 equal cells) stretched to the widget on both
// axes. It has no size of its own (callers give it a frame, 62 × 62 on the
// welcome page), lets mouse events through to what lies beneath and is
// hidden from screen readers. Without a sheet it draws nothing and still
// takes its frame. Interface thread.
class DoodleArt : public DecorativeWidget {
    Q_OBJECT

public:
    static constexpr const char* kResource = ":/PageDoodles.png";

    // Draws from the shared sheet.
    explicit DoodleArt(DoodleTopic topic, QWidget* parent = nullptr);
    // Draws from `sheet` instead (none: nothing).
    DoodleArt(DoodleTopic topic, std::optional<QImage> sheet, QWidget* parent = nullptr);

    void setTopic(DoodleTopic topic);

    // The sheet, read from kResource on first use (from any thread, at most
    // once per process) and kept for the process; none when the resource is
    // missing or not an image.
    static const std::optional<QImage>& image();

    // The part of a sheet of `sheetSize` that holds `topic`. Pure.
    static QRectF cell(const QSize& sheetSize, DoodleTopic topic);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DoodleTopic m_topic;
    std::optional<QImage> m_sheet;
};

}  // namespace zizarer
