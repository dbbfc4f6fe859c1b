// SPDX-License-Identifier: MIT
// A column layout that remembers its height for several widths.
#pragma once

#include <QVBoxLayout>
#include <array>

namespace zizarer {

// A QVBoxLayout that keeps its height for width (and its minimum) for the
// last few widths asked, until the column changes. A scroll area asks its
// content for the height at more than one width after every change
// anywhere in it (with and without the scroll bar, the smallest width); a
// plain box keeps one, so a long column of rows whose texts wrap would be
// measured again, row by row, each time. Interface thread.
class CachedHeightColumn : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    int heightForWidth(int width) const override;
    int minimumHeightForWidth(int width) const override;
    void invalidate() override;

private:
    struct Heights {
        int width = 0;
        int height = 0;
        int minimum = 0;
    };
    const Heights& heightsFor(int width) const;

    mutable std::array<Heights, 4> m_known{};
    mutable size_t m_count = 0;
    mutable size_t m_next = 0;
    mutable bool m_measuring = false;
};

}  // namespace zizarer
