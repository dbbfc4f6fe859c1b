// SPDX-License-Identifier: MIT
#include "history/JsonLines.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/types.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "history/ParallelArena.h"

namespace diskcore::jsonlines {

// Makes what the writer has written durable on a thread of its own while
// the writer goes on, so that publish()'s fsync finds little left. A disk
// cache flush takes time in proportion to what was written since the one
// before (virtual disks above all), and starting the writeback never
// flushes: without this, the whole file's flush waited for the end. A
// request that arrives while a sync runs folds into one more sync.
// Advisory: what the syncs return is ignored, publish()'s fsync decides.
//
// The thread syncs a duplicate of the writer's descriptor, so that a writer
// dropped on cancellation or failure goes at once: the thread ends by
// itself after the sync under way, which a slow disk can make long.
class Writer::Syncer {
public:
    // Throws std::system_error when there is no descriptor or thread to be
    // had.
    explicit Syncer(int fd) : m_state(std::make_shared<State>()) {
        m_state->fd.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (!m_state->fd) {
            throw std::system_error(errno, std::generic_category());
        }
        m_thread = std::thread([state = m_state] { state->run(); });
    }
    // Ends the thread after the sync under way without waiting for it.
    ~Syncer() {
        stop();
        if (m_thread.joinable()) {
            m_thread.detach();
        }
    }
    Syncer(const Syncer&) = delete;
    Syncer& operator=(const Syncer&) = delete;

    void request() {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->requested = true;
        }
        m_state->wake.notify_one();
    }

    // Ends the thread and waits for the sync under way: it is work the
    // final fsync would do.
    void finish() {
        stop();
        m_thread.join();
    }

private:
    // Shared with the thread, which may outlive the writer.
    struct State {
        UniqueFd fd;
        std::mutex mutex;
        std::condition_variable wake;
        bool requested = false;
        bool stopping = false;

        void run() {
            pthread_setname_np(pthread_self(), "zz.sync");
            std::unique_lock lock(mutex);
            while (true) {
                wake.wait(lock, [this] { return requested || stopping; });
                if (stopping) {
                    return;
                }
                requested = false;
                lock.unlock();
                ::fdatasync(fd.get());
                lock.lock();
            }
        }
    };

