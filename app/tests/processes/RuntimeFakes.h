// SPDX-License-Identifier: MIT
// Stand-ins for the runtime model's system parts: a counting sampler that
// hands out made-up samples, a clock whose wake-ups fire on demand, an idle
// reading and a notice service that record what they are asked, and a
// runtime model built over them with its settings in a temporary file.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "model/processes/RuntimeModel.h"
#include "model/schedule/ScanScheduleHost.h"

namespace zizarer::runtimetest {

using diskcore::RuntimeProcess;

// The second half of the identity is derived from the PID, so the same PID gives an equal identity
// in successive samples: pid 11 gives {11, 11'000'000}, the value tests must use to select it. A
// measurement that is left out stays empty, which means unmeasured and is not the same as 0.
inline RuntimeProcess process(int32_t pid, std::string name, std::optional<double> cpu = std::nullopt,
                              std::optional<uint64_t> resident = std::nullopt,
                              std::optional<std::string> path = std::nullopt, int32_t parent = 1) {
    RuntimeProcess p;
    p.id = {pid, 1'000'000ull * static_cast<uint64_t>(pid)};
    p.parentPID = parent;
    p.uid = 1000;
    p.name = std::move(name);
    p.cpuPercent = cpu;
    p.residentBytes = resident;
    p.executablePath = std::move(path);
    return p;
}

// The core count matters to the whole-system CPU scale: with the default of 8, 400 % of one core
// reads as 50 %.
inline diskcore::RuntimeSnapshot snapshotOf(std::vector<RuntimeProcess> processes, int cores = 8) {
    diskcore::RuntimeSnapshot snapshot;
    snapshot.timestamp = diskcore::Date::now();
    snapshot.logicalCoreCount = cores;
    snapshot.processes = std::move(processes);
    return snapshot;
}

// Hands out `next` (the same sample each time unless changed), counting
// samples and resets. While `hold` is set, a sample waits for `release()`.
class FakeSampler final : public RuntimeSampling {
public:
    diskcore::RuntimeSnapshot sample() override {
        std::unique_lock lock(m_mutex);
        // Counted before the wait, so a test can tell that a sample is in flight while it is still
        // held.
        ++samples;
        // Waiting gives up the mutex, so setHold() can take it and a second sample can be held at
        // the same time.
        m_changed.wait(lock, [&] { return !hold; });
        diskcore::RuntimeSnapshot out = next;
        // Stamped on the way out, so a held sample carries the time of its release and a reused
        // one does not repeat its old time.
        out.timestamp = diskcore::Date::now();
        return out;
    }
    void reset() override { ++resets; }

    void setNext(diskcore::RuntimeSnapshot snapshot) {
        std::lock_guard lock(m_mutex);
        next = std::move(snapshot);
    }
    void setHold(bool value) {
        {
            // The flag changes under the mutex the waiter checks it with; otherwise the change
            // could fall between the check and the sleep, and the wake-up would be lost.
            std::lock_guard lock(m_mutex);
            hold = value;
        }
        // More than one sample may be held, so all are woken; the lock is already released, so
        // they can take it at once.
        m_changed.notify_all();
    }

    // Atomic because tests read the counters without taking the mutex.
    std::atomic<int> samples{0};
    std::atomic<int> resets{0};

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    diskcore::RuntimeSnapshot next = snapshotOf({process(10, "ten", 1.0, 100)});
    bool hold = false;
};

// Wake-ups wait until a test fires them; each records its delay.
class FakeClock final : public RuntimeClock {
public:
    struct Pending {
        double seconds = 0;
        std::function<void()> fire;
        bool cancelled = false;
    };
    // The handle given to the model. Destroying it is what cancels the wake-up, and the shared
    // Pending lets the clock still see that mark after the handle is gone.
    class Alarm final : public RuntimeAlarm {
    public:
        explicit Alarm(std::shared_ptr<Pending> pending) : m_pending(std::move(pending)) {}
        ~Alarm() override { m_pending->cancelled = true; }

    private:
        std::shared_ptr<Pending> m_pending;
    };

    std::unique_ptr<RuntimeAlarm> after(double seconds, std::function<void()> fire) override {
        auto pending = std::make_shared<Pending>(Pending{seconds, std::move(fire)});
        // Entries stay in the list after they fire or are cancelled; live() filters them out.
        alarms.push_back(pending);
        return std::make_unique<Alarm>(pending);
    }
    double uptime() const override { return now; }

    // The live (not cancelled, not fired) wake-ups.
    std::vector<std::shared_ptr<Pending>> live() const {
        std::vector<std::shared_ptr<Pending>> out;
        for (const auto& alarm : alarms) {
            // An emptied callback marks a wake-up that has fired.
            if (!alarm->cancelled && alarm->fire) {
                out.push_back(alarm);
            }
        }
        return out;
    }
    // Fires the one live wake-up; false when there is not exactly one.
    bool fire() {
        auto pending = live();
        if (pending.size() != 1) {
            return false;
        }
        // Time moves on before the call, so a callback that reads uptime() sees the moment it was
        // due: 100 with a delay of 5 gives 105.
        now += pending[0]->seconds;
        // The callback is taken out and the entry emptied before the call, because the callback
        // may ask for the next wake-up and the old one must no longer count as live. A moved-from
        // std::function has an unspecified state, hence the explicit nullptr.
        auto call = std::move(pending[0]->fire);
        pending[0]->fire = nullptr;
        call();
        return true;
    }

