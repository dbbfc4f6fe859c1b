// SPDX-License-Identifier: MIT
#include "welloby/WellobyClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "WellobyText.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Threads.h"
#include "welloby/WellobyBatch.h"

namespace welloby {
namespace {

// Queues events and logs under one mutex and sends them from a drain thread that exists only while
// there is something to send. track and log validate an item and enqueue it; a full batch, the
// flush timer, a heartbeat, flush or close can then ask for the drain, which takes batches off the
// front until nothing is owed. Functions ending in Locked expect the mutex to be held, as does
// send, which lets go of it around the network call and the retry pauses. Timer threads hold the
// state weakly, the drain thread strongly.
constexpr int64_t kDayMilliseconds = 86'400'000;
constexpr int kAttempts = 3;
// One pause fewer than kAttempts, since nothing follows the last try; raising kAttempts needs a
// further entry here.
constexpr uint64_t kRetryPauses[] = {100'000'000, 200'000'000};

using Item = std::variant<WellobyEvent, WellobyLog>;

std::optional<std::string> urlPart(CURLU* url, CURLUPart part) {
    char* value = nullptr;
    // A part the URL does not have, such as a user, is reported as an error code and so becomes no
    // value. The text belongs to libcurl's allocator, hence curl_free.
    if (curl_url_get(url, part, &value, 0) != CURLUE_OK || !value) {
        return std::nullopt;
    }
    std::string text(value);
    curl_free(value);
    return text;
}

bool lowerCaseEquals(std::string_view text, std::string_view lower) {
    return text.size() == lower.size() &&
           std::equal(text.begin(), text.end(), lower.begin(), [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
           });
}

}  // namespace

// The client's state, shared with its drain thread (which keeps it alive
// while a batch is in flight) and reached weakly by its timers.
struct WellobyClient::Impl : std::enable_shared_from_this<Impl> {
    std::string endpoint;
    std::string publicKey;
    std::shared_ptr<WellobyTransport> transport;
    WellobyClock now;
    WellobySleep sleep;

    mutable std::mutex mutex;
    std::condition_variable changed;
    bool active = false;
    bool closed = false;
    bool destroying = false;
    std::deque<Item> pending;
    int64_t inFlight = 0;
    int64_t accepted = 0;
    int64_t dropped = 0;
    int64_t retries = 0;
    bool draining = false;
    uint64_t drainsEnded = 0;
    std::shared_ptr<WellobyTaskToken> flushTimer;
    std::shared_ptr<WellobyTaskToken> heartbeatTimer;
    int liveTimers = 0;
    // The drain and timer threads, by serial, and the serials of those that
    // have done their work and only unwind: they are joined by the next
    // start of a thread or by the client's destruction, so none outlives
    // the client (a thread still ending while the process exits is undefined).
    std::map<uint64_t, std::thread> threads;
    std::vector<uint64_t> finishedThreads;
    uint64_t nextThread = 0;
    uint64_t drainThread = 0;
    // A heartbeat is owed; any batch taken from the queue settles it, because it carries the
    // active flag too.
    bool heartbeatDue = false;
    std::string sessionID = randomUuidText();
    int64_t sessionDay = 0;
    int64_t lastActivity = 0;

    // --- under the lock ---

    void enqueueLocked(Item item) {
        // With 175 waiting and 25 in flight the sum is 200, so the new item is dropped; the ones
        // already queued are kept.
        if (pending.size() + static_cast<size_t>(inFlight) >= kQueueCap) {
            ++dropped;
            return;
        }
        refreshSessionLocked();
        pending.push_back(std::move(item));
        if (pending.size() >= kBatchSize) {
            requestDrainLocked();
        }
        // Does nothing if a drain is running or was just started; otherwise the first waiting item
        // sets the 2-second timer, and later items do not extend it.
        scheduleFlushLocked();
    }

