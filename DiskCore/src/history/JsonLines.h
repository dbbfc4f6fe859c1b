// SPDX-License-Identifier: MIT
// Bounded JSON-lines files: the streaming writer and the chunked line reader
// behind the per-file index and the saved scan tree.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"

namespace diskcore::jsonlines {

inline constexpr size_t kMaxLineBytes = 1 << 20;
inline constexpr uint64_t kMaxFileBytes = 512ull << 20;
inline constexpr size_t kChunkBytes = 1 << 16;
inline constexpr uint64_t kWritebackBytes = 2ull << 20;
// Bytes readable after every line handed to a line callback (simdjson's
// padding requirement).
inline constexpr size_t kPadding = 64;

// The sentences of one file format's writer failures.
struct WriterMessages {
    std::string_view domain;
    std::string_view create;    // the temporary cannot be created
    std::string_view tooLarge;  // a line over 1 MiB, or the total over the cap
    std::string_view write;     // a write fails or writes nothing
    std::string_view publish;   // fsync or the publishing link fails
    bool escapeSlashes = true;  // "/" written as "\/" (the records' default form)
};

// Writes one file of JSON lines under a hidden temporary name and publishes
// it under its final name without replacing anything. Each record is encoded
// by the JsonWriter that `beginLine()` returns and closed by `endLine()`,
// which checks the line and total limits before the line counts; lines are
// written in chunks of 64 KiB, so memory stays at one chunk and one line.
// The destructor closes the file and removes the temporary name whatever
// happened (after publishing, the final name stays). One thread calls it;
// past its first 2 MiB, a thread of its own syncs what is written while the
// writer goes on.
class Writer {
public:
    // Creates `temporaryName` in `dirFd` (O_CREAT|O_EXCL|O_NOFOLLOW, 0600);
    // throws `messages.create` on failure. `byteBudget` is the caller's
    // budget; the cap is the smaller of it and 512 MiB.
    Writer(FileLayer& layer, int dirFd, std::string temporaryName, std::string finalName,
           int64_t byteBudget, const WriterMessages& messages);
    ~Writer();
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    JsonWriter& beginLine() {
        m_lineStart = m_buffer.size();
        return m_json;
    }
    void endLine();

    // Appends `count` records encoded by `encode(json, i)` for i in
    // [0, count), in order. `encode` writes one JSON value and returns true,
    // or returns false to write no line for that record; it runs on several
    // threads at once (records are encoded in blocks by a oneTBB pool, the
    // next wave of blocks while this thread writes the current one) and
    // must only read shared data; records past a failure may be encoded.
    // Every line is checked exactly as by endLine(), in record order, and
    // cancellation is checked before each.
    void appendRecords(size_t count, const std::function<bool(JsonWriter&, size_t)>& encode,
                       const CancellationToken& cancel);

    // As appendRecords, for encoders that append the text of one line (its
    // line feed excluded) to `out` themselves and return true, or return
    // false and leave `out` as it was.
    void appendLines(size_t count, const std::function<bool(std::string& out, size_t)>& encode,
                     const CancellationToken& cancel);

    // Encodes records [first, end) into `block`: each line's text and its
    // line feed, none for a record without a line.
    using BlockEncoder = std::function<void(std::string& block, size_t first, size_t end)>;

    // As appendLines, for encoders that take a run of consecutive records
    // at once (and may carry what one record found to the next).
    void appendBlocks(size_t count, const BlockEncoder& encodeBlock,
                      const CancellationToken& cancel);

    // Writes what is buffered and starts the writeback of everything not
    // yet started, so that the disk works while the caller does something
    // else before publish().
    void finishWriting();

    // Writes what is buffered, fsyncs, and links the final name.
    void publish();

    uint64_t bytesWritten() const { return m_total; }

    // Lowers the byte budget to `byteBudget` after lines are written:
    // fails as endLine() would when what is written already exceeds it.
    void limitTo(int64_t byteBudget);

private:
    class Syncer;