    double now = 100;
    std::vector<std::shared_ptr<Pending>> alarms;
};

class FakeIdle final : public IdleReading {
public:
    std::optional<double> secondsSinceInput() override {
        ++reads;
        return seconds;
    }
    bool isAvailable() const override { return available; }

    std::optional<double> seconds;
    bool available = true;
    int reads = 0;
};

class FakeNotices final : public RuntimeNotices {
public:
    void requestPermission(std::function<void(std::optional<bool>)> answer) override {
        // Kept instead of answered, so a test can check the state between question and answer. A
        // second request replaces the first.
        pendingPermission = std::move(answer);
    }
    void post(const RuntimeNotice& notice, std::function<void()> done) override {
        posted.push_back(notice);
        // Completes before post() returns, so a caller waiting for it can go on at once.
        done();
    }

    std::function<void(std::optional<bool>)> pendingPermission;
    std::vector<RuntimeNotice> posted;
};

class FakeWidget final : public RuntimeWidgetPresenter {
public:
    explicit FakeWidget(RuntimeModel& model, int& made) : m_model(model) { ++made; }
    void show() override {
        ++shown;
        // Showing registers the consumer, so sampling starts through the same counted path as any
        // other consumer.
        m_model.startConsumer("widget");
    }
    void applyPinned(bool pinned) override { levels.push_back(pinned); }

    int shown = 0;
    std::vector<bool> levels;

private:
    RuntimeModel& m_model;
};

inline bool waitUntil(const std::function<bool()>& condition, int milliseconds = 10000) {
    QElapsedTimer timer;
    timer.start();
    // Events run on the calling thread, so results queued to it can arrive. The condition is
    // evaluated repeatedly and once more at the end, so it must have no side effects; turning true
    // in the last round still counts.
    while (!condition() && timer.elapsed() < milliseconds) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return condition();
}

inline void spin(int milliseconds = 50) {
    QElapsedTimer timer;
    timer.start();
    // Runs at least one round even for 0 ms. Used where nothing should happen and there is no
    // condition to wait for.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (timer.elapsed() < milliseconds);
}

// A runtime model over fakes, its settings and drive store in a temporary
// folder, its drives the list in `drives`.
struct RuntimeRig {
    // Declared before the members that build their paths from it, and therefore removed after
    // them.
    QTemporaryDir folder;
    std::unique_ptr<diskcore::DefaultsStore> defaults =
        std::make_unique<diskcore::DefaultsStore>(folder.filePath("defaults.json").toStdString());
    std::shared_ptr<FakeSampler> sampler = std::make_shared<FakeSampler>();
    std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
    std::shared_ptr<FakeIdle> idle = std::make_shared<FakeIdle>();
    std::shared_ptr<FakeNotices> notices = std::make_shared<FakeNotices>();
    std::shared_ptr<std::vector<diskcore::DriveCapacity>> drives =
        std::make_shared<std::vector<diskcore::DriveCapacity>>();
    std::shared_ptr<std::atomic<int>> driveReads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::mutex> drivesMutex = std::make_shared<std::mutex>();
    std::vector<std::pair<int32_t, bool>> sent;
    int widgetsMade = 0;
    FakeWidget* widget = nullptr;
    // Declared last so that it is destroyed first, while the defaults store it points to and the
    // rig members its callbacks use still exist.
    std::unique_ptr<RuntimeModel> model;

    std::string storePath() const { return folder.filePath("Zizarer/drive-events.json").toStdString(); }

    RuntimeServices services() {
        RuntimeServices s;
        s.sampler = sampler;
        // Captures the rig itself, as the widget factory does, so the rig must stay at its address
        // while the model lives.
        s.sendSignal = [this](const RuntimeProcess& p, bool force) { sent.emplace_back(p.id.pid, force); };
        // One reader serves both the monitor and the direct capacity reads, so driveReads counts
        // the two together. It shares ownership of its data and does not depend on the rig's
        // address.
        auto reader = [drives = drives, reads = driveReads, mutex = drivesMutex] {
            std::lock_guard lock(*mutex);
            ++*reads;
            return *drives;
        };
        s.driveMonitor = std::make_shared<diskcore::DriveMonitor>(storePath(), reader);
        s.readCapacities = reader;
        s.clock = clock;
        s.idle = [idle = idle] { return idle; };
        s.notices = [notices = notices] { return notices; };
        s.widget = [this](RuntimeModel& m) {
            auto made = std::make_unique<FakeWidget>(m, widgetsMade);
            // A plain pointer kept for the test before ownership passes to the caller; it is valid
            // as long as the widget is kept there.
            widget = made.get();
            return made;
        };
        s.defaults = defaults.get();
        return s;
    }

    // Builds the model and waits for its first drive poll.
    RuntimeModel& make() {
        model = std::make_unique<RuntimeModel>(services());
        // The counter rises inside the reader, before its result is delivered; the short spin
        // afterwards gives that result time to land.
        waitUntil([&] { return *driveReads >= 1; });
        spin(30);
        return *model;
    }
    void setDrives(std::vector<diskcore::DriveCapacity> list) {
        std::lock_guard lock(*drivesMutex);
        *drives = std::move(list);
    }
};

inline diskcore::DriveCapacity drive(std::string id, int64_t total, int64_t free, std::string name = "Data") {
    return diskcore::DriveCapacity{std::move(id), std::move(name), "/mnt/" + id, total, free};
}

}  // namespace zizarer::runtimetest