    void refreshSessionLocked() {
        // Calls the supplied clock with the lock held, so the clock must not call back into the
        // client: the mutex is not recursive.
        const int64_t t = now();
        const int64_t day = t / kDayMilliseconds;
        // An idle gap of 1,799,999 ms keeps the session and 1,800,000 ms (30 minutes) replaces it,
        // as does a new UTC day. A clock set back gives a negative gap, which alone does not end
        // the session.
        if (t - lastActivity > kLongestSessionGap || day != sessionDay) {
            sessionID = randomUuidText();
            sessionDay = day;
        }
        lastActivity = t;
    }

    void requestDrainLocked() {
        if (draining || (pending.empty() && !heartbeatDue)) {
            return;
        }
        cancel(flushTimer);
        // The captured serial matches the one startThreadLocked hands out because both read
        // nextThread under one lock hold. The new thread first waits for this mutex, so draining
        // and drainThread are set before it acts on the queue.
        auto serial = startThreadLocked([self = shared_from_this(), serial = nextThread] { self->drainLoop(serial); });
        // Without a thread the items wait: the next event or timer asks again.
        draining = serial.has_value();
        drainThread = serial.value_or(0);
    }

    // Starts `body` on a thread of its own, `body` having been told the
    // serial nextThread holds now; joins the threads that have finished.
    // Nothing when the system gives no thread.
    template <typename Body>
    std::optional<uint64_t> startThreadLocked(Body body) {
        for (uint64_t done : finishedThreads) {
            auto finished = threads.find(done);
            // Joining with the lock held does not block on the lock itself: a thread lists its
            // serial during its last hold of the mutex and afterwards only unwinds.
            finished->second.join();
            threads.erase(finished);
        }
        finishedThreads.clear();
        auto thread = diskcore::tryStartThread("zz.health", std::move(body));
        if (!thread) {
            return std::nullopt;
        }
        const uint64_t serial = nextThread++;
        threads.emplace(serial, std::move(*thread));
        return serial;
    }

    static void cancel(std::shared_ptr<WellobyTaskToken>& timer) {
        if (timer) {
            timer->cancel();
            timer.reset();
        }
    }

    // Starts a timer thread: sleeps `delay`, then runs `fire` under the lock
    // unless the timer was cancelled or the client is going away. Null when
    // the system gives no thread: that timer never fires.
    std::shared_ptr<WellobyTaskToken> startTimerLocked(uint64_t delay, void (Impl::*fire)()) {
        auto token = std::make_shared<WellobyTaskToken>();
        ++liveTimers;
        std::weak_ptr<Impl> weak = weak_from_this();
        auto started = startThreadLocked([weak, token, delay, fire, sleeper = sleep, serial = nextThread] {
            sleeper(delay, *token);
            if (auto self = weak.lock()) {
                std::lock_guard lock(self->mutex);
                // Tested under the lock, where the client also cancels its timers, so a timer
                // cancelled while its thread was waiting for the lock does not fire.
                if (!token->isCancelled() && !self->destroying) {
                    (self.get()->*fire)();
                }
                --self->liveTimers;
                // Listed only after fire has run: fire may start a thread, which joins every
                // listed serial, and this thread must not join itself.
                self->finishedThreads.push_back(serial);
                self->changed.notify_all();
            }
        });
        if (!started) {
            --liveTimers;
            return nullptr;
        }
        return token;
    }

    void scheduleFlushLocked() {
        if (flushTimer || draining || pending.empty()) {
            return;
        }
        flushTimer = startTimerLocked(kFlushDelay, &Impl::flushTimerFired);
    }

    void flushTimerFired() {
        // Cleared first because requestDrainLocked may return early, and a spent timer left in the
        // field would keep scheduleFlushLocked from starting another.
        flushTimer.reset();
        requestDrainLocked();
    }

    void heartbeatLocked() {
        heartbeatTimer.reset();
        if (!active || closed) {
            return;
        }
        heartbeatDue = true;
        requestDrainLocked();
        // Each firing arms the next, so the chain ends as soon as one finds the client inactive or
        // closed.
        heartbeatTimer = startTimerLocked(kHeartbeatPeriod, &Impl::heartbeatLocked);
    }

