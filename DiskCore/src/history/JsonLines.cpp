// SPDX-License-Identifier: MIT
#include "history/JsonLines.h"

#include <fcntl.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>

namespace diskcore::jsonlines {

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
    if (m_fd) {
        m_fd.reset();
        m_layer.unlinkAt(m_dirFd, m_temporaryName);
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

void Writer::flushBuffer() {
    if (writeFully(m_layer, m_fd.get(), m_buffer.data(), m_buffer.size()) != 0) {
        fail(m_messages.write);
    }
    m_flushed += m_buffer.size();
    m_buffer.clear();
    // Start writing every finished 8 MiB back to the disk now, so that the
    // final fsync has little left to wait for. Advisory: a failure changes
    // nothing, since fsync still decides.
    if (m_flushed - m_writebackStart >= kWritebackBytes) {
        ::sync_file_range(m_fd.get(), static_cast<off_t>(m_writebackStart),
                          static_cast<off_t>(m_flushed - m_writebackStart), SYNC_FILE_RANGE_WRITE);
        m_writebackStart = m_flushed;
    }
}

void Writer::publish() {
    flushBuffer();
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
