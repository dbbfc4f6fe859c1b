// SPDX-License-Identifier: MIT
// The File Types content of the storage map: one row per file type with a
// bar proportional to its bytes; a click selects the type's largest file.
#pragma once

#include <QWidget>

namespace zizarer {

class FeatureHost;
class FileTypesModel;

// Reads the file types' rows on refresh(); a click selects in the session.
// Interface thread.
class FileTypeTable : public QWidget {
    Q_OBJECT

public:
    FileTypeTable(FeatureHost& model, FileTypesModel& types, QWidget* parent = nullptr);
    void refresh();
    // The bar width of a row of `bytes` in a strip `width` wide when the
    // largest row holds `maxBytes` (at least 2 points).
    static double barWidth(int64_t bytes, int64_t maxBytes, double width);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    int rowAt(QPointF point) const;
    FeatureHost& m_model;
    FileTypesModel& m_types;
    static constexpr int kRow = 46;
};

}  // namespace zizarer
