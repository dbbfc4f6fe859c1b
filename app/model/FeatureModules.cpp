// SPDX-License-Identifier: MIT
#include <algorithm>

#include "diskcore/foundation/Error.h"
#include "model/FeatureList.h"
#include "model/FeatureModule.h"

namespace zizarer {

// Keeps the process-wide list of feature modules. The ZIZARER_FEATURES list is expanded twice,
// once to declare a `<name>Module()` function for each entry and once to call it, so a new entry
// without such a function does not link. shared() fills the list from those functions on first
// use, and add() appends to it until its registration goes.
#define ZIZARER_DECLARE_MODULE(name, Name) FeatureModule name##Module();
ZIZARER_FEATURES(ZIZARER_DECLARE_MODULE)
#undef ZIZARER_DECLARE_MODULE

std::vector<FeatureModule> builtInFeatureModules() {
    std::vector<FeatureModule> modules;
#define ZIZARER_ADD_MODULE(name, Name) modules.push_back(name##Module());
    ZIZARER_FEATURES(ZIZARER_ADD_MODULE)
#undef ZIZARER_ADD_MODULE
    return modules;
}

FeatureModules::FeatureModules() {
    // The built-in workspaces are the workspace registry's own from its
    // first use on; the modules bring the rest.
    for (FeatureModule& module : builtInFeatureModules()) {
        m_entries.push_back({std::make_unique<const FeatureModule>(std::move(module)), {}});
    }
}

FeatureModules& FeatureModules::shared() {
    static FeatureModules modules;
    return modules;
}

FeatureModules::Registration FeatureModules::add(FeatureModule module) {
    if (find(module.name)) {
        throw diskcore::EngineError("FeatureModules", 1, "The feature \"" + module.name + "\" is already registered.");
    }
    Entry entry;
    for (const WorkspaceDescriptor& descriptor : module.workspaces) {
        // When a later workspace is refused with an exception, `entry` is destroyed on the way out
        // and lets go of the registrations it already holds.
        entry.workspaces.push_back(WorkspaceRegistry::shared().add(descriptor));
    }
    // Copied before the move below empties `module`; the registration needs it later.
    const std::string name = module.name;
    // On the heap, so the pointers from all() and find() stay valid while m_entries grows. They
    // dangle once the module's registration goes.
    entry.module = std::make_unique<const FeatureModule>(std::move(module));
    m_entries.push_back(std::move(entry));
    return Registration([this, name] {
        // The name identifies one entry because add() refuses duplicates.
        std::erase_if(m_entries, [&](const Entry& entry) { return entry.module->name == name; });
    });
}

std::vector<const FeatureModule*> FeatureModules::all() const {
    std::vector<const FeatureModule*> out;
    for (const Entry& entry : m_entries) {
        out.push_back(entry.module.get());
    }
    return out;
}

const FeatureModule* FeatureModules::find(const std::string& name) const {
    for (const Entry& entry : m_entries) {
        if (entry.module->name == name) {
            return entry.module.get();
        }
    }
    return nullptr;
}

}  // namespace zizarer
