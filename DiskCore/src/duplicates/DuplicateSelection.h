// SPDX-License-Identifier: MIT
// How the duplicate search chooses the candidates of each size, on its own
// thread and ahead of it on threads of their own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "diskcore/duplicates/DuplicateFinder.h"
#include "duplicates/LeftOutFolders.h"

namespace diskcore::duplicates {

// One node of the scan under the size it was scanned with; the search holds
// one per scanned file, so twelve bytes (node ids stay below 2^32: a scan
// that large would not fit in memory).
#pragma pack(push, 4)
struct SizeEntry {
    int64_t size = 0;
    uint32_t id = 0;

    friend bool operator<(const SizeEntry& a, const SizeEntry& b) {
        return a.size != b.size ? a.size < b.size : a.id < b.id;
    }
};
#pragma pack(pop)
static_assert(sizeof(SizeEntry) == 12);

// One size held by two or more nodes: its run in the sorted entries.
struct SizeBucket {
    int64_t size = 0;
    size_t begin = 0;
    size_t count = 0;
    double score = 0;
};

// The candidates of one size and their partial digests, side by side.
struct SizeCandidates {
    std::vector<DuplicateCandidate> members;
    std::vector<Digest> partial;
    // Files of the size left out because they vanished or changed since
    // the scan.
    int64_t changed = 0;
};

// Runs `step`. A failure that means the file vanished or changed since the
// scan answers false and counts one in `changed`; others pass on.
template <typename Step>
bool unlessChanged(int64_t& changed, Step&& step) {
    try {
        step();
        return true;
    } catch (const DiskAnalysisError& error) {
        if (!DuplicateFinder::isChangedSinceScan(error)) {
            throw;
        }
        ++changed;
        return false;
    }
}

// Chooses the candidates of `bucket` (a size above 0) with one descriptor
// per file, opened without following a final link: its fstat is the state
// every later read is checked against, and the first 4096 bytes are read
// through it at once. What the scan saw as links is only looked at with
// lstat. Outcomes are those of one lstat per path: sensitive names, files
// in a left-out folder (before any look at the file), protected places,
// links and other kinds are skipped; a file gone or no longer as scanned,
// also while its first 4096 bytes are read, is skipped and counted in
// `changed`; a hard link of an earlier candidate is skipped; a regular file
// that cannot be opened fails with readFailed only if the size keeps two
// candidates. Any thread, one reader per thread.
SizeCandidates selectCandidates(const ScanResult& scan, const std::vector<SizeEntry>& bySize, const SizeBucket& bucket,
                                const protectedplaces::ProtectionSnapshot& places, const LeftOutFolders& leftOut,
                                DuplicateContentReader& reader, const CancellationToken& cancel);

// Threads that choose the candidates of the sizes after the one the search
// is at, in ranking order, so that the search finds them ready. They stay
// at most kAheadNodes scanned nodes ahead (one size at least), which bounds
// what they hold; once held back they go on when the search has taken half
// of that, not after every size. The search, rather than wait for a size a
// thread is still choosing, chooses the next one nobody took. A failure is
// kept with its size and raised when the search reaches that size, so the
// search fails as it would alone.
class SelectionAhead {
public:
    static constexpr size_t kAheadNodes = 1024;

    // `ranked` holds the searched sizes in ranking order; every argument
    // must outlive the object. With `threads` 0 the search chooses alone.
    SelectionAhead(size_t threads, const ScanResult& scan, const std::vector<SizeEntry>& bySize,
                   const std::vector<SizeBucket>& ranked, FileLayer& layer,
                   const protectedplaces::ProtectionSnapshot& places, const LeftOutFolders& leftOut);
    // Stops the threads at their next node and waits for them.
    ~SelectionAhead();
    SelectionAhead(const SelectionAhead&) = delete;
    SelectionAhead& operator=(const SelectionAhead&) = delete;

    // The candidates of ranked size `index`: chosen here with `reader` when
    // no thread took them, else awaited. Call with increasing indexes on
    // the search's thread. Rethrows the failure of choosing them;
    // CancelledError when `cancel` is set while waiting.
    SizeCandidates take(size_t index, DuplicateContentReader& reader, const CancellationToken& cancel);
    // Content bytes the threads read.
    uint64_t bytesRead() const;

private:
    struct Slot {
        bool done = false;
        SizeCandidates result;
        std::exception_ptr failure;
    };
    void run(DuplicateContentReader& reader);
    // Takes the next size nobody took and chooses its candidates with the
    // lock released; returns its index, its slot filled (m_mutex held by
    // `lock` on entry and on return).
    size_t chooseNext(std::unique_lock<std::mutex>& lock, DuplicateContentReader& reader,
                      const CancellationToken& cancel);
    // A size after the search's is left to take within the nodes allowed
    // ahead (m_mutex held).
    bool mayChooseAhead() const;

    const ScanResult& m_scan;
    const std::vector<SizeEntry>& m_bySize;
    const std::vector<SizeBucket>& m_ranked;
    const protectedplaces::ProtectionSnapshot& m_places;
    const LeftOutFolders& m_leftOut;
    std::vector<std::unique_ptr<DuplicateContentReader>> m_readers;
    std::vector<std::thread> m_threads;
    mutable std::mutex m_mutex;
    // The threads wait on m_room for a size they may take, the search on
    // m_ready for the size it awaits; each is woken only for its own reason,
    // so a size handed over costs no wake-up of the others.
    std::condition_variable m_room;
    std::condition_variable m_ready;
    CancellationToken m_stop;
    bool m_stopping = false;
    // The size the search is at; the next size nobody took; the nodes of
    // the sizes taken ahead and not yet handed over.
    size_t m_current = 0;
    size_t m_next = 1;
    size_t m_aheadNodes = 0;
    // Threads waiting for room; the size the search waits for (or none).
    size_t m_idle = 0;
    size_t m_awaited = kNoneAwaited;
    static constexpr size_t kNoneAwaited = static_cast<size_t>(-1);
    std::unordered_map<size_t, Slot> m_slots;
};

}  // namespace diskcore::duplicates
