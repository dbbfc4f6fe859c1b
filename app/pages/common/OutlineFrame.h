// SPDX-License-Identifier: MIT
// A rounded outline around whatever a page lays out inside it.
#pragma once

#include <QColor>
#include <QWidget>
#include <functional>

namespace zizarer {

// A one-point rounded outline drawn half a point inside the widget's edge,
// optionally over a fill. The colours are asked for at each paint (so they
// follow the appearance) and drawn at the given opacities. The frame holds
// the layout its creator gives it and draws nothing else. Interface thread.
class OutlineFrame : public QWidget {
public:
    struct Look {
        double radius = 8;
        std::function<QColor()> border;
        double borderOpacity = 1;
        // No fill when empty.
        std::function<QColor()> fill = {};
        double fillOpacity = 1;
    };

    explicit OutlineFrame(Look look, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Look m_look;
};

}  // namespace zizarer
