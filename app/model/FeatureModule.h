// SPDX-License-Identifier: MIT
// A feature as a module: the model half of its registration. Each feature
// folder pair (model/<feature>/ and pages/<feature>/) describes itself here
// and in its page registration: its workspaces, its feature models, the work
// they do and how its running state is read. The session (ExplorerModel)
// makes the models of every registered module and asks them through
// FeatureHost; nothing outside the feature's folders names them. The
// built-in modules are listed once, in model/FeatureList.h.
#pragma once

#include <QMetaObject>
#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "model/FeatureHost.h"
#include "model/ScopedRegistration.h"
#include "model/WorkspaceRegistry.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

// One model of a feature, made for each session.
struct FeatureModel {
    // Its class (the type `FeatureHost::feature<T>()` finds it by).
    const QMetaObject* type = nullptr;
    std::function<std::unique_ptr<QObject>(FeatureHost&)> make;
    // Made on first use instead of with the session (a model whose
    // construction reads files or starts helpers the owner may never need).
    bool onFirstUse = false;
    // A model made on first use is also made before the quit review's
    // sentence or the tray menu's line is read, when its work is part of
    // what they tell.
    bool madeForQuitReview = false;
    bool madeForMenuStatus = false;

    // `make` returns a `std::unique_ptr<Model>` (or anything convertible).
    template <class Model, class Make>
    static FeatureModel of(Make make, bool onFirstUse = false) {
        FeatureModel model;
        model.type = &Model::staticMetaObject;
        model.make = [make = std::move(make)](FeatureHost& host) -> std::unique_ptr<QObject> { return make(host); };
        model.onFirstUse = onFirstUse;
        return model;
    }
};

// A kind of long work the feature registers, or whose running state its
// model keeps (then `running` answers for it whenever the kind is looked
// at; it may make the model when the session's answer needs it).
struct FeatureWork {
    WorkKind kind;
    std::function<bool(FeatureHost&)> running;
};

struct FeatureModule {
    // The folder pair's name: model/<name>/, pages/<name>/ ("duplicates").
    std::string name;
    // The workspaces it shows (none for a feature without a page of its own).
    std::vector<WorkspaceDescriptor> workspaces;
    std::vector<FeatureModel> models;
    std::vector<FeatureWork> work;
    // Asked before node `id` is staged, after the owner's authorization and
    // before the session's own checks: a module whose item it is may ask the
    // owner first and stop the staging. Empty for none.
    std::function<StagingAnswer(FeatureHost&, int64_t id)> beforeStaging;
    // Asked when the reviewed cleanup starts and before each item: false
    // when what the module allowed of the staged items no longer holds (an
    // agent's approval was withdrawn). Empty for always.
    std::function<bool(FeatureHost&)> stagedStillAllowed;
};

// The registered modules. Interface thread; the built-in modules are
// registered on first use.
class FeatureModules {
public:
    // Removes its module (and its workspaces) again when it goes. Move-only.
    using Registration = ScopedRegistration;

    static FeatureModules& shared();

    // Registers `module` and its workspaces (in the shared workspace
    // registry) until the registration goes; a session made afterwards makes
    // its models. Throws EngineError (domain "FeatureModules", code 1) when a
    // module of that name is registered, and as the workspace registry does.
    [[nodiscard]] Registration add(FeatureModule module);

    // The registered modules, the built-ins first in list order.
    std::vector<const FeatureModule*> all() const;
    const FeatureModule* find(const std::string& name) const;

private:
    FeatureModules();
    struct Entry {
        std::unique_ptr<const FeatureModule> module;
        std::vector<WorkspaceRegistry::Registration> workspaces;
    };
    std::vector<Entry> m_entries;
};

// The built-in modules, in the order of model/FeatureList.h.
std::vector<FeatureModule> builtInFeatureModules();

}  // namespace zizarer
