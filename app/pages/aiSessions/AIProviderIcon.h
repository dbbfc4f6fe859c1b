// SPDX-License-Identifier: MIT
// The mark of an AI assistant, beside its name on the AI Sessions pages.
#pragma once

#include <QImage>

#include "pages/common/DecorativeWidget.h"

#include "diskcore/aisessions/AISessionProvider.h"

class QPainter;

namespace zizarer {

// A square mark of `size` points, hidden from screen readers (the text
// beside it names the assistant). It draws the provider's image from the
// resources (":/ClaudeOfficial.png", ":/ChatGPTOfficial.png") scaled to fit,
// and, when the image is missing as it is in our builds, the provider's
// symbol ("sparkles" in coral, "terminal.fill" in electric blue) inset by
// 18 % of the size. Interface thread.
class AIProviderIcon : public DecorativeWidget {
    Q_OBJECT

public:
    AIProviderIcon(diskcore::AISessionProvider provider, int size, QWidget* parent = nullptr);

    diskcore::AISessionProvider provider() const { return m_provider; }

    // The provider's shared image, loaded on first use and kept for the
    // whole process, null when the resource is missing or unreadable.
    static const QImage& image(diskcore::AISessionProvider provider);
    // The fallback symbol and its tint.
    static QString symbol(diskcore::AISessionProvider provider);
    static QColor tint(diskcore::AISessionProvider provider);
    // Draws the mark into the square of side `size` centred in `box`.
    static void paint(QPainter* painter, const QRectF& box, diskcore::AISessionProvider provider);

    static constexpr double kSymbolInset = 0.18;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    diskcore::AISessionProvider m_provider;
};

}  // namespace zizarer
