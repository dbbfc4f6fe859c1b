// SPDX-License-Identifier: MIT
// A change figure (such as +12 %), its direction and whether it is good news.
#pragma once

#include <QString>
#include <optional>

namespace quovary {

struct QVDelta {
    enum class Direction { up, down, flat };
    // How the pill is coloured: flat is always muted; otherwise good news is
    // success and bad news destructive.
    enum class Tone { muted, success, destructive };

    QString value;
    Direction direction = Direction::flat;
    bool good = false;

    // `good` absent: good exactly when the direction is up.
    QVDelta(QString value, Direction direction, std::optional<bool> good = std::nullopt)
        : value(std::move(value)),
          direction(direction),
          good(good.value_or(direction == Direction::up)) {}

    Tone tone() const {
        if (direction == Direction::flat) {
            return Tone::muted;
        }
        return good ? Tone::success : Tone::destructive;
    }
    // ↑, ↓ or →, by direction alone.
    QChar arrow() const {
        switch (direction) {
            case Direction::up:
                return QChar(0x2191);
            case Direction::down:
                return QChar(0x2193);
            case Direction::flat:
                break;
        }
        return QChar(0x2192);
    }
    // The arrow, a space and the value.
    QString text() const { return arrow() + QLatin1Char(' ') + value; }

    bool operator==(const QVDelta&) const = default;
};

}  // namespace quovary
