// SPDX-License-Identifier: MIT
#include "pages/processes/RuntimeVisibilityProbe.h"

#include "model/processes/RuntimeModel.h"
#include "pages/common/WindowVisibility.h"

namespace zizarer {

namespace {
// Keeps one named sampling consumer of the bound model in step with whether the probe can be seen.
// Changes arrive through WindowVisibility's seenChanged and go to apply(), which does nothing
// while no model is bound. bind() applies the current state itself, since the signal reports
// changes only, and detach(), which the destructor also runs, withdraws the consumer.
constexpr const char* kConsumer = "processes";
}

RuntimeVisibilityProbe::RuntimeVisibilityProbe(QWidget* parent) : QWidget(parent) {
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_visibility = new WindowVisibility(this);
    connect(m_visibility, &WindowVisibility::seenChanged, this, &RuntimeVisibilityProbe::apply);
}

RuntimeVisibilityProbe::~RuntimeVisibilityProbe() { detach(); }

void RuntimeVisibilityProbe::bind(RuntimeModel& model) {
    // Binding the same model again skips the stop and only applies the current visibility anew.
    if (m_model != &model) {
        if (m_model) {
            m_model->stopConsumer(kConsumer);
        }
        m_model = &model;
    }
    apply(WindowVisibility::canBeSeen(this));
}

void RuntimeVisibilityProbe::detach() {
    // The pointer is a QPointer, so a model destroyed earlier reads as null here.
    if (m_model) {
        m_model->stopConsumer(kConsumer);
    }
    m_model = nullptr;
}

void RuntimeVisibilityProbe::apply(bool seen) {
    if (!m_model) {
        return;
    }
    if (seen) {
        m_model->startConsumer(kConsumer);
    } else {
        m_model->stopConsumer(kConsumer);
    }
}

}  // namespace zizarer
