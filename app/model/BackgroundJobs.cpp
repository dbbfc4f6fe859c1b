// SPDX-License-Identifier: MIT
#include "model/BackgroundJobs.h"

#include <QTimer>
#include <chrono>

#include "model/AppLog.h"

namespace zizarer {

// Runs job bodies on a worker pool and queues calls back to the context object's thread. start
// retries a refused body by timer and finally queues its refusal callback. The shared context
// pointer, guarded by a mutex, doubles as the open flag: shutdown clears it, after which post and
// the retries do nothing. Tracked tokens let shutdown cancel jobs before it waits.
std::string describe(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

void logJobFailure(const std::exception_ptr& error, bool published) {
    const QString reason = QString::fromStdString(describe(error));
    if (published) {
        qCDebug(lcJobs).noquote() << "A background job failed:" << reason;
    } else {
        qCDebug(lcJobs).noquote() << "A background job failed after it was no longer wanted:" << reason;
    }
}

BackgroundJobs::BackgroundJobs(QObject* context, int maxThreads)
    : m_shared(std::make_shared<Shared>()),
      m_threads(WorkerThreads::make(static_cast<size_t>(std::max(maxThreads, 1)), std::chrono::seconds(5))) {
    m_shared->context = context;
}

BackgroundJobs::~BackgroundJobs() { shutdown(); }

void BackgroundJobs::post(std::function<void()> call) const {
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->context) {
        return;
    }
    QMetaObject::invokeMethod(m_shared->context, std::move(call), Qt::QueuedConnection);
}

void BackgroundJobs::shutdown() {
    {
        // The lock ends with this block: a finishing worker takes the same mutex to deliver, so
        // holding it during the wait below would deadlock.
        std::lock_guard lock(m_shared->mutex);
        m_shared->context = nullptr;
    }
    for (auto& [id, token] : m_tokens) {
        token.cancel();
    }
    m_tokens.clear();
    m_threads->waitForDone();
}

void BackgroundJobs::waitForIdle() { m_threads->waitForDone(); }

void BackgroundJobs::start(std::function<void()> body, std::function<void()> refused, int retries) {
    // Not moved, because a refused body is still needed for the retry.
    if (m_threads->start(body)) {
        return;
    }
    std::lock_guard lock(m_shared->mutex);
    if (!m_shared->context) {
        return;
    }
    // Starting from 40 retries at 250 ms, refusal comes after ten seconds of waiting.
    if (retries <= 0) {
        QMetaObject::invokeMethod(m_shared->context, std::move(refused), Qt::QueuedConnection);
        return;
    }
    QTimer::singleShot(kRetryMilliseconds, m_shared->context,
                       [this, shared = m_shared, body = std::move(body), refused = std::move(refused), retries] {
                           // A retry that fires after shutdown finds no context and starts
                           // nothing.
                           if (shared->context) {
                               start(body, refused, retries - 1);
                           }
                       });
}

uint64_t BackgroundJobs::track(const diskcore::CancellationToken& token) {
    // Ids start at 1 because 0 marks a handle without a job.
    uint64_t id = m_nextId++;
    m_tokens.emplace(id, token);
    return id;
}

void BackgroundJobs::untrack(uint64_t id) { m_tokens.erase(id); }

}  // namespace zizarer
