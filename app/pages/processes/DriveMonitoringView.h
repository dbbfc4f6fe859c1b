// SPDX-License-Identifier: MIT
// The Drive Monitoring page: the free-space monitor's switch, frequency,
// idle condition, alerts and thresholds; the drives of the last poll, each
// with its own monitoring switch; the recorded events, newest first. Every
// control writes a setting of the runtime model. Interface thread.
#pragma once

#include <QWidget>
#include <vector>

#include "model/BackgroundJobs.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QSpinBox;
class QVBoxLayout;

namespace zizarer {

class CoalescedRebuild;
class RuntimeModel;
class StorageButton;

class DriveMonitoringView : public QWidget {
    Q_OBJECT

public:
    explicit DriveMonitoringView(RuntimeModel& model, QWidget* parent = nullptr);

    // Follows the model at once (tests and screenshots).
    void refreshNow();

    QComboBox* frequency() const { return m_frequency; }
    QSpinBox* idleMinutes() const { return m_idleMinutes; }
    QCheckBox* alertSwitch() const { return m_alerts; }
    QDoubleSpinBox* thresholdGB() const { return m_gb; }
    StorageButton* refreshButton() const { return m_refresh; }
    // One switch per drive row, in row order.
    const std::vector<QCheckBox*>& driveSwitches() const { return m_driveSwitches; }
    // The texts of the event rows, newest first.
    QStringList eventTexts() const;
    QLabel* warning() const { return m_warning; }
    QLabel* alertsNote() const { return m_alertsNote; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void rebuildDrives();
    void rebuildEvents();

    RuntimeModel& m_model;
    QCheckBox* m_enabled;
    QComboBox* m_frequency;
    QCheckBox* m_idle;
    QWidget* m_idleRow;
    QSpinBox* m_idleMinutes;
    QLabel* m_idleNote;
    QCheckBox* m_alerts;
    QLabel* m_alertsNote;
    QDoubleSpinBox* m_gb;
    QDoubleSpinBox* m_percent;
    QWidget* m_warningRow;
    QLabel* m_warning;
    QVBoxLayout* m_drives;
    std::vector<QCheckBox*> m_driveSwitches;
    StorageButton* m_refresh;
    QLabel* m_noEvents;
    QVBoxLayout* m_events;
    std::vector<QWidget*> m_eventRows;
    JobHandle m_shownPoll;
    CoalescedRebuild* m_rebuild;
};

}  // namespace zizarer
