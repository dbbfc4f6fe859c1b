// SPDX-License-Identifier: MIT
// The health client: queues events and logs and sends them to the health
// service in batches of at most 25, and while its host is active sends a
// heartbeat batch at once and then every 30 seconds. After construction it
// never reports a failure: every outcome moves a counter.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "welloby/WellobyLogLevel.h"
#include "welloby/WellobyScalar.h"
#include "welloby/WellobyTaskToken.h"
#include "welloby/WellobyTransport.h"

namespace welloby {

// The codes of the EngineError (domain kErrorDomain) the constructor throws.
enum class WellobyError { invalidEndpoint = 1, invalidPublicKey = 2 };
inline constexpr const char* kErrorDomain = "Welloby";

struct WellobyDiagnostics {
    int64_t accepted = 0;
    int64_t dropped = 0;
    int64_t retries = 0;
    int64_t queued = 0;  // pending plus in flight
    friend bool operator==(const WellobyDiagnostics&, const WellobyDiagnostics&) = default;
};

// Milliseconds since 1970-01-01 UTC.
using WellobyClock = std::function<int64_t()>;
// Waits the given nanoseconds; returns at once when the token is cancelled.
// Called from the client's own threads.
using WellobySleep = std::function<void(uint64_t nanoseconds, const WellobyTaskToken& token)>;

// Thread-safe: every member may be called from any thread; calls are
// serialised on the client's lock. Batches go out one at a time on the
// client's drain thread; the flush and heartbeat timers run on threads of
// their own.
class WellobyClient {
public:
    // The fixed beginning of every per-user key.
    static constexpr std::string_view kKeyPrefix = "wby_native_";

    // `endpoint` must be an https address with a host and without a user or
    // password (the scheme in any letter case): otherwise EngineError
    // (kErrorDomain, invalidEndpoint). `publicKey` must be kKeyPrefix and 64
    // lower-case hexadecimal digits: otherwise EngineError(kErrorDomain,
    // invalidPublicKey); the endpoint is tested first. Batches go to the
    // endpoint with "v1/native" appended to its path. Starts nothing and
    // sends nothing.
    WellobyClient(std::string_view endpoint, std::string publicKey,
                  std::shared_ptr<WellobyTransport> transport, WellobyClock now = systemClock(),
                  WellobySleep sleep = defaultSleep());
    // Stops the timers (waiting for their threads to notice) and sends
    // nothing further; a batch in flight finishes on its own thread, which
    // keeps the client's state alive until then.
    ~WellobyClient();
    WellobyClient(const WellobyClient&) = delete;
    WellobyClient& operator=(const WellobyClient&) = delete;

    // Queues an event named `name` ("^[a-z][a-z0-9_.:-]*$", 1-64) with an
    // optional screen ("^[a-z][a-z0-9_-]*$", 1-64); counts it dropped when a
    // name fails, the client is closed or 200 items wait.
    void track(std::string_view name, std::optional<std::string> screen = std::nullopt);
    // Queues a log; dropped on a bad event name ("^[a-z0-9][a-z0-9_.:-]*$"),
    // more than 40 properties, an empty or too long key, a string value over
    // 500 or a non-finite number, a title, description or icon that is blank
    // or over 200, 2000 or 16 after trimming.
    void log(std::string_view event, WellobyLogLevel level, WellobyProps props = {},
             std::optional<std::string> title = std::nullopt,
             std::optional<std::string> description = std::nullopt,
             std::optional<std::string> icon = std::nullopt);
    // Records whether the host is active; activation sends a heartbeat at
    // once and every 30 s after. Ignored when closed or unchanged.
    void setActive(bool active);
    // Sends what is owed and blocks until the drain has ended.
    void flush();
    WellobyDiagnostics diagnostics() const;
    // Stops the timers, marks the client inactive and closed, sends what is
    // queued (no last heartbeat) and blocks until that send has ended. A
    // second call only waits for a running drain.
    void close();

    // The address batches are posted to.
    const std::string& endpoint() const;

    // The key form: kKeyPrefix and 64 characters of 0-9, a-f. Pure.
    static bool isValidPublicKey(std::string_view key);
    // `endpoint` with "v1/native" appended to its path, or none when it is
    // not a valid endpoint (see the constructor). Pure.
    static std::optional<std::string> batchAddress(std::string_view endpoint);
    // Fixed values of the client.
    static constexpr size_t kBatchSize = 25;
    static constexpr size_t kQueueCap = 200;
    static constexpr uint64_t kFlushDelay = 2'000'000'000;
    static constexpr uint64_t kHeartbeatPeriod = 30'000'000'000;
    static constexpr int64_t kLongestSessionGap = 1'799'999;
    static constexpr size_t kLargestBody = 65536;

    static WellobyClock systemClock();
    static WellobySleep defaultSleep();

    struct Impl;

private:
    std::shared_ptr<Impl> m_impl;
};

}  // namespace welloby
