// SPDX-License-Identifier: MIT
// A filename search service that answers from a script, for the model and
// page tests.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/Error.h"
#include "model/findFiles/FilenameSearchService.h"

namespace zizarer::test {

// Answers from a script; records every call. Any thread.
class ScriptedService : public FilenameSearchService {
public:
    // Held by the test and the service together, so the script can change between calls. Lock
    // `mutex` before touching the other members.
    struct Shared {
        std::mutex mutex;
        std::vector<std::string> queries;
        std::vector<int64_t> scopes;
        // Unless a test changes it, a search succeeds and finds nothing.
        FilenameSearchReply reply{true, std::nullopt, std::vector<FilenameSearchHit>{}, std::nullopt};
        std::optional<std::string> failure;
        bool hold = false;
        std::condition_variable released;
    };
    explicit ScriptedService(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    FilenameSearchReply search(const diskcore::SharedScan&, const std::string&, const std::string& query,
                               int64_t scope, const diskcore::CancellationToken& cancel) override {
        std::unique_lock lock(m_shared->mutex);
        m_shared->queries.push_back(query);
        m_shared->scopes.push_back(scope);
        // Waiting lets go of the mutex, so a test can clear `hold` meanwhile. The 10 ms slices let
        // a cancel be noticed without a notification.
        while (m_shared->hold && !cancel.isCancelled()) {
            m_shared->released.wait_for(lock, std::chrono::milliseconds(10));
        }
        // Comes before the script is read, so a cancelled call ends as cancelled even when a
        // failure is set.
        cancel.throwIfCancelled();
        if (m_shared->failure) {
            throw diskcore::EngineError("SeekfoldEngine", 1, *m_shared->failure);
        }
        return m_shared->reply;
    }

private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace zizarer::test
