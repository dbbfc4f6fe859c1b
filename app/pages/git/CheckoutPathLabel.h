// SPDX-License-Identifier: MIT
// A checkout's path in a row of the git worktree section.
#pragma once

#include <QLabel>
#include <QString>

#include <array>
#include <utility>

namespace zizarer {

// Selectable plain text on at most two lines, shortened in the middle (its
// start and end around "…") when the whole path needs more; the full path
// is its tooltip and accessible name. Its sizes come from a text layout of
// its own, made once per text and width and a few widths kept: QLabel lays
// a selectable text out in a fresh document for every size a layout asks
// for, which was most of the time of listing a step of rows. The lines it
// reports are the lines the label draws (the same font, wrapping and line
// breaks). Interface thread.
class CheckoutPathLabel : public QLabel {
    Q_OBJECT

public:
    CheckoutPathLabel(const QString& path, const QFont& font, QWidget* parent = nullptr);

    const QString& path() const { return m_path; }
    // The text shown at `width` pixels: the path while it fits in two lines,
    // else its middle replaced by "…" so that it does.
    QString fitted(int width) const;
    // How many lines `text` takes at `width` pixels, and their height.
    std::pair<int, int> linesAt(const QString& text, int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static constexpr int kMostLines = 2;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // What the label shows at a width, and the height of its lines.
    struct Fit {
        int width = -1;
        QString shown;
        int height = 0;
    };
    const Fit& fitAt(int width) const;
    void forget();

    QString m_path;
    // The path on one line: its width and height (one layout of the path).
    mutable int m_oneLineWidth = -1;
    mutable int m_oneLineHeight = 0;
    // The last few widths asked.
    mutable std::array<Fit, 4> m_fits{};
    mutable size_t m_nextFit = 0;
};

}  // namespace zizarer
