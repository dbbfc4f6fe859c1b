// SPDX-License-Identifier: MIT
// The URL parser: a parsed URL serialises to its text and parses back to the
// same components; an appended query item reads back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>

#include "agentbridge/http/Url.h"
#include "diskcore/foundation/Utf8.h"

using namespace agentbridge;

namespace {

// Splits the input into a query name, a value and the URL text, then checks parsing, serialising
// and appending against each other. A broken property aborts, which libFuzzer reports as a crash,
// while text that does not parse just ends the run.
void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool same(const Url& a, const Url& b) {
    return a.scheme() == b.scheme() && a.hasAuthority() == b.hasAuthority() &&
           a.user() == b.user() && a.password() == b.password() && a.host() == b.host() &&
           a.portText() == b.portText() && a.path() == b.path() && a.query() == b.query() &&
           a.fragment() == b.fragment();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    // Name and value are taken first, at most 64 bytes each, because the URL text uses up whatever
    // is left.
    std::string name = provider.ConsumeRandomLengthString(64);
    std::string value = provider.ConsumeRandomLengthString(64);
    std::string text = provider.ConsumeRemainingBytesAsString();
    auto url = Url::parse(text);
    if (!url) {
        return 0;
    }
    require(url->text() == text);
    auto again = Url::parse(url->text());
    require(again && same(*url, *again));
    (void)url->decodedPath();
    (void)url->port();

    if (url->fragment()) {
        return 0;
    }
    // Exactly one more item must appear: a name such as "a&b" would read back as two if it were
    // appended unescaped.
    size_t before = url->rawQueryItems().size();
    url->appendQueryItem(name, value);
    auto appended = Url::parse(url->text());
    require(appended.has_value());
    auto items = appended->rawQueryItems();
    require(items.size() == before + 1);
    const RawQueryItem& last = items.back();
    require(last.value.has_value());
    // Arbitrary bytes need not be UTF-8, so the exact round trip is required only of valid text.
    if (diskcore::utf8::isValid(name) && diskcore::utf8::isValid(value)) {
        require(url::percentDecoded(last.name, true) == name);
        require(url::percentDecoded(*last.value, true) == value);
    }
    return 0;
}