    void flushBuffer();
    // Writes `data` to the file; every 2 MiB written starts its writeback.
    void writeOut(std::string_view data);
    // Starts the writeback of what was written since the last start and,
    // once the file is past its first step, asks the syncer to make it
    // durable.
    void startWriteback();
    // Checks and buffers lines that are already encoded (each ends in "\n").
    void appendEncoded(std::string_view lines, const CancellationToken& cancel);
    [[noreturn]] void fail(std::string_view message) const;

    FileLayer& m_layer;
    int m_dirFd;
    std::string m_temporaryName;
    std::string m_finalName;
    uint64_t m_cap;
    const WriterMessages& m_messages;
    UniqueFd m_fd;
    std::string m_buffer;
    size_t m_lineStart = 0;
    uint64_t m_flushed = 0;
    uint64_t m_writebackStart = 0;
    JsonWriter m_json;
    uint64_t m_total = 0;
    // Started at the file's first full step. publish() waits for its last
    // sync; dropping the writer only tells it to end.
    std::unique_ptr<Syncer> m_syncer;
    bool m_syncerUnavailable = false;
};

// The sentences of one file format's reader failures.
struct ReaderMessages {
    std::string_view domain;
    std::string_view read;          // a read fails
    std::string_view grew;          // more than the cap arrived
    std::string_view lineTooLarge;  // a line, or an unfinished one, over 1 MiB
};

// Reads lines of at most 1 MiB (line feed excluded) in chunks of 64 KiB from
// `fd`, at most 512 MiB in all, checking cancellation before every chunk.
// Each complete line goes to `onLine(const char* data, size_t size, size_t
// capacity)`, where `capacity` counts the readable bytes from `data` on (at
// least size + kPadding). Returns true when the file ended right after a line
// feed (or was empty), false when an unfinished line was left. One thread.
class Reader {
public:
    Reader(FileLayer& layer, int fd, const ReaderMessages& messages,
           const CancellationToken& cancel)
        : m_layer(layer),
          m_fd(fd),
          m_messages(messages),
          m_cancel(cancel),
          m_buffer(std::make_unique_for_overwrite<char[]>(kBufferBytes)) {}

    template <typename OnLine>
    bool run(OnLine&& onLine) {
        size_t begin = 0;
        size_t end = 0;
        uint64_t total = 0;
        while (true) {
            m_cancel.throwIfCancelled();
            if (begin > 0) {
                // The unfinished line moves to the front, so that reading
                // stays in the buffer's first pages: the rest is only
                // touched by a long line (fresh pages are dear).
                std::memmove(m_buffer.get(), m_buffer.get() + begin, end - begin);
                end -= begin;
                begin = 0;
            }
            ssize_t n = readChunk(m_buffer.get() + end);
            if (n == 0) {
                return begin == end;
            }
            total += static_cast<uint64_t>(n);
            if (total > kMaxFileBytes) {
                fail(m_messages.grew);
            }
            size_t scan = end;
            end += static_cast<size_t>(n);
            while (const void* found = std::memchr(m_buffer.get() + scan, '\n', end - scan)) {
                size_t lineEnd =
                    static_cast<size_t>(static_cast<const char*>(found) - m_buffer.get());
                if (lineEnd - begin > kMaxLineBytes) {
                    fail(m_messages.lineTooLarge);
                }
                onLine(static_cast<const char*>(m_buffer.get() + begin), lineEnd - begin,
                       kBufferBytes - begin);
                begin = lineEnd + 1;
                scan = begin;
            }
            if (end - begin > kMaxLineBytes) {
                fail(m_messages.lineTooLarge);
            }
        }
    }

private:
    // An unfinished line of the longest size, one chunk and the padding.
    static constexpr size_t kBufferBytes = kMaxLineBytes + kChunkBytes + kPadding;

    ssize_t readChunk(char* into);
    [[noreturn]] void fail(std::string_view message) const;

    FileLayer& m_layer;
    int m_fd;
    const ReaderMessages& m_messages;
    const CancellationToken& m_cancel;
    std::unique_ptr<char[]> m_buffer;
};

}  // namespace diskcore::jsonlines
