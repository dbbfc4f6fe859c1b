// SPDX-License-Identifier: MIT
// The Trash records a cleanup run writes ahead of its moves, when the system
// gives fewer threads than it asks for: every record is still ready before
// its move, and no move waits for a thread that never started.
#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "model/TrashRecordsAhead.h"
#include "support/ChildRun.h"

namespace zizarer {
namespace {

// Records which paths were prepared; moves nothing.
class CountingTrash final : public diskcore::TrashMover {
public:
    std::string moveToTrash(const std::string& path, std::optional<diskcore::FileIdentity>) override { return path; }
    void prepare(const std::vector<std::string>& paths) override {
        std::lock_guard lock(m_mutex);
        m_prepared.insert(paths.begin(), paths.end());
    }
    bool prepared(const std::string& path) {
        std::lock_guard lock(m_mutex);
        return m_prepared.count(path) > 0;
    }

private:
    std::mutex m_mutex;
    std::set<std::string> m_prepared;
};

// A run over `count` items that moves every third one: how many moves found
// their record not ready.
std::string moveEveryThird(int count) {
    CountingTrash trash;
    std::vector<std::string> paths;
    for (int at = 0; at < count; ++at) {
        paths.push_back("/run/item" + std::to_string(at));
    }
    int unready = 0;
    {
        TrashRecordsAhead records(trash, paths);
        for (size_t at = 0; at < paths.size(); at += 3) {
            records.before(paths[at]);
            unready += trash.prepared(paths[at]) ? 0 : 1;
        }
        records.settle();
    }
    return std::to_string(unready) + " moved before their record";
}

}  // namespace

TEST(TrashRecordsAheadThreadLimit, EveryRecordIsReadyBeforeItsMoveWithTheThreadsThereAre) {
    // No thread at all (the moves write the records themselves), one of the
    // two, and both; far past the first batches, so that the moves skip
    // ahead of what was prepared.
    for (int threads : {0, 1, 2}) {
        SCOPED_TRACE(threads);
        auto outcome = diskcore::test::withThreadLimit(threads, [] { return moveEveryThird(12000); }, 60);
        if (!outcome) {
            GTEST_SKIP() << "limiting threads needs root";
        }
        EXPECT_EQ(*outcome, "0 moved before their record");
    }
}

}  // namespace zizarer
