// SPDX-License-Identifier: MIT
// Record identities: random version-4 UUIDs in upper-case text.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace diskcore {

struct Uuid {
    std::array<uint8_t, 16> bytes{};

    // A random version-4 UUID from the system's cryptographic generator
    // (OpenSSL RAND_bytes). Throws EngineError (POSIX EIO) when the generator
    // fails. Any thread.
    static Uuid random();

    // Parses the canonical 36-character form (8-4-4-4-12 hexadecimal digits
    // joined by "-"), either case. Anything else gives nothing.
    static std::optional<Uuid> parse(std::string_view text);

    // The canonical 36-character form in upper case.
    std::string text() const;

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;
};

}  // namespace diskcore
