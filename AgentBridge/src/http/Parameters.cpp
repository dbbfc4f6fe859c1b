// SPDX-License-Identifier: MIT
#include "agentbridge/http/Parameters.h"

namespace agentbridge::parameters {

// Turns a URL query or a form body into a map of decoded names and values, or into nothing if one
// item is malformed or a name repeats, so a caller never gets a partial map.
std::optional<ParameterMap> query(const Url& url) {
    ParameterMap map;
    for (const RawQueryItem& item : url.rawQueryItems()) {
        if (!item.value) {
            return std::nullopt;
        }
        auto name = url::percentDecoded(item.name, true);
        auto value = url::percentDecoded(*item.value, true);
        if (!name || !value) {
            return std::nullopt;
        }
        // Names are compared after decoding, so "a=1&%61=2" is a repeat.
        if (!map.emplace(std::move(*name), std::move(*value)).second) {
            return std::nullopt;
        }
    }
    return map;
}

std::optional<ParameterMap> form(std::string_view body) {
    if (body.empty()) {
        return std::nullopt;
    }
    ParameterMap map;
    size_t start = 0;
    while (true) {
        size_t amp = body.find('&', start);
        std::string_view piece =
            body.substr(start, amp == std::string_view::npos ? amp : amp - start);
        // Splits at the first '=': "a=b=c" gives the name a and the value b=c.
        size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            return std::nullopt;
        }
        auto name = url::percentDecoded(piece.substr(0, eq), true);
        auto value = url::percentDecoded(piece.substr(eq + 1), true);
        if (!name || !value || name->empty()) {
            return std::nullopt;
        }
        if (!map.emplace(std::move(*name), std::move(*value)).second) {
            return std::nullopt;
        }
        if (amp == std::string_view::npos) {
            break;
        }
        // After a trailing '&' the next piece is empty and has no '=', so "a=1&" is refused.
        start = amp + 1;
    }
    return map;
}

}  // namespace agentbridge::parameters
