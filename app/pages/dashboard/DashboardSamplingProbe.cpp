// SPDX-License-Identifier: MIT
#include "pages/dashboard/DashboardSamplingProbe.h"

#include "pages/common/WindowVisibility.h"

namespace zizarer {

// Ties one sampling ticket to visibility: a change of the answer, or bind(), leads to
// updateSampling(), which asks the model for a ticket or cancels the one held. A non-null m_ticket
// means that a loop was started and not yet cancelled here.
DashboardSamplingProbe::DashboardSamplingProbe(QWidget* parent)
    : QWidget(parent),
      m_reading([] { return diskcore::StorageDashboardMetrics::collectIOSample(); }),
      m_timers([] { return SamplingTimer::qt(); }) {
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    m_visibility = new WindowVisibility(this);
    connect(m_visibility, &WindowVisibility::seenChanged, this,
            [this](bool seen) { updateSampling(seen); });
}

DashboardSamplingProbe::~DashboardSamplingProbe() {
    detach();
}

void DashboardSamplingProbe::bind(DashboardModel* model) {
    if (m_model != model) {
        stop();
        m_model = model;
    }
    m_visibility->updateNow();
    // Needed even after updateNow(), which signals only on a change: a page already seen would
    // otherwise not start sampling its new model. If the signal did fire, the ticket check makes
    // this second call harmless.
    updateSampling(m_visibility->isSeen());
}

void DashboardSamplingProbe::detach() {
    stop();
    m_model = nullptr;
}

void DashboardSamplingProbe::updateSampling(bool seen) {
    if (!seen) {
        stop();
        return;
    }
    if (m_ticket || !m_model) {
        return;
    }
    m_ticket = m_model->sampleWhileVisible(m_reading, m_interval, m_timers());
}

void DashboardSamplingProbe::stop() {
    if (m_ticket) {
        m_ticket->cancel();
        m_ticket.reset();
    }
}

}  // namespace zizarer