    void waitForDrainLocked(std::unique_lock<std::mutex>& lock) {
        if (!draining) {
            return;
        }
        // Waits on the count rather than on draining: if it is 4 now and a new drain starts right
        // after this one ends, draining is true again but the count is 5, so the caller still
        // wakes.
        const uint64_t ended = drainsEnded;
        changed.wait(lock, [&] { return drainsEnded != ended; });
    }

    // --- the drain thread ---

    void drainLoop(uint64_t serial) {
        std::unique_lock lock(mutex);
        for (;;) {
            if (!pending.empty()) {
                const size_t n = std::min(kBatchSize, pending.size());
                std::vector<Item> batch(
                    std::make_move_iterator(pending.begin()),
                    std::make_move_iterator(pending.begin() + static_cast<ptrdiff_t>(n)));
                pending.erase(pending.begin(), pending.begin() + static_cast<ptrdiff_t>(n));
                heartbeatDue = false;
                inFlight += static_cast<int64_t>(n);
                send(lock, std::move(batch));
                inFlight -= static_cast<int64_t>(n);
            } else if (heartbeatDue) {
                heartbeatDue = false;
                send(lock, {});
            } else {
                // Cleared in the same lock hold that found nothing left, so an item queued
                // afterwards sees no drain and starts its own timer instead of being stranded.
                draining = false;
                ++drainsEnded;
                finishedThreads.push_back(serial);
                changed.notify_all();
                return;
            }
        }
    }

