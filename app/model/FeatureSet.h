// SPDX-License-Identifier: MIT
// The feature models of one session: made from the registered feature
// modules (those made on first use when first asked), their running state
// declared to the session's work coordinator, and their staging questions.
// Owned by ExplorerModel. Interface thread.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <vector>

#include "model/FeatureModule.h"

namespace zizarer {

class FeatureSet {
public:
    // Takes the modules registered now and declares their work probes on
    // `host.work()`. `host` must outlive the set.
    explicit FeatureSet(FeatureHost& host);
    // Makes the models that are not made on first use, in module order (a
    // model may ask the host for another feature's model meanwhile).
    void makeModels();
    // Destroys the models in the reverse order of their making.
    ~FeatureSet();
    FeatureSet(const FeatureSet&) = delete;
    FeatureSet& operator=(const FeatureSet&) = delete;

    // The model of class `type` (or the session itself for ExplorerModel),
    // made now when `make` and not made yet; null when not made and not
    // `make`. Throws EngineError (domain "FeatureHost", code 1) when no
    // module registered a model of that class.
    QObject* find(const QMetaObject& type, bool make);
    // Tests: `model` (not owned; null to undo) answers for the model of
    // class `type`.
    void replace(const QMetaObject& type, QObject* model);
    // Makes the models the quit review, or the menu line, asks.
    void makeForQuitReview();
    void makeForMenuStatus();
    // The modules' questions before node `id` is staged, in module order:
    // stop at the first that stops.
    StagingAnswer beforeStaging(int64_t id);
    // True while every module still allows the staged items.
    bool stagedStillAllowed();

private:
    struct Slot {
        FeatureModel spec;
        std::unique_ptr<QObject> model;
        QObject* replacement = nullptr;
    };
    QObject* make(Slot& slot);

    FeatureHost& m_host;
    std::vector<Slot> m_slots;
    std::vector<std::function<StagingAnswer(FeatureHost&, int64_t)>> m_beforeStaging;
    std::vector<std::function<bool(FeatureHost&)>> m_stagedStillAllowed;
    // The order the models were made in (indexes into m_slots).
    std::vector<size_t> m_made;
};

}  // namespace zizarer
