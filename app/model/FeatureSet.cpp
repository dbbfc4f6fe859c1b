// SPDX-License-Identifier: MIT
#include "model/FeatureSet.h"

#include <algorithm>

#include "diskcore/foundation/Error.h"

namespace zizarer {

// Turns the registered modules into the models of one session. The constructor only collects
// slots, work probes and staging questions; makeModels() is a separate, later step because making
// a model may come back through the host and ask find() for another one. Whichever way a model is
// asked for, make() creates it at most once per slot and notes its place in m_made, which the
// destructor reads backwards.
FeatureSet::FeatureSet(FeatureHost& host) : m_host(host) {
    for (const FeatureModule* module : FeatureModules::shared().all()) {
        for (const FeatureModel& model : module->models) {
            // The slot copies the spec, so it does not depend on the module staying registered.
            // Slots are added only here, which keeps the references and indexes used by make()
            // valid.
            m_slots.push_back({model, nullptr});
        }
        for (const FeatureWork& work : module->work) {
            if (work.running) {
                // The probe holds its own copy of `running` and refers to the host, not to this
                // set.
                host.work().observe(work.kind, [&host, running = work.running] { return running(host); });
            }
        }
        if (module->beforeStaging) {
            m_beforeStaging.push_back(module->beforeStaging);
        }
        if (module->stagedStillAllowed) {
            m_stagedStillAllowed.push_back(module->stagedStillAllowed);
        }
    }
}

void FeatureSet::makeModels() {
    for (Slot& slot : m_slots) {
        if (!slot.spec.onFirstUse) {
            make(slot);
        }
    }
}

FeatureSet::~FeatureSet() {
    for (auto it = m_made.rbegin(); it != m_made.rend(); ++it) {
        m_slots[*it].model.reset();
    }
}

QObject* FeatureSet::make(Slot& slot) {
    if (!slot.model) {
        slot.model = slot.spec.make(m_host);
        // Noted after the factory returns: if making A asks for B, m_made holds B, then A, and the
        // destructor drops A while B still exists.
        m_made.push_back(static_cast<size_t>(&slot - m_slots.data()));
    }
    return slot.model.get();
}

QObject* FeatureSet::find(const QMetaObject& type, bool makeIt) {
    for (Slot& slot : m_slots) {
        // Compared by address, so only the exact class matches, not a base class of the model.
        if (slot.spec.type == &type) {
            // A replacement wins over a model already made and keeps the real one from being made
            // here.
            if (slot.replacement) {
                return slot.replacement;
            }
            return slot.model || !makeIt ? slot.model.get() : make(slot);
        }
    }
    throw diskcore::EngineError("FeatureHost", 1,
                                std::string("No feature module makes a ") + type.className() + ".");
}

void FeatureSet::replace(const QMetaObject& type, QObject* model) {
    for (Slot& slot : m_slots) {
        if (slot.spec.type == &type) {
            slot.replacement = model;
        }
    }
}

void FeatureSet::makeForQuitReview() {
    for (Slot& slot : m_slots) {
        if (slot.spec.madeForQuitReview) {
            make(slot);
        }
    }
}

void FeatureSet::makeForMenuStatus() {
    for (Slot& slot : m_slots) {
        if (slot.spec.madeForMenuStatus) {
            make(slot);
        }
    }
}

StagingAnswer FeatureSet::beforeStaging(int64_t id) {
    for (const auto& question : m_beforeStaging) {
        if (question(m_host, id) == StagingAnswer::stop) {
            return StagingAnswer::stop;
        }
    }
    return StagingAnswer::proceed;
}

bool FeatureSet::stagedStillAllowed() {
    // Stops at the first refusal; with no module asking, the answer is true.
    return std::all_of(m_stagedStillAllowed.begin(), m_stagedStillAllowed.end(),
                       [this](const auto& allowed) { return allowed(m_host); });
}

}  // namespace zizarer
