// SPDX-License-Identifier: MIT
#include "welloby/WellobyCurlTransport.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

#include "diskcore/foundation/Error.h"

namespace welloby {
namespace {

// Sends one HTTPS request through libcurl and returns the status code, dropping the response body.
// send() checks the URL and headers before it creates a handle, then copies the headers into a
// curl list, sets the options and blocks in curl_easy_perform. Failures there are thrown as
// EngineError under this domain, while an HTTP error status such as 503 is an ordinary result.
// Calls have a handle of their own and share just m_options and the process-wide setup started by
// the constructor.
constexpr const char* kDomain = "WellobyCurlTransport";

// The once_flag limits the process-wide libcurl setup to one call, even when several threads
// construct transports.
void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool hasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != std::string_view::npos;
}

bool isHttps(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    // With flags 0 a URL without a scheme fails to parse, so "host/path" is refused here.
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        return false;
    }
    char* scheme = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK) {
        return false;
    }
    // The scheme string belongs to libcurl, so it is compared before curl_free releases it.
    const bool secure = std::string_view(scheme) == "https";
    curl_free(scheme);
    return secure;
}

// Returning fewer bytes than offered would make libcurl fail the transfer, and with no callback it
// would write the body to stdout.
size_t discardBody(char*, size_t size, size_t count, void*) {
    return size * count;
}

}  // namespace

WellobyCurlTransport::WellobyCurlTransport() : WellobyCurlTransport(Options{}) {}

WellobyCurlTransport::WellobyCurlTransport(Options options) : m_options(std::move(options)) {
    initialiseOnce();
}

WellobyResponse WellobyCurlTransport::send(const WellobyRequest& request) {
    if (!isHttps(request.url)) {
        throw diskcore::EngineError(kDomain, 1, "The health service address must use https.");
    }
    for (const auto& [name, value] : request.headers) {
        // A value such as "a\r\nX: 1" would otherwise go out as two headers.
        if (hasLineBreak(name) || hasLineBreak(value)) {
            throw diskcore::EngineError(kDomain, 2, "A request header holds a line break.");
        }
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                               &curl_easy_cleanup);
    if (!handle) {
        throw diskcore::EngineError(kDomain, CURLE_FAILED_INIT, "The HTTP client could not start.");
    }
    CURL* curl = handle.get();
    curl_slist* headers = nullptr;
    for (const auto& [name, value] : request.headers) {
        headers = curl_slist_append(headers, (name + ": " + value).c_str());
    }
    // Keep libcurl from adding "Expect: 100-continue" to larger bodies.
    headers = curl_slist_append(headers, "Expect:");
    // The list must outlive curl_easy_perform, since the handle keeps a bare pointer to it; this
    // owner also frees it when send() throws.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headerList(headers,
                                                                           &curl_slist_free_all);

    const auto timeout = std::min(request.timeout, m_options.exchangeTimeout);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // POSTFIELDS implies POST, and CUSTOMREQUEST above replaces the verb. The body is not copied,
    // so request must stay alive until the transfer ends; the explicit size keeps libcurl from
    // stopping at a zero byte.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &discardBody);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (m_options.caFile) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, m_options.caFile->c_str());
        // Clears the default certificate directory, so that its roots do not count beside caFile.
        curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
    }
    const CURLcode result = curl_easy_perform(curl);
    if (result != CURLE_OK) {
        throw diskcore::EngineError(kDomain, static_cast<int>(result), curl_easy_strerror(result));
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return WellobyResponse{status};
}

}  // namespace welloby
