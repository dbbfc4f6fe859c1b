// SPDX-License-Identifier: MIT
// The zero-size widget behind the Dashboard that keeps the I/O sampling
// running exactly while the page can be seen.
#pragma once

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "model/dashboard/DashboardModel.h"

namespace zizarer {

class WindowVisibility;

// Starts a sampling loop on the bound model when the page becomes visible
// (WindowVisibility: shown, in a window that is shown, exposed and not
// minimised) and cancels it when it stops being visible, when it is bound
// to another model, and when it is detached or destroyed. Holds the model
// weakly. Interface thread.
class DashboardSamplingProbe : public QWidget {
    Q_OBJECT
public:
    using TimerFactory = std::function<std::unique_ptr<SamplingTimer>()>;

    explicit DashboardSamplingProbe(QWidget* parent = nullptr);
    ~DashboardSamplingProbe() override;

    // Samples for `model` from now on (re-evaluating visibility at once).
    void bind(DashboardModel* model);
    // Ends everything the probe started and forgets the model.
    void detach();

    // The reading, the pause and the timer of the loops it starts (tests).
    void setReading(DashboardModel::IOReading reading) { m_reading = std::move(reading); }
    void setInterval(std::chrono::milliseconds interval) { m_interval = interval; }

    bool isSampling() const { return m_ticket != nullptr; }

private:
    void updateSampling(bool seen);
    void stop();

    QPointer<DashboardModel> m_model;
    DashboardModel::IOReading m_reading;
    std::chrono::milliseconds m_interval = DashboardModel::kSampleInterval;
    TimerFactory m_timers;
    std::unique_ptr<SamplingTicket> m_ticket;
    WindowVisibility* m_visibility = nullptr;
};

}  // namespace zizarer
