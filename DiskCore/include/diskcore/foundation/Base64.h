// SPDX-License-Identifier: MIT
// Standard Base64 with padding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace diskcore::base64 {

std::string encode(std::string_view bytes);
// Strict: only the standard alphabet, length a multiple of 4, padding only at
// the end. Nothing on any fault.
std::optional<std::string> decode(std::string_view text);
// As written in hand-edited documents: white space anywhere and the final
// padding optional; otherwise as strict.
std::optional<std::string> decodeLenient(std::string_view text);

}  // namespace diskcore::base64
