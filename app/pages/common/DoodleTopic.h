// SPDX-License-Identifier: MIT
// The subjects of the small page illustrations.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>

namespace zizarer {

// One of the nine drawings of the illustration sheet, in sheet order: the
// raw value r sits at row r / 3, column r % 3 of the 3 × 3 sheet. A plain
// value; any thread.
class DoodleTopic {
public:
    enum Value : int {
        overview = 0,
        explore = 1,
        applications = 2,
        duplicates = 3,
        snapshots = 4,
        monitor = 5,
        cleanup = 6,
        thanks = 7,
        agents = 8,
    };
    static constexpr int kCount = 9;
    static constexpr int kColumns = 3;

    constexpr DoodleTopic(Value value)
        : m_value(value) {}  // NOLINT: implicit, like the enumeration

    // The topic of `raw`; none outside 0…8 (negative values included).
    static constexpr std::optional<DoodleTopic> fromRaw(int raw) {
        if (raw < 0 || raw >= kCount) {
            return std::nullopt;
        }
        return DoodleTopic(static_cast<Value>(raw));
    }

    constexpr int rawValue() const { return m_value; }
    constexpr int row() const { return m_value / kColumns; }
    constexpr int column() const { return m_value % kColumns; }

    friend constexpr bool operator==(DoodleTopic a, DoodleTopic b) {
        return a.m_value == b.m_value;
    }

private:
    Value m_value;
};

}  // namespace zizarer

template <>
struct std::hash<zizarer::DoodleTopic> {
    size_t operator()(zizarer::DoodleTopic topic) const noexcept {
        return std::hash<int>{}(topic.rawValue());
    }
};
