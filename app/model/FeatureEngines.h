// SPDX-License-Identifier: MIT
// Stand-ins for the features' engines, by type. A feature's engine (the
// duplicate finder, the project review, the installed applications…) is
// made by the feature's module and held by its model; the session knows no
// feature engine. A test or tool that needs another engine puts one of the
// engine's type here before the session is made, and the module takes it
// instead of its own. Plain values: copying the set copies the engines.
#pragma once

#include <any>
#include <map>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace zizarer {

class FeatureEngines {
public:
    // Puts `engine` in place of the module's own engine of its type (and of
    // any stand-in put before); returns the stored engine. A reference to the
    // stand-in of that type from before no longer holds.
    template <class Engine>
    Engine& use(Engine engine) {
        std::any& slot = m_engines[std::type_index(typeid(Engine))];
        slot = std::move(engine);
        return *std::any_cast<Engine>(&slot);
    }

    // The stand-in of type Engine to change in place; `initial` is put here
    // first when there is none (usually the engine's standard one, so that a
    // test replaces one part and keeps the rest). The reference holds until
    // the set goes or `use` replaces the engine of its type.
    template <class Engine>
    Engine& edit(Engine initial) {
        if (Engine* engine = find<Engine>()) {
            return *engine;
        }
        return use(std::move(initial));
    }

    // The stand-in of type Engine, or null when the module's own is used.
    template <class Engine>
    Engine* find() {
        auto found = m_engines.find(std::type_index(typeid(Engine)));
        return found == m_engines.end() ? nullptr : std::any_cast<Engine>(&found->second);
    }
    template <class Engine>
    const Engine* find() const {
        return const_cast<FeatureEngines*>(this)->find<Engine>();
    }

    // What a module's model is made with: the stand-in of type Engine, else
    // what `standard()` makes (called only then).
    template <class Engine, class Standard>
    Engine engineOr(Standard&& standard) const {
        if (const Engine* engine = find<Engine>()) {
            return *engine;
        }
        return std::forward<Standard>(standard)();
    }

private:
    std::map<std::type_index, std::any> m_engines;
};

}  // namespace zizarer
