// SPDX-License-Identifier: MIT
// A one-line plain-text label shortened in the middle to its width.
#pragma once

#include <QLabel>

namespace zizarer {

// Shows `fullText` on one line, elided in the middle when it does not fit;
// the full text is its tooltip and accessible name. Interface thread.
class MiddleElidedLabel : public QLabel {
public:
    explicit MiddleElidedLabel(QWidget* parent = nullptr);
    void setFullText(const QString& text);
    const QString& fullText() const { return m_full; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateElision();
    QString m_full;
};

}  // namespace zizarer
