// SPDX-License-Identifier: MIT
#include "larkspool/records/MessageSpool.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "diskcore/foundation/Error.h"

namespace larkspool {

namespace {

// Moves batches of messages out of memory into a nameless temporary file and reads them back by
// offset and length. The file is opened on the first write and grows at m_end. The caller has to
// keep the offset and size that write hands out, since the file holds no index. write and read
// must agree on the record layout: a flag byte, the time's eight bytes, the text, then the model
// if its flag is set, with a length before each string.
constexpr uint8_t kAssistant = 1;
constexpr uint8_t kHasModel = 2;

diskcore::EngineError spoolError(int error) {
    int code = diskcore::normalizedErrno(error);
    return diskcore::EngineError(
        "MessageSpool", code,
        fmt::format("could not keep session texts in a temporary file: {} (os error {})",
                    std::strerror(code), code));
}

// Host byte order is enough, because the file has no name and is read back through the same
// descriptor.
void putU64(std::string& out, uint64_t value) {
    char bytes[8];
    std::memcpy(bytes, &value, sizeof bytes);
    out.append(bytes, sizeof bytes);
}

void putString(std::string& out, std::string_view text) {
    putU64(out, text.size());
    out.append(text);
}

struct Cursor {
    const std::string& data;
    size_t position = 0;

    uint64_t u64() {
        if (data.size() - position < 8) {
            throw spoolError(EIO);
        }
        uint64_t value;
        std::memcpy(&value, data.data() + position, sizeof value);
        position += 8;
        return value;
    }
    std::string string() {
        uint64_t length = u64();
        // position never passes the end, so this subtraction cannot wrap, whereas adding a huge
        // length to position could.
        if (data.size() - position < length) {
            throw spoolError(EIO);
        }
        std::string text = data.substr(position, length);
        position += length;
        return text;
    }
};

}  // namespace

MessageSpool::MessageSpool(std::string folder) : m_folder(std::move(folder)) {}

void MessageSpool::open() {
    int fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    // These errors can mean that the kernel or file system lacks O_TMPFILE, so a named file is
    // made and unlinked at once. Its data lives on until the descriptor closes.
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        std::string name = m_folder + "/.larkspool-spool-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0) {
            ::unlink(name.c_str());
        }
    }
    if (fd < 0) {
        throw spoolError(errno);
    }
    m_fd.reset(fd);
}

void MessageSpool::write(const std::vector<Message>& messages, uint64_t& offset,
                         uint64_t& bytes) {
    if (!m_fd) {
        open();
    }
    std::string batch;
    for (const Message& message : messages) {
        uint8_t flags = (message.assistant ? kAssistant : 0) | (message.model ? kHasModel : 0);
        // A message "hi" without a model takes 1 + 8 + 8 + 2 = 19 bytes.
        batch.push_back(static_cast<char>(flags));
        uint64_t timeBits;
        // Storing the raw bits brings the double back exactly, NaN and negative zero included.
        std::memcpy(&timeBits, &message.time, sizeof timeBits);
        putU64(batch, timeBits);
        putString(batch, message.text);
        if (message.model) {
            putString(batch, *message.model);
        }
    }
    size_t done = 0;
    while (done < batch.size()) {
        ssize_t n = ::pwrite(m_fd.get(), batch.data() + done, batch.size() - done,
                             static_cast<off_t>(m_end + done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw spoolError(errno);
        }
        done += static_cast<size_t>(n);
    }
    offset = m_end;
    bytes = batch.size();
    // Moved after the full batch is written, so a failed write leaves m_end where it was and the
    // next batch overwrites the partial bytes.
    m_end += batch.size();
}

void MessageSpool::read(uint64_t offset, uint64_t bytes, std::vector<Message>& out) const {
    std::string batch(bytes, '\0');
    size_t done = 0;
    while (done < batch.size()) {
        ssize_t n = ::pread(m_fd.get(), batch.data() + done, batch.size() - done,
                            static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // End of file before the requested length is an error too, reported as EIO because pread
        // sets no errno for it.
        if (n <= 0) {
            throw spoolError(n < 0 ? errno : EIO);
        }
        done += static_cast<size_t>(n);
    }
    Cursor cursor{batch};
    while (cursor.position < batch.size()) {
        auto flags = static_cast<uint8_t>(batch[cursor.position++]);
        Message message;
        message.assistant = (flags & kAssistant) != 0;
        uint64_t timeBits = cursor.u64();
        std::memcpy(&message.time, &timeBits, sizeof timeBits);
        message.text = cursor.string();
        if (flags & kHasModel) {
            message.model = cursor.string();
        }
        out.push_back(std::move(message));
    }
}

}  // namespace larkspool
