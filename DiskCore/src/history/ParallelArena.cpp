// SPDX-License-Identifier: MIT
#include "history/ParallelArena.h"

#include <algorithm>

#include "diskcore/foundation/Threads.h"
#include "diskcore/scan/DiskScanner.h"

namespace diskcore::history {

// Parks helper threads inside a oneTBB arena: each waits on a group whose one task is deferred,
// and runs the arena's other tasks meanwhile. The constructor starts them, arena() retries after a
// refusal, and the destructor runs the deferred tasks so that the waits end. m_mutex guards the
// lists and the retry state.
HelperArena::HelperArena(int concurrency, const char* threadName)
    : m_concurrency(std::max(concurrency, 1)),
      m_threadName(threadName),
      m_arena(m_concurrency + kCallerSlots, static_cast<unsigned>(m_concurrency + kCallerSlots)) {
    m_arena.initialize();
    std::lock_guard lock(m_mutex);
    startHelpers();
}

void HelperArena::startHelpers() {
    // The 1 stands for the calling thread: a concurrency of 4 starts 3 helpers, 1 starts none.
    while (static_cast<int>(m_helpers.size()) + 1 < m_concurrency) {
        auto parking = std::make_unique<tbb::task_group>();
        // An unrun handle keeps its group unfinished, so the helper's wait() cannot return early.
        tbb::task_handle release = parking->defer([] {});
        tbb::task_group* group = parking.get();
        auto helper = tryStartThread(m_threadName, [this, group] { m_arena.execute([group] { group->wait(); }); });
        if (!helper) {
            // The handle goes before its group, which then has nothing to wait for.
            m_refused = std::chrono::steady_clock::now();
            return;
        }
        m_parking.push_back(std::move(parking));
        m_release.push_back(std::move(release));
        m_helpers.push_back(std::move(*helper));
    }
    m_complete = true;
}

tbb::task_arena& HelperArena::arena() {
    std::lock_guard lock(m_mutex);
    if (!m_complete && std::chrono::steady_clock::now() - m_refused >= std::chrono::seconds(10)) {
        startHelpers();
    }
    return m_arena;
}

int HelperArena::helpers() {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_helpers.size());
}

HelperArena::~HelperArena() {
    std::lock_guard lock(m_mutex);
    // Released inside the arena, where the waiting helpers can take the tasks; joining before this
    // would block forever.
    m_arena.execute([this] {
        for (size_t i = 0; i < m_parking.size(); ++i) {
            m_parking[i]->run(std::move(m_release[i]));
        }
    });
    for (std::thread& helper : m_helpers) {
        helper.join();
    }
}

HelperArena& parallelArena() {
    static HelperArena* shared = new HelperArena(std::clamp(DiskScanner::activeCores(), 1, 8), "zz.history");
    return *shared;
}

HelperArena& decodingArena() {
    // 8 active cores give a concurrency of 7, so 6 helpers.
    static HelperArena* shared = new HelperArena(std::clamp(DiskScanner::activeCores() - 1, 1, 8), "zz.decode");
    return *shared;
}

}  // namespace diskcore::history
