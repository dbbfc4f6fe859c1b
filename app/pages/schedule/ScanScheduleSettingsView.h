// SPDX-License-Identifier: MIT
// The Recurring Scans tab of the settings window.
#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QSpinBox;

namespace zizarer {

class FeatureHost;
class ScanScheduleModel;
class StorageButton;

// Shows the scheduler's published state and calls one of its operations per
// control; holds no state of its own and follows the scheduler's own steps
// at once. Interface thread.
class ScanScheduleSettingsView : public QWidget {
    Q_OBJECT

public:
    // The explorer model's scheduler.
    explicit ScanScheduleSettingsView(FeatureHost& model, QWidget* parent = nullptr);
    explicit ScanScheduleSettingsView(ScanScheduleModel& schedule, QWidget* parent = nullptr);

    // The parts, for tests.
    QLabel* folderLabel() const { return m_folder; }
    StorageButton* approveButton() const { return m_approve; }
    StorageButton* forgetButton() const { return m_forget; }
    QCheckBox* enableSwitch() const { return m_enable; }
    QComboBox* intervalPicker() const { return m_interval; }
    QCheckBox* idleSwitch() const { return m_idle; }
    QSpinBox* idleStepper() const { return m_idleMinutes; }
    QLabel* nextRunLabel() const { return m_nextRun; }
    QLabel* statusLabel() const { return m_status; }

private:
    void refresh();

    ScanScheduleModel& m_schedule;
    QLabel* m_folder = nullptr;
    QWidget* m_folderSymbol = nullptr;
    StorageButton* m_approve = nullptr;
    StorageButton* m_forget = nullptr;
    QCheckBox* m_enable = nullptr;
    QComboBox* m_interval = nullptr;
    QCheckBox* m_idle = nullptr;
    QWidget* m_idleRow = nullptr;
    QSpinBox* m_idleMinutes = nullptr;
    QLabel* m_idleNote = nullptr;
    QWidget* m_nextRunRow = nullptr;
    QLabel* m_nextRun = nullptr;
    QWidget* m_lastRunRow = nullptr;
    QLabel* m_lastRun = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_lastResult = nullptr;
    bool m_refreshing = false;
};

}  // namespace zizarer
