// SPDX-License-Identifier: MIT
// The welcome page's picture.
#pragma once

#include <QImage>
#include <optional>

#include "pages/common/DecorativeWidget.h"

namespace zizarer {

// The welcome picture (":/Welcome.png") fitted into the widget with its
// proportions kept, centred and letter-boxed. It has no size of its own
// (the welcome page gives it 260 × 190 or 220 × 135) and is hidden from
// screen readers. Without the picture it draws nothing and still takes its
// frame. Interface thread.
class WelcomeIllustration : public DecorativeWidget {
    Q_OBJECT

public:
    static constexpr const char* kResource = ":/Welcome.png";

    explicit WelcomeIllustration(QWidget* parent = nullptr);
    // Draws `picture` instead (none: nothing).
    explicit WelcomeIllustration(std::optional<QImage> picture, QWidget* parent = nullptr);

    // The picture, read from kResource on first use (from any thread, at most
    // once per process) and kept for the process; none when missing or not
    // an image.
    static const std::optional<QImage>& image();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QImage> m_picture;
};

}  // namespace zizarer
