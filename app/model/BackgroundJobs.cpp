// SPDX-License-Identifier: MIT
#include "model/BackgroundJobs.h"

#include <QRunnable>

namespace zizarer {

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

BackgroundJobs::BackgroundJobs(QObject* context, int maxThreads)
    : m_shared(std::make_shared<Shared>()), m_pool(std::make_unique<QThreadPool>()) {
    m_shared->context = context;
    m_pool->setMaxThreadCount(maxThreads);
    m_pool->setExpiryTimeout(5000);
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
        std::lock_guard lock(m_shared->mutex);
        m_shared->context = nullptr;
    }
    for (auto& [id, token] : m_tokens) {
        token.cancel();
    }
    m_tokens.clear();
    m_pool->waitForDone();
}

void BackgroundJobs::waitForIdle() { m_pool->waitForDone(); }

void BackgroundJobs::start(std::function<void()> body) {
    m_pool->start(QRunnable::create(std::move(body)));
}

uint64_t BackgroundJobs::track(const diskcore::CancellationToken& token) {
    uint64_t id = m_nextId++;
    m_tokens.emplace(id, token);
    return id;
}

void BackgroundJobs::untrack(uint64_t id) { m_tokens.erase(id); }

}  // namespace zizarer
