// SPDX-License-Identifier: MIT
// The transport over libcurl: HTTPS only, no cookies, no cache, no
// redirects, every exchange bounded by 2 seconds.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "welloby/WellobyTransport.h"

namespace welloby {

class WellobyCurlTransport : public WellobyTransport {
public:
    struct Options {
        // A PEM file of the only certificates to trust (the system's store
        // is then ignored); none for the system's store.
        std::optional<std::string> caFile;
        // Bounds each exchange as a whole, whatever the request's own
        // time-out.
        std::chrono::milliseconds exchangeTimeout{2000};
    };

    WellobyCurlTransport();
    explicit WellobyCurlTransport(Options options);

    // Performs the request as one exchange and ignores the reply's body.
    // Throws EngineError("WellobyCurlTransport", …) without sending anything
    // for a URL that is not https or a header name or value that holds a
    // line break, and with libcurl's code and sentence when the exchange
    // fails. Thread-safe (each call has its own handle).
    WellobyResponse send(const WellobyRequest& request) override;

private:
    Options m_options;
};

}  // namespace welloby
