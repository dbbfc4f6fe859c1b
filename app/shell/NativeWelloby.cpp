// SPDX-License-Identifier: MIT
#include "shell/NativeWelloby.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "diskcore/foundation/Threads.h"
#include "model/AppLog.h"
#include "welloby/WellobyClient.h"
#include "welloby/WellobyCurlTransport.h"

namespace zizarer {

// One thread that runs the calls in order. It holds the client and its own
// state, so a call still running when the adapter goes finishes safely.
struct NativeWelloby::Worker {
    // Guards calls and stopping, which the interface thread and the worker thread share.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> calls;
    // Set once by the adapter's destructor and never cleared; it ends run() only after the queue
    // is empty.
    bool stopping = false;

    // Takes a shared pointer because the adapter may be destroyed while the loop runs: the
    // thread's own reference keeps the mutex, the queue and the condition alive until run()
    // returns.
    static void run(const std::shared_ptr<Worker>& self) {
        std::unique_lock lock(self->mutex);
        for (;;) {
            // The condition is tested before sleeping, so a call queued before the thread got here
            // is not missed.
            self->wake.wait(lock, [&] { return self->stopping || !self->calls.empty(); });
            // Waking with an empty queue can only mean stopping. Calls still queued at that moment
            // run first, so a close() asked for just before destruction is still carried out.
            if (self->calls.empty()) {
                return;
            }
            auto call = std::move(self->calls.front());
            self->calls.pop_front();
            // The call may block on the network. Keeping the mutex meanwhile would block the
            // interface thread in enqueue() or in the destructor.
            lock.unlock();
            call();
            lock.lock();
        }
    }
};

NativeWelloby::NativeWelloby(const std::optional<std::string>& publicKey, const Factory& factory,
                             QObject* parent)
    : QObject(parent) {
    if (!publicKey || publicKey->size() != 75 ||
        !welloby::WellobyClient::isValidPublicKey(*publicKey)) {
        return;
    }
    try {
        m_client = factory(*publicKey);
    } catch (...) {
        // No health reports this session.
        logFailure(lcShell, "Could not start the health client");
        m_client.reset();
    }
    if (m_client) {
        m_worker = std::make_shared<Worker>();
        // The thread captures the worker and not `this`, so it never touches the adapter.
        auto thread = diskcore::tryStartThread("zz.health", [worker = m_worker] { Worker::run(worker); });
        if (thread) {
            // Detached, so the destructor has no thread to join and can return while a call is
            // still running.
            thread->detach();
        } else {
            // Without its thread the client could only drop what it is given:
            // it is left out, as without a key.
            m_worker.reset();
            m_client.reset();
        }
    }
}

NativeWelloby::~NativeWelloby() {
    *m_alive = false;
    if (m_worker) {
        {
            // The flag changes under the mutex; otherwise the worker could test it, miss the
            // change and then sleep through the notification.
            std::lock_guard lock(m_worker->mutex);
            m_worker->stopping = true;
        }
        m_worker->wake.notify_all();
    }
}

// Needs m_worker, so callers check m_client first: the constructor keeps both or neither. Either
// function may be empty, and an empty `call` simply marks a place in the queue.
void NativeWelloby::enqueue(std::function<void()> call, std::function<void()> done) {
    auto finished = [alive = m_alive, done = std::move(done)] {
        // Back on the interface thread, and only while the adapter lives (the
        // flag is read and cleared there only).
        if (done) {
            // Posted to the application object because this runs on the worker thread, where the
            // adapter may already be gone.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, done] {
                    if (*alive) {
                        done();
                    }
                },
                Qt::QueuedConnection);
        }
    };
    {
        std::lock_guard lock(m_worker->mutex);
        m_worker->calls.push_back([call = std::move(call), finished = std::move(finished)] {
            if (call) {
                call();
            }
            finished();
        });
    }
    m_worker->wake.notify_all();
}

void NativeWelloby::setActive(bool active) {
    if (m_closing || !m_client) {
        return;
    }
    // The copied pointer keeps the client alive until this call has run, even if the adapter goes
    // first.
    enqueue([client = m_client, active] { client->setActive(active); }, {});
}

void NativeWelloby::close(std::function<void()> done) {
    if (m_closing || !m_client) {
        m_closing = true;
        if (!m_client) {
            // Without a client there is no worker to go through. With `this` as context, Qt drops
            // the queued call if the adapter is destroyed first.
            QMetaObject::invokeMethod(
                this,
                [done = std::move(done)] {
                    if (done) {
                        done();
                    }
                },
                Qt::QueuedConnection);
            return;
        }
        // The empty call lands behind the first close's work, so this `done` waits for that work
        // without closing the client twice.
        enqueue({}, std::move(done));
        return;
    }
    // Set before queueing, so no later setActive() can slip in behind the close.
    m_closing = true;
    enqueue(
        [client = m_client] {
            client->setActive(false);
            client->close();
        },
        std::move(done));
}

namespace {

class WellobyHealthClient : public NativeHealthClient {
public:
    explicit WellobyHealthClient(std::unique_ptr<welloby::WellobyClient> client)
        : m_client(std::move(client)) {}
    void setActive(bool active) override { m_client->setActive(active); }
    void close() override { m_client->close(); }

private:
    std::unique_ptr<welloby::WellobyClient> m_client;
};

}  // namespace

NativeWelloby::Factory NativeWelloby::wellobyFactory(const std::string& endpoint) {
    // The endpoint is captured by value, since the returned factory can outlive the argument.
    return [endpoint](const std::string& key) -> std::unique_ptr<NativeHealthClient> {
        auto client = std::make_unique<welloby::WellobyClient>(
            endpoint, key, std::make_shared<welloby::WellobyCurlTransport>());
        return std::make_unique<WellobyHealthClient>(std::move(client));
    };
}

}  // namespace zizarer
