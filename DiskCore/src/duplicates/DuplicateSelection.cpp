// SPDX-License-Identifier: MIT
#include "duplicates/DuplicateSelection.h"

#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <unordered_set>

#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Threads.h"

namespace diskcore::duplicates {
namespace {

// The status the scan recorded for a regular file, as far as the protection
// rule reads one: its identity and its kind.
struct stat scannedStatus(const DiskNode& node) {
    struct stat status {};
    status.st_dev = static_cast<dev_t>(node.device);
    status.st_ino = static_cast<ino_t>(node.inode);
    status.st_mode = S_IFREG;
    return status;
}

}  // namespace

SizeCandidates selectCandidates(const ScanResult& scan, const std::vector<SizeEntry>& bySize, const SizeBucket& bucket,
                                const protectedplaces::ProtectionSnapshot& places, const LeftOutFolders& leftOut,
                                DuplicateContentReader& reader, const CancellationToken& cancel) {
    SizeCandidates chosen;
    std::unordered_set<PhysicalFile> seen;
    std::vector<std::pair<size_t, int>> unopened;
    std::string standard;
    for (size_t i = bucket.begin; i < bucket.begin + bucket.count; ++i) {
        cancel.throwIfCancelled();
        const int64_t id = bySize[i].id;
        const DiskNode& node = scan.nodes[static_cast<size_t>(id)];
        std::string path = scan.path(id);
        if (DuplicateFinder::isSensitiveByName(path, places, standard) || leftOut.holds(standard)) {
            continue;
        }
        // A protected item, a link and any other kind but a regular file are
        // all skipped alike, so only a regular file needs the protection
        // rule; the scan's identity first, so that a protected file is not
        // even opened. What the scan saw as a link is only looked at.
        const bool identityKnown = node.device != 0 && node.inode != 0 && !node.isSymlink;
        if (identityKnown && DuplicateFinder::isProtectedOnDisk(standard, places, scannedStatus(node))) {
            continue;
        }
        DuplicateOpenedFile opened;
        if (!unlessChanged(chosen.changed, [&] { opened = reader.openForSelection(path, !node.isSymlink); })) {
            continue;
        }
        const FileState& state = opened.state;
        if (state.isSymlink || !state.isRegular) {
            continue;
        }
        if ((!identityKnown || state.device != node.device || state.inode != node.inode) &&
            DuplicateFinder::isProtectedOnDisk(standard, places, opened.status)) {
            continue;
        }
        if (DuplicateFinder::isCloudFileUnavailable(path)) {
            continue;
        }
        if (!DuplicateFinder::matchesScan(node, state)) {
            ++chosen.changed;
            continue;
        }
        if (!seen.insert(PhysicalFile{state.device, state.inode}).second) {
            continue;
        }
        DuplicateCandidate candidate{node, std::move(path), state, true};
        Digest partial{};
        if (opened.fd) {
            const bool read = unlessChanged(chosen.changed, [&] {
                partial = reader.hashOpen(candidate, opened.fd.get(), DuplicateContentReader::kPartialBytes, cancel);
            });
            if (!read) {
                continue;
            }
        } else {
            unopened.emplace_back(chosen.members.size(), opened.openError);
        }
        chosen.members.push_back(std::move(candidate));
        chosen.partial.push_back(partial);
    }
    // A file that could not be opened fails the search only where the lstat
    // road would have read it: in a size with two candidates or more.
    if (chosen.members.size() >= 2 && !unopened.empty()) {
        const auto& [index, error] = unopened.front();
        throw DiskAnalysisError::readFailed(chosen.members[index].path, errnoDescription(error));
    }
    return chosen;
}


SelectionAhead::SelectionAhead(size_t threads, const ScanResult& scan, const std::vector<SizeEntry>& bySize,
                               const std::vector<SizeBucket>& ranked, FileLayer& layer,
                               const protectedplaces::ProtectionSnapshot& places, const LeftOutFolders& leftOut)
    : m_scan(scan), m_bySize(bySize), m_ranked(ranked), m_places(places), m_leftOut(leftOut) {
    // Nothing ahead of a single size.
    if (ranked.size() < 2) {
        threads = 0;
    }
    for (size_t i = 0; i < threads; ++i) {
        m_readers.push_back(std::make_unique<DuplicateContentReader>(layer, &places, DuplicateFileChecks::descriptor));
    }
    for (const auto& reader : m_readers) {
        auto thread = tryStartThread("zz.dupselect", [this, reader = reader.get()] { run(*reader); });
        if (!thread) {
            break;
        }
        m_threads.push_back(std::move(*thread));
    }
    // Sizes no thread chose ahead are chosen by the search itself (take()).
    m_readers.resize(m_threads.size());
}

SelectionAhead::~SelectionAhead() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_stop.cancel();
    m_room.notify_all();
    m_ready.notify_all();
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

bool SelectionAhead::mayChooseAhead() const {
    return m_next < m_ranked.size() && m_next > m_current &&
           (m_aheadNodes == 0 || m_aheadNodes + m_ranked[m_next].count <= kAheadNodes);
}

void SelectionAhead::run(DuplicateContentReader& reader) {
    std::unique_lock lock(m_mutex);
    const auto mayTake = [&] { return m_stopping || mayChooseAhead(); };
    for (;;) {
        if (!mayTake()) {
            ++m_idle;
            m_room.wait(lock, mayTake);
            --m_idle;
        }
        if (m_stopping) {
            return;
        }
        const size_t index = chooseNext(lock, reader, m_stop);
        if (m_awaited == index) {
            m_ready.notify_one();
        }
    }
}

size_t SelectionAhead::chooseNext(std::unique_lock<std::mutex>& lock, DuplicateContentReader& reader,
                                  const CancellationToken& cancel) {
    const size_t index = m_next++;
    m_aheadNodes += m_ranked[index].count;
    m_slots.try_emplace(index);
    lock.unlock();
    Slot done;
    try {
        done.result = selectCandidates(m_scan, m_bySize, m_ranked[index], m_places, m_leftOut, reader, cancel);
    } catch (...) {
        done.failure = std::current_exception();
    }
    done.done = true;
    lock.lock();
    m_slots[index] = std::move(done);
    return index;
}

SizeCandidates SelectionAhead::take(size_t index, DuplicateContentReader& reader, const CancellationToken& cancel) {
    std::unique_lock lock(m_mutex);
    m_current = index;
    if (!m_slots.contains(index)) {
        // Nobody took this size: the search chooses it, and the threads may
        // go on past it meanwhile.
        m_next = std::max(m_next, index + 1);
        const bool wake = m_idle > 0;
        lock.unlock();
        if (wake) {
            m_room.notify_all();
        }
        return selectCandidates(m_scan, m_bySize, m_ranked[index], m_places, m_leftOut, reader, cancel);
    }
    while (!m_slots[index].done) {
        if (cancel.isCancelled()) {
            m_stop.cancel();
            throw CancelledError();
        }
        if (mayChooseAhead()) {
            // Rather than wait for the thread choosing this size, the search
            // chooses the next size nobody took, as a thread would: with
            // fewer threads than cores it keeps a core of its own busy.
            chooseNext(lock, reader, cancel);
            continue;
        }
        m_awaited = index;
        m_ready.wait_for(lock, std::chrono::milliseconds(20), [&] { return m_slots[index].done; });
        m_awaited = kNoneAwaited;
    }
    Slot slot = std::move(m_slots[index]);
    m_slots.erase(index);
    m_aheadNodes -= m_ranked[index].count;
    // Threads held back go on once there is room for a run of sizes.
    const bool wake = m_idle > 0 && m_aheadNodes <= kAheadNodes / 2;
    lock.unlock();
    if (wake) {
        m_room.notify_all();
    }
    if (slot.failure) {
        std::rethrow_exception(slot.failure);
    }
    return std::move(slot.result);
}

uint64_t SelectionAhead::bytesRead() const {
    std::lock_guard lock(m_mutex);
    uint64_t total = 0;
    for (const auto& reader : m_readers) {
        total += reader->bytesRead();
    }
    return total;
}

}  // namespace diskcore::duplicates
