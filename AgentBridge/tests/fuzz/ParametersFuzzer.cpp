// SPDX-License-Identifier: MIT
// Query and form parameters: whatever parses, written back with every name
// and value encoded, parses to the same map.
#include <cstdlib>
#include <string>

#include "agentbridge/http/Parameters.h"

using namespace agentbridge;

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::string encoded(const ParameterMap& map) {
    std::string out;
    for (const auto& [name, value] : map) {
        if (!out.empty()) {
            out += '&';
        }
        out += url::percentEncoded(name) + "=" + url::percentEncoded(value);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (auto form = parameters::form(text)) {
        require(!form->empty());
        require(parameters::form(encoded(*form)) == form);
    }
    if (auto url = Url::parse("http://127.0.0.1:1/authorize?" + text)) {
        if (auto query = parameters::query(*url)) {
            auto back = Url::parse("http://127.0.0.1:1/authorize?" + encoded(*query));
            require(back && parameters::query(*back) == query);
        }
    }
    return 0;
}
