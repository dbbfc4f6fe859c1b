// SPDX-License-Identifier: MIT
// The floating system widget: a small tool window with the machine's CPU,
// memory and disk rates, up to four drives, the scan status line, the
// process with the most disk traffic and two notes. It registers the
// runtime model's "widget" sampling consumer while it can be seen.
// Interface thread.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <array>
#include <vector>

#include "model/processes/RuntimeServices.h"

class QLabel;
class QVBoxLayout;

namespace zizarer {

class RuntimeMetricTile;
class RuntimeModel;
class StorageButton;

// The panel's content.
class RuntimeWidgetView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kDriveRows = 4;
    static constexpr const char* kPinUnavailable = "Staying on top is not available on this desktop.";

    explicit RuntimeWidgetView(RuntimeModel& model, QWidget* parent = nullptr);
    void refresh();

    RuntimeMetricTile* tile(int index) const { return m_tiles[index]; }
    // The drive rows' texts ("name — 12 GB free") and the further-drives line.
    QStringList driveTexts() const;
    QString moreDrives() const;
    // The line of the process with the most disk traffic, and the note on
    // what cannot be shown.
    QLabel* topDiskLine() const { return m_topDisk; }
    QLabel* note() const { return m_note; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    RuntimeModel& m_model;
    StorageButton* m_pin;
    QLabel* m_pinNote;
    RuntimeMetricTile* m_tiles[4] = {};
    QVBoxLayout* m_drives;
    std::vector<std::pair<QLabel*, QLabel*>> m_driveRows;
    std::array<bool, kDriveRows> m_driveCoral{};
    QLabel* m_more;
    QLabel* m_status;
    QLabel* m_paused;
    QLabel* m_topDisk;
    QLabel* m_note;
};

// Owns the panel (made at the first show, kept after closing) and holds the
// model weakly. The panel's frame is saved (Base64 `saveGeometry()` under
// "zizarer.system-widget") when it hides or closes, and `kSaveDelay` ms
// after the last move or resize. Pinned, the panel stays on top and, on
// X11, on every desktop.
class RuntimeWidgetController final : public QObject, public RuntimeWidgetPresenter {
    Q_OBJECT

public:
    static constexpr const char* kGeometryKey = "zizarer.system-widget";
    static constexpr int kSaveDelay = 400;

    explicit RuntimeWidgetController(RuntimeModel& model);
    ~RuntimeWidgetController() override;

    void show() override;
    void applyPinned(bool pinned) override;

    QWidget* panel() const { return m_panel; }

private:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void saveGeometry();

    QPointer<RuntimeModel> m_model;
    QPointer<QWidget> m_panel;
    QTimer m_saveSoon;
};

}  // namespace zizarer
