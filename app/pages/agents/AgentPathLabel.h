// SPDX-License-Identifier: MIT
// A path shown on at most two lines, shortened in the middle.
#pragma once

#include <QLabel>
#include <QString>

namespace zizarer {

// A selectable plain-text label for a file path in the mono caption face and
// the secondary text colour: the whole path while it fits on two lines of
// the label's width, else its start and end around "…". The full path is
// its tooltip and accessible name. Interface thread.
class AgentPathLabel : public QLabel {
    Q_OBJECT

public:
    explicit AgentPathLabel(const QString& path, QWidget* parent = nullptr);

    const QString& path() const { return m_path; }

    // The text shown for `path` at `width` pixels in `metrics`: the path,
    // or its middle replaced by "…" so it fits in two lines. Pure.
    static QString fitted(const QString& path, const QFontMetrics& metrics, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_path;
};

}  // namespace zizarer
