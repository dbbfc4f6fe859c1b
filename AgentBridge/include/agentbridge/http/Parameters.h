// SPDX-License-Identifier: MIT
// Query and form parameters of the OAuth routes.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "agentbridge/http/Url.h"

namespace agentbridge {

using ParameterMap = std::map<std::string, std::string>;

namespace parameters {

// The query items of `url` as a map. No query (or an empty one) gives an empty
// map. Names and values are decoded as a form is: "+" is a space, "%2B" a plus
// sign. None (malformed) when an item has no "=", a name repeats, an escape is
// invalid or a decoded text is not UTF-8.
std::optional<ParameterMap> query(const Url& url);

// An application/x-www-form-urlencoded body as a map. The body is split at
// every "&" with empty pieces kept; each piece must hold "=" (split at the
// first one); "+" becomes a space, then escapes are decoded. None (malformed)
// for an empty body, a piece without "=", an invalid escape, a decoded text
// that is not UTF-8, an empty name or a repeated name.
std::optional<ParameterMap> form(std::string_view body);

}  // namespace parameters
}  // namespace agentbridge
