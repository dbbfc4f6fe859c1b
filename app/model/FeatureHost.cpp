// SPDX-License-Identifier: MIT
#include "model/FeatureHost.h"

#include <algorithm>

namespace zizarer {

FeatureHost::SignalHold::SignalHold(FeatureHost& host) : m_host(host), m_outermost(!host.m_heldSignals) {
    if (m_outermost) {
        emit m_host.aboutToChange();
        // The hold opens only after aboutToChange() has gone out, so a signal announced by one of
        // its slots is sent at once.
        m_host.m_heldSignals.emplace();
    }
}

FeatureHost::SignalHold::~SignalHold() {
    if (!m_outermost) {
        return;
    }
    // The list is taken out and the hold closed before anything is sent: a slot that announces now
    // sends directly and cannot grow the list being walked.
    std::vector<HeldSignal> held = std::move(*m_host.m_heldSignals);
    m_host.m_heldSignals.reset();
    for (const HeldSignal& signal : held) {
        signal.signal.invoke(signal.sender, Qt::DirectConnection);
    }
}

void FeatureHost::holdSignal(QObject& sender, const QMetaMethod& signal) {
    // Needs an open hold. Announcing A, B, A keeps A, B: the repeat neither adds nor moves an
    // entry.
    const bool held = std::any_of(m_heldSignals->begin(), m_heldSignals->end(), [&](const HeldSignal& other) {
        return other.sender == &sender && other.signal == signal;
    });
    if (!held) {
        m_heldSignals->push_back({&sender, signal});
    }
}

void FeatureHost::changeTogether(const std::function<void()>& change) {
    SignalHold hold(*this);
    change();
}

void FeatureHost::announce(QObject& feature, const QMetaMethod& signal) {
    if (m_heldSignals) {
        holdSignal(feature, signal);
    } else {
        signal.invoke(&feature, Qt::DirectConnection);
    }
}

bool sameScanIdentity(const diskcore::SharedScan& a, const diskcore::SharedScan& b) {
    // A missing scan matches only another missing one; past this check both can be dereferenced.
    if (!a || !b) {
        return !a && !b;
    }
    return a->started == b->started && a->rootPath == b->rootPath;
}

}  // namespace zizarer
