// SPDX-License-Identifier: MIT
// The sheet in which the owner chooses a whole mounted file system to scan.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <vector>

#include "model/DiskPickerVolumes.h"

class QStackedWidget;
class QVBoxLayout;

namespace zizarer {

class FeatureHost;

// One volume: its symbol, name, kind and capacity, and a chevron. A click
// chooses it. Its text is plain text; screen readers read name, kind and
// capacity. Interface thread.
class DiskPickerRow : public QAbstractButton {
    Q_OBJECT

public:
    DiskPickerRow(PickerVolume volume, QWidget* parent = nullptr);
    const PickerVolume& volume() const { return m_volume; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    // Return and Enter choose the focused row, as Space does.
    void keyPressEvent(QKeyEvent* event) override;

private:
    PickerVolume m_volume;
};

// A window-modal sheet of 620 × 560. Each time it is shown it lists the
// mounted volumes on the explorer model's workers (a slow or dead network
// mount never holds the interface thread) and shows them when the list
// arrives; a list that arrives after the sheet is gone is dropped. Choosing
// a volume starts a scan of its root folder through the model and closes
// the sheet, whatever the model makes of the request. "Cancel" and Escape
// close it. Interface thread.
class DiskPickerView : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 620;
    static constexpr int kHeight = 560;

    explicit DiskPickerView(FeatureHost& model, QWidget* parent = nullptr);

    // The volumes shown (empty until the list has arrived).
    const std::vector<PickerVolume>& volumes() const { return m_volumes; }
    // Whether the list of this showing has arrived.
    bool isLoaded() const { return m_loaded; }
    // The rows, in order.
    std::vector<DiskPickerRow*> rows() const;

signals:
    // The list of this showing has arrived and is shown.
    void volumesLoaded();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void discover();
    void showVolumes(std::vector<PickerVolume> volumes);
    void choose(const PickerVolume& volume);

    FeatureHost& m_model;
    std::vector<PickerVolume> m_volumes;
    bool m_loaded = false;
    uint64_t m_generation = 0;
    QStackedWidget* m_area = nullptr;
    QWidget* m_list = nullptr;
    QVBoxLayout* m_listLayout = nullptr;
};

}  // namespace zizarer
