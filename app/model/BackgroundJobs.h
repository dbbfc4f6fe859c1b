// SPDX-License-Identifier: MIT
// Runs work on worker threads and hands the outcome back to the interface
// thread, where a generation check decides whether it is still wanted.
#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Threads.h"
#include "model/WorkerThreads.h"

namespace zizarer {

// The handle of one running job: cancelling it sets the token the work polls.
// Copies share the token. A default handle belongs to no job.
class JobHandle {
public:
    JobHandle() = default;
    JobHandle(diskcore::CancellationToken token, uint64_t id) : m_token(std::move(token)), m_id(id) {}

    void cancel() const {
        if (m_id != 0) {
            m_token.cancel();
        }
    }
    bool isCancelled() const { return m_id != 0 && m_token.isCancelled(); }
    bool isValid() const { return m_id != 0; }
    const diskcore::CancellationToken& token() const { return m_token; }
    friend bool operator==(const JobHandle& a, const JobHandle& b) { return a.m_id == b.m_id; }

private:
    diskcore::CancellationToken m_token;
    uint64_t m_id = 0;
};

// How a job ended. Exactly one of: a value, an error, or cancelled (the work
// threw CancelledError or the token was set when it ended).
template <typename R>
struct JobOutcome {
    std::optional<R> value;
    std::exception_ptr error;
    bool cancelled = false;

    bool succeeded() const { return value.has_value(); }
    // The error's full sentence (EngineError message, std::exception what()).
    std::string errorMessage() const;
};

// The sentence of a captured exception.
std::string describe(const std::exception_ptr& error);

// Logs a job that ended with `error` as a debug line of zizarer.jobs, saying
// whether its outcome was still wanted. The model that shows the failure logs
// it as a warning in its own category.
void logJobFailure(const std::exception_ptr& error, bool published);

template <typename R>
std::string JobOutcome<R>::errorMessage() const {
    return describe(error);
}

// Owned by one model on the interface thread. Work runs on a private pool of
// at most `maxThreads` threads, started as jobs need them and ended after five
// idle seconds; results come back as queued calls on `context`'s thread. A
// thread the system refuses is no hang: the job waits for a running worker,
// or, when none runs, asks again for ten seconds (idle threads of other
// pools end meanwhile) and then ends with the error kNoThreadMessage.
// Destroying the owner cancels every job it started and waits for them, so
// nothing reaches a model that is gone. Every member but `post` must be
// called on the interface thread; `post` may be called from any thread.
class BackgroundJobs {
public:
    explicit BackgroundJobs(QObject* context, int maxThreads = 16);
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Queues `call` to run on the context's thread, in the order posted.
    // Dropped when the owner is already being destroyed. Any thread.
    void post(std::function<void()> call) const;

    // Runs `work(token)` on a worker. When it ends, `publish(outcome)` runs
    // on the interface thread, but only while `isCurrent()` (checked there)
    // answers true; a stale outcome publishes nothing. `token` lets the
    // caller share one cancellation flag between several jobs. Returns the
    // handle that cancels the work. The outcome belongs to that one
    // publication: `publish` may take its value by non-const reference and
    // move it out.
    template <typename Work, typename Publish>
    JobHandle run(Work work, Publish publish, std::function<bool()> isCurrent = {},
                  diskcore::CancellationToken token = {});

    // Runs `work(token)` here and now, as a job's worker does: the outcome
    // is cancelled when the token is already set or the work throws
    // CancelledError, an error when it throws anything else. Any thread.
    template <typename Work>
    static auto outcomeOf(Work& work, const diskcore::CancellationToken& token)
        -> JobOutcome<std::decay_t<std::invoke_result_t<Work&, const diskcore::CancellationToken&>>>;

    // Like `run` for work that needs no result handed back.
    template <typename Work>
    JobHandle detach(Work work, diskcore::CancellationToken token = {}) {
        return run([work = std::move(work)](const diskcore::CancellationToken& t) mutable {
            work(t);
            return true;
        }, [](const JobOutcome<bool>&) {}, {}, std::move(token));
    }

    // Cancels every running job and waits until all have ended. Outcomes that
    // were not delivered yet are dropped.
    void shutdown();

    // Waits (processing nothing) until no job runs; for tests and tools.
    void waitForIdle();

    // The most jobs that run at once.
    int maxThreads() const { return static_cast<int>(m_threads->maximum()); }

private:
    struct Shared {
        std::mutex mutex;
        QObject* context = nullptr;
    };
    // Queues `body` for a worker. When no worker runs and the system refuses
    // a thread for one, tries again every kRetryMilliseconds (threads of
    // other pools end when idle) until kRetries attempts are spent, then
    // runs `refused` instead, on the context's thread.
    void start(std::function<void()> body, std::function<void()> refused, int retries = kRetries);
    static constexpr int kRetries = 40;
    static constexpr int kRetryMilliseconds = 250;
    uint64_t track(const diskcore::CancellationToken& token);
    void untrack(uint64_t id);

    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<WorkerThreads> m_threads;
    uint64_t m_nextId = 1;
    std::map<uint64_t, diskcore::CancellationToken> m_tokens;
};

template <typename Work>
auto BackgroundJobs::outcomeOf(Work& work, const diskcore::CancellationToken& token)
    -> JobOutcome<std::decay_t<std::invoke_result_t<Work&, const diskcore::CancellationToken&>>> {
    JobOutcome<std::decay_t<std::invoke_result_t<Work&, const diskcore::CancellationToken&>>> outcome;
    if (token.isCancelled()) {
        outcome.cancelled = true;
        return outcome;
    }
    try {
        outcome.value.emplace(work(token));
    } catch (const diskcore::CancelledError&) {
        outcome.cancelled = true;
    } catch (...) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

template <typename Work, typename Publish>
JobHandle BackgroundJobs::run(Work work, Publish publish, std::function<bool()> isCurrent,
                              diskcore::CancellationToken token) {
    using R = std::decay_t<std::invoke_result_t<Work&, const diskcore::CancellationToken&>>;
    uint64_t id = track(token);
    JobHandle handle(token, id);
    auto shared = m_shared;
    // Hands the outcome to the interface thread, once.
    auto deliver = [this, shared, id, publish = std::move(publish),
                    isCurrent = std::move(isCurrent)](std::shared_ptr<JobOutcome<R>> outcome) mutable {
        std::lock_guard lock(shared->mutex);
        if (!shared->context) {
            return;
        }
        QMetaObject::invokeMethod(
            shared->context,
            [this, id, outcome, publish = std::move(publish), isCurrent = std::move(isCurrent)]() mutable {
                untrack(id);
                const bool current = !isCurrent || isCurrent();
                if (outcome->error) {
                    logJobFailure(outcome->error, current);
                }
                if (!current) {
                    return;
                }
                publish(*outcome);
            },
            Qt::QueuedConnection);
    };
    auto delivery = std::make_shared<decltype(deliver)>(std::move(deliver));
    start([delivery, token, work = std::move(work)]() mutable {
        (*delivery)(std::make_shared<JobOutcome<R>>(outcomeOf(work, token)));
    },
          [delivery] {
              auto outcome = std::make_shared<JobOutcome<R>>();
              outcome->error = std::make_exception_ptr(diskcore::noThreadError());
              (*delivery)(std::move(outcome));
          });
    return handle;
}

}  // namespace zizarer