    void stop() {
        {
            std::lock_guard lock(m_state->mutex);
            m_state->stopping = true;
        }
        m_state->wake.notify_one();
    }

    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

Writer::Writer(FileLayer& layer, int dirFd, std::string temporaryName, std::string finalName,
               int64_t byteBudget, const WriterMessages& messages)
    : m_layer(layer),
      m_dirFd(dirFd),
      m_temporaryName(std::move(temporaryName)),
      m_finalName(std::move(finalName)),
      m_cap(byteBudget <= 0 ? 0
                            : std::min<uint64_t>(static_cast<uint64_t>(byteBudget), kMaxFileBytes)),
      m_messages(messages),
      m_json(
          messages.escapeSlashes, [this](std::string_view text) { m_buffer.append(text); },
          kChunkBytes) {
    m_fd.reset(m_layer.openAt(m_dirFd, m_temporaryName,
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_fd) {
        fail(m_messages.create);
    }
    m_buffer.reserve(kChunkBytes + 4096);
}

Writer::~Writer() {
    m_syncer.reset();  // goes at once; its thread keeps a descriptor of its own
    if (m_fd) {
        m_fd.reset();
        m_layer.unlinkAt(m_dirFd, m_temporaryName);
    }
}

void Writer::limitTo(int64_t byteBudget) {
    m_cap = std::min(m_cap, byteBudget <= 0 ? uint64_t{0} : static_cast<uint64_t>(byteBudget));
    if (m_total > m_cap) {
        fail(m_messages.tooLarge);
    }
}

void Writer::fail(std::string_view message) const {
    throw EngineError(std::string(m_messages.domain), 1, std::string(message));
}

void Writer::endLine() {
    // The buffer holds whole lines and then this one; nothing of this line
    // reaches the file before it passed its checks.
    m_json.flush();
    m_buffer.push_back('\n');
    const size_t length = m_buffer.size() - m_lineStart;
    m_total += length;
    if (m_total > m_cap || length > kMaxLineBytes) {
        fail(m_messages.tooLarge);
    }
    if (m_buffer.size() >= kChunkBytes) {
        flushBuffer();
    }
    m_lineStart = m_buffer.size();
}

void Writer::appendEncoded(std::string_view lines, const CancellationToken& cancel) {
    size_t start = 0;
    while (start < lines.size()) {
        cancel.throwIfCancelled();
        const size_t end = lines.find('\n', start);
        const size_t length = end - start + 1;
        m_total += length;
        if (m_total > m_cap || length > kMaxLineBytes) {
            fail(m_messages.tooLarge);
        }
        start = end + 1;
    }
    if (m_buffer.empty() && lines.size() >= kChunkBytes) {
        writeOut(lines);
        return;
    }
    m_buffer.append(lines);
    if (m_buffer.size() >= kChunkBytes) {
        flushBuffer();
    }
}

void Writer::appendRecords(size_t count, const std::function<bool(JsonWriter&, size_t)>& encode,
                           const CancellationToken& cancel) {
    appendBlocks(
        count,
        [&](std::string& block, size_t first, size_t end) {
            JsonWriter json(m_messages.escapeSlashes,
                            [&block](std::string_view text) { block.append(text); });
            for (size_t i = first; i < end; ++i) {
                if (encode(json, i)) {
                    json.raw("\n");
                }
            }
            json.flush();
        },
        cancel);
}

void Writer::appendLines(size_t count, const std::function<bool(std::string&, size_t)>& encode,
                         const CancellationToken& cancel) {
    appendBlocks(
        count,
        [&](std::string& block, size_t first, size_t end) {
            for (size_t i = first; i < end; ++i) {
                if (encode(block, i)) {
                    block.push_back('\n');
                }
            }
        },
        cancel);
}

void Writer::appendBlocks(size_t count, const BlockEncoder& encodeBlock,
                          const CancellationToken& cancel) {
    // Waves of blocks: the blocks of one wave are encoded in parallel while
    // this thread checks and writes the wave before it, in order, so memory
    // stays at two waves and the disk is fed while the pool encodes.
    // Small blocks keep the two waves' buffers small and often reused.
    constexpr size_t kBlock = 1024;
    history::HelperArena& helpers = history::parallelArena();
    tbb::task_arena& arena = helpers.arena();
    const size_t blocksPerWave = static_cast<size_t>(2 * helpers.concurrency());
    const size_t wave = kBlock * blocksPerWave;
    // The block buffers live across waves: fresh memory costs page faults.
    std::vector<std::string> buffers[2] = {std::vector<std::string>(blocksPerWave),
                                           std::vector<std::string>(blocksPerWave)};
    auto blocksOf = [&](size_t first) { return (std::min(count, first + wave) - first + kBlock - 1) / kBlock; };
    auto encodeWave = [&](size_t first, std::vector<std::string>& blocks) {
        const size_t last = std::min(count, first + wave);
        tbb::parallel_for(size_t{0}, blocksOf(first), [&](size_t b) {
            std::string& block = blocks[b];
            block.clear();
            encodeBlock(block, first + b * kBlock, std::min(last, first + (b + 1) * kBlock));
        });
    };
    if (count == 0) {
        return;
    }
    cancel.throwIfCancelled();
    arena.execute([&] { encodeWave(0, buffers[0]); });
    tbb::task_group next;
    for (size_t first = 0, w = 0; first < count; first += wave, ++w) {
        const size_t following = first + wave;
        const bool more = following < count;
        if (more) {
            cancel.throwIfCancelled();
            arena.execute([&] { next.run([&, following, w] { encodeWave(following, buffers[(w + 1) % 2]); }); });
        }
        try {
            const std::vector<std::string>& blocks = buffers[w % 2];
            for (size_t b = 0; b < blocksOf(first); ++b) {
                appendEncoded(blocks[b], cancel);
            }
        } catch (...) {
            if (more) {
                // The wave being encoded is dropped, whatever became of it.
                try {
                    arena.execute([&] { next.wait(); });
                } catch (...) {
                }
            }
            throw;
        }
        if (more) {
            arena.execute([&] { next.wait(); });
        }
    }
}

void Writer::flushBuffer() {
    writeOut(m_buffer);
    m_buffer.clear();
}

void Writer::writeOut(std::string_view data) {
    if (writeFully(m_layer, m_fd.get(), data.data(), data.size()) != 0) {
        fail(m_messages.write);
    }
    m_flushed += data.size();
    // Every finished step goes to the disk now, so that the final fsync has
    // little left to wait for.
    if (m_flushed - m_writebackStart >= kWritebackBytes) {
        startWriteback();
    }
}

void Writer::startWriteback() {
    // Advisory, like the syncer: a failure changes nothing, since
    // publish()'s fsync decides.
    ::sync_file_range(m_fd.get(), static_cast<off_t>(m_writebackStart),
                      static_cast<off_t>(m_flushed - m_writebackStart), SYNC_FILE_RANGE_WRITE);
    m_writebackStart = m_flushed;
    // A file under one step is left to the final fsync alone.
    if (!m_syncer && !m_syncerUnavailable && m_flushed >= kWritebackBytes) {
        try {
            m_syncer = std::make_unique<Syncer>(m_fd.get());
        } catch (const std::system_error&) {
            m_syncerUnavailable = true;  // no descriptor or thread: fsync does it all
        }
    }
    if (m_syncer) {
        m_syncer->request();
    }
}

void Writer::finishWriting() {
    flushBuffer();
    if (m_flushed > m_writebackStart) {
        startWriteback();
    }
}

void Writer::publish() {
    flushBuffer();
    if (m_syncer) {
        m_syncer->finish();
        m_syncer.reset();
    }
    if (m_layer.fsync(m_fd.get()) != 0 ||
        publishWithoutReplacing(m_layer, m_dirFd, m_temporaryName, m_finalName) != 0) {
        fail(m_messages.publish);
    }
}

ssize_t Reader::readChunk(char* into) {
    while (true) {
        ssize_t n = m_layer.read(m_fd, into, kChunkBytes);
        if (n >= 0) {
            return n;
        }
        if (errno != EINTR) {
            fail(m_messages.read);
        }
    }
}

void Reader::fail(std::string_view message) const {
    throw EngineError(std::string(m_messages.domain), 1, std::string(message));
}

}  // namespace diskcore::jsonlines
