// SPDX-License-Identifier: MIT
// A registration that is undone when it goes.
#pragma once

#include <functional>
#include <utility>

namespace zizarer {

// Runs its removal once: when it is destroyed or assigned over. Move-only;
// an empty one removes nothing.
class ScopedRegistration {
public:
    ScopedRegistration() = default;
    explicit ScopedRegistration(std::function<void()> remove) : m_remove(std::move(remove)) {}
    ScopedRegistration(ScopedRegistration&& other) noexcept : m_remove(std::exchange(other.m_remove, nullptr)) {}
    ScopedRegistration& operator=(ScopedRegistration&& other) noexcept {
        if (this != &other) {
            release();
            m_remove = std::exchange(other.m_remove, nullptr);
        }
        return *this;
    }
    ScopedRegistration(const ScopedRegistration&) = delete;
    ScopedRegistration& operator=(const ScopedRegistration&) = delete;
    ~ScopedRegistration() { release(); }

    // Keeps what was registered for the rest of the process.
    void keep() { m_remove = nullptr; }

private:
    void release() {
        if (auto remove = std::exchange(m_remove, nullptr)) {
            remove();
        }
    }

    std::function<void()> m_remove;
};

}  // namespace zizarer
