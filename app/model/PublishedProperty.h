// SPDX-License-Identifier: MIT
// The published properties of the scan session (FeatureHost and
// ExplorerModel): a getter, a NOTIFY signal and an assignment that sends
// `aboutToChange()` before and the signal after every assignment (also of an
// equal value). While a signal hold of the session is open the signal waits
// for the hold to end. Every assignment and edit counts in
// `m_<name>Revision`, so a large value's owner can tell in constant time that
// nothing touched it since it last looked. Used inside a class derived from
// FeatureHost, which provides `m_heldSignals`, `holdSignal` and
// `aboutToChange`.
#pragma once

#include <QMetaMethod>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace zizarer {

struct ScreenshotScene;
class ExplorerModelSeam;

// A key for tests and benchmarks; defined only in their support sources
// (tests/support/ModelSeam.cpp), so that nothing else links with one.
ExplorerModelSeam testSeam();

// The key that opens the published state's setters to tests and the
// screenshot driver (see ZZ_SEAM_SETTER). Only they can make one: a test
// with `testSeam()`, a screenshot state with `scene.seam()`.
class ExplorerModelSeam {
    ExplorerModelSeam() = default;
    friend struct ScreenshotScene;
    friend ExplorerModelSeam testSeam();
};

}  // namespace zizarer

// The class the macro is expanded in (its change signals are its own).
#define ZZ_SELF std::remove_reference_t<decltype(*this)>

#define ZZ_PROPERTY_CORE_AS(Type, name, Name, access)                               \
    Q_PROPERTY(Type name READ name NOTIFY name##Changed)                            \
public:                                                                             \
    const Type& name() const { return m_##name; }                                   \
    Q_SIGNAL void name##Changed();                                                  \
                                                                                    \
access:                                                                             \
    std::uint64_t m_##name##Revision = 0;                                           \
    void assign##Name(Type value) {                                                 \
        ++m_##name##Revision;                                                       \
        if (m_heldSignals) {                                                        \
            m_##name = std::move(value);                                            \
            holdSignal(*this, QMetaMethod::fromSignal(&ZZ_SELF::name##Changed));    \
            return;                                                                 \
        }                                                                           \
        emit aboutToChange();                                                       \
        m_##name = std::move(value);                                                \
        emit name##Changed();                                                       \
    }                                                                               \
    /* The same assignment, changing the value in place: a large */                \
    /* set loses one member without being copied. */                                \
    template <class Edit>                                                           \
    void edit##Name(Edit&& edit) {                                                  \
        ++m_##name##Revision;                                                       \
        if (m_heldSignals) {                                                        \
            edit(m_##name);                                                         \
            holdSignal(*this, QMetaMethod::fromSignal(&ZZ_SELF::name##Changed));    \
            return;                                                                 \
        }                                                                           \
        emit aboutToChange();                                                       \
        edit(m_##name);                                                             \
        emit name##Changed();                                                       \
    }

// Published state is set by the session itself. Tests and the screenshot
// driver, which need a session in a given state, reach the setters through
// this key: `model.setScan(scan, testSeam())`. Pages and features call the
// session's operations.
#define ZZ_SEAM_SETTER(Type, Name)                                                 \
public:                                                                            \
    void set##Name(Type value, ExplorerModelSeam) { set##Name(std::move(value)); }

// A published property whose setter only assigns.
#define ZZ_PUBLISHED_AS(Type, name, Name, access)                      \
    ZZ_PROPERTY_CORE_AS(Type, name, Name, access)                      \
    ZZ_SEAM_SETTER(Type, Name)                                         \
                                                                       \
access:                                                                \
    void set##Name(Type value) { assign##Name(std::move(value)); }     \
    Type m_##name

// A published property the owner chooses through a page (the workspace, the
// map mode, the selection…): its setter is public.
#define ZZ_CHOSEN_AS(Type, name, Name, access)                         \
    ZZ_PROPERTY_CORE_AS(Type, name, Name, access)                      \
public:                                                                \
    void set##Name(Type value) { assign##Name(std::move(value)); }     \
                                                                       \
access:                                                                \
    Type m_##name