    // Called with the lock held; releases it while encoding's result is
    // sent and while pausing between attempts.
    void send(std::unique_lock<std::mutex>& lock, std::vector<Item> items) {
        const auto n = static_cast<int64_t>(items.size());
        // Sending counts as activity, so heartbeats keep a session alive across a long time
        // without events, until the UTC day changes.
        refreshSessionLocked();
        WellobyBatch batch;
        batch.public_key = publicKey;
        batch.batch_id = randomUuidText();
        batch.session_id = sessionID;
        batch.active = active;
        for (const Item& item : items) {
            if (const auto* event = std::get_if<WellobyEvent>(&item)) {
                // Copied, not moved: items must stay whole in case the body proves too large and
                // has to be split.
                batch.events.push_back(*event);
            } else {
                batch.logs.push_back(std::get<WellobyLog>(item));
            }
        }
        std::string body;
        try {
            body = encodeBatch(batch);
        } catch (const diskcore::EngineError&) {
            dropped += n;
            return;
        }
        // 25 items split into 12 and 13, sent one after the other in queue order with a batch_id
        // of their own, and split again if still too large. A single item over the limit is
        // dropped.
        if (body.size() > kLargestBody) {
            if (n >= 2) {
                std::vector<Item> second(std::make_move_iterator(items.begin() + n / 2),
                                         std::make_move_iterator(items.end()));
                items.resize(static_cast<size_t>(n / 2));
                send(lock, std::move(items));
                send(lock, std::move(second));
            } else {
                dropped += n;
            }
            return;
        }
        // Built once, so every retry repeats the same body and batch_id.
        WellobyRequest request;
        request.url = endpoint;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = std::move(body);
        WellobyTaskToken neverCancelled;
        for (int attempt = 1;; ++attempt) {
            // Released so that track, log and the timers are not held up by the network.
            lock.unlock();
            std::optional<int64_t> status;
            try {
                status = transport->send(request).statusCode;
            } catch (...) {
                // No status: retried, then counted as dropped below.
            }
            lock.lock();
            if (status && *status >= 200 && *status <= 299) {
                accepted += n;
                return;
            }
            // An exception, 429 or 500 and above is tried again, up to three tries in all; a
            // status such as 404, or 0 for a reply that is not HTTP, drops the items at once.
            // Three failed tries leave retries 2 higher, after pauses of 100 and 200 ms.
            const bool retryable = !status || *status == 429 || *status >= 500;
            if (!retryable || attempt == kAttempts) {
                dropped += n;
                return;
            }
            ++retries;
            lock.unlock();
            sleep(kRetryPauses[attempt - 1], neverCancelled);
            lock.lock();
        }
    }
};

WellobyClient::WellobyClient(std::string_view endpoint, std::string publicKey,
                             std::shared_ptr<WellobyTransport> transport, WellobyClock now,
                             WellobySleep sleep)
    : m_impl(std::make_shared<Impl>()) {
    auto address = batchAddress(endpoint);
    if (!address) {
        throw diskcore::EngineError(kErrorDomain, static_cast<int>(WellobyError::invalidEndpoint),
                                    "The health service address is not a valid https address.");
    }
    if (!isValidPublicKey(publicKey)) {
        throw diskcore::EngineError(kErrorDomain, static_cast<int>(WellobyError::invalidPublicKey),
                                    "The health key does not have the expected form.");
    }
    Impl& impl = *m_impl;
    impl.endpoint = std::move(*address);
    impl.publicKey = std::move(publicKey);
    impl.transport = std::move(transport);
    impl.now = std::move(now);
    impl.sleep = std::move(sleep);
    // Starting from the current time keeps the first event from looking like the end of a long
    // idle gap, which would replace the sessionID just made.
    const int64_t t = impl.now();
    impl.lastActivity = t;
    impl.sessionDay = t / kDayMilliseconds;
}

WellobyClient::~WellobyClient() {
    std::unique_lock lock(m_impl->mutex);
    m_impl->destroying = true;
    Impl::cancel(m_impl->flushTimer);
    Impl::cancel(m_impl->heartbeatTimer);
    // Timer threads hold the state only weakly: wait until each has seen the
    // cancellation, so none outlives the client's owner.
    m_impl->changed.wait(lock, [this] { return m_impl->liveTimers == 0; });
    // Every thread but a drain still sending has finished its work: join
    // them. A drain still sending keeps the state alive and ends on its own
    // (closing waits for it, within the caller's limit).
    std::map<uint64_t, std::thread> threads = std::move(m_impl->threads);
    m_impl->threads.clear();
    m_impl->finishedThreads.clear();
    if (m_impl->draining) {
        threads.at(m_impl->drainThread).detach();
    }
    lock.unlock();
    for (auto& [serial, thread] : threads) {
        // False for the drain detached above; joining it would throw.
        if (thread.joinable()) {
            thread.join();
        }
    }
}

void WellobyClient::track(std::string_view name, std::optional<std::string> screen) {
    std::lock_guard lock(m_impl->mutex);
    Impl& impl = *m_impl;
    if (impl.closed || !text::isSlug(name, text::SlugKind::eventName) ||
        (screen && !text::isSlug(*screen, text::SlugKind::screenName))) {
        ++impl.dropped;
        return;
    }
    impl.enqueueLocked(
        WellobyEvent{randomUuidText(), impl.now(), std::string(name), std::move(screen)});
}

void WellobyClient::log(std::string_view event, WellobyLogLevel level, WellobyProps props,
                        std::optional<std::string> title, std::optional<std::string> description,
                        std::optional<std::string> icon) {
    std::lock_guard lock(m_impl->mutex);
    Impl& impl = *m_impl;
    bool valid =
        !impl.closed && text::isSlug(event, text::SlugKind::logEvent) && props.size() <= 40;
    for (auto it = props.begin(); valid && it != props.end(); ++it) {
        const auto& [key, value] = *it;
        const size_t keyLength = text::utf16Length(key);
        valid = keyLength >= 1 && keyLength <= 64;
        if (const auto* string = value.stringValue()) {
            valid = valid && text::utf16Length(*string) <= 500;
        } else if (const auto* number = value.numberValue()) {
            valid = valid && std::isfinite(*number);
        }
    }
    valid = valid && text::isValidText(title, 200) && text::isValidText(description, 2000) &&
            text::isValidText(icon, 16);
    if (!valid) {
        ++impl.dropped;
        return;
    }
    impl.enqueueLocked(WellobyLog{randomUuidText(), impl.now(), std::string(event), level,
                                  std::move(props), std::move(title), std::move(description),
                                  std::move(icon)});
}

void WellobyClient::setActive(bool active) {
    std::lock_guard lock(m_impl->mutex);
    Impl& impl = *m_impl;
    if (impl.closed || active == impl.active) {
        return;
    }
    impl.active = active;
    Impl::cancel(impl.heartbeatTimer);
    if (active) {
        impl.heartbeatTimer = impl.startTimerLocked(kHeartbeatPeriod, &Impl::heartbeatLocked);
    }
    // Going inactive cancels an owed heartbeat, but the request below still sends waiting items
    // without the flush delay; with none waiting it does nothing.
    impl.heartbeatDue = active;
    impl.requestDrainLocked();
}

void WellobyClient::flush() {
    std::unique_lock lock(m_impl->mutex);
    m_impl->requestDrainLocked();
    // Must not be reached from inside transport->send: that runs on the drain thread, which would
    // then wait for its own end. Returns at once when no drain is running, also when no thread
    // could be started.
    m_impl->waitForDrainLocked(lock);
}

WellobyDiagnostics WellobyClient::diagnostics() const {
    std::lock_guard lock(m_impl->mutex);
    const Impl& impl = *m_impl;
    return {impl.accepted, impl.dropped, impl.retries,
            static_cast<int64_t>(impl.pending.size()) + impl.inFlight};
}

void WellobyClient::close() {
    std::unique_lock lock(m_impl->mutex);
    Impl& impl = *m_impl;
    if (impl.closed) {
        impl.waitForDrainLocked(lock);
        return;
    }
    // Set before the wait, which releases the lock, so that track and log add nothing while the
    // rest goes out.
    impl.closed = true;
    impl.active = false;
    impl.heartbeatDue = false;
    Impl::cancel(impl.flushTimer);
    Impl::cancel(impl.heartbeatTimer);
    impl.requestDrainLocked();
    impl.waitForDrainLocked(lock);
    impl.pending.clear();
}

const std::string& WellobyClient::endpoint() const {
    return m_impl->endpoint;
}

bool WellobyClient::isValidPublicKey(std::string_view key) {
    if (key.size() != kKeyPrefix.size() + 64 || key.substr(0, kKeyPrefix.size()) != kKeyPrefix) {
        return false;
    }
    return std::all_of(key.begin() + static_cast<ptrdiff_t>(kKeyPrefix.size()), key.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> WellobyClient::batchAddress(std::string_view endpoint) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), &curl_url_cleanup);
    const std::string text(endpoint);
    if (!url || text.find_first_of("\r\n\t ") != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
    const auto host = urlPart(url.get(), CURLUPART_HOST);
    if (!scheme || !lowerCaseEquals(*scheme, "https") || !host || host->empty() ||
        urlPart(url.get(), CURLUPART_USER) || urlPart(url.get(), CURLUPART_PASSWORD)) {
        return std::nullopt;
    }
    std::string path = urlPart(url.get(), CURLUPART_PATH).value_or("/");
    // A path of "/api" and one of "/api/" both give "/api/v1/native", and "/" gives "/v1/native";
    // a query in the endpoint is kept, since only the path is replaced.
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    path += "v1/native";
    if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK) {
        return std::nullopt;
    }
    return urlPart(url.get(), CURLUPART_URL);
}

WellobyClock WellobyClient::systemClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

WellobySleep WellobyClient::defaultSleep() {
    return [](uint64_t nanoseconds, const WellobyTaskToken& token) {
        token.waitFor(std::chrono::nanoseconds(nanoseconds));
    };
}

}  // namespace welloby
