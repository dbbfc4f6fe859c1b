// SPDX-License-Identifier: MIT
#include "larkspool/archive/Receipt.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include <fmt/format.h>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/foundation/Utf8.h"
#include "larkspool/json/JsonText.h"
#include "larkspool/records/Counting.h"

namespace larkspool {

namespace {

// Writes a JSON receipt of what went into an archive: totals plus the identity of the source
// files. receiptText builds the text in memory from the archived sessions and the sources that
// belong to them; writeReceipt puts it into a newly created file and syncs that to disk. A failed
// system call becomes an EngineError in the "Receipt" domain that carries the errno and names the
// step.
diskcore::EngineError receiptError(std::string_view step, int error) {
    return diskcore::EngineError("Receipt", error,
                                 fmt::format("could not {} receipt: {}", step, osErrorText(error)));
}

// Writes all of `text`; the errno of a failure, 0 on success.
int writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        // write may accept just part of the text, so the loop drops what was taken and goes on. A
        // call interrupted by a signal is repeated.
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

}  // namespace

std::string osErrorText(int error) {
    // On Linux, error 2 gives "No such file or directory (os error 2)".
    return fmt::format("{} (os error {})", std::strerror(error), error);
}

std::string receiptText(const std::vector<Session>& archived,
                        const std::vector<SourceFile>& sources, uint64_t skippedFiles) {
    uint64_t prompts = 0;
    uint64_t messages = 0;
    std::unordered_set<std::string_view> ids;
    for (const Session& session : archived) {
        addSaturating(prompts, session.messages.prompts());
        addSaturating(messages, session.messages.size());
        ids.insert(session.id);
    }
    std::vector<const SourceFile*> kept;
    uint64_t bytes = 0;
    for (const SourceFile& source : sources) {
        // A source whose session is not in the archive is left out of both the list and the byte
        // total.
        if (ids.contains(source.session)) {
            kept.push_back(&source);
            addSaturating(bytes, static_cast<uint64_t>(std::max<int64_t>(0, source.size)));
        }
    }
    std::string out;
    jsontext::PrettyWriter writer(out);
    writer.beginObject()
        .field("format", "larkspool-receipt/1")
        .field("sourceFiles", static_cast<uint64_t>(kept.size()))
        .field("sourceBytes", bytes)
        .field("sessions", static_cast<uint64_t>(archived.size()))
        .field("prompts", prompts)
        .field("messages", messages)
        .field("skippedFiles", skippedFiles)
        .key("sources")
        .beginArray();
    for (const SourceFile* source : kept) {
        // JSON text must be valid UTF-8, but a POSIX path may hold other bytes. Such a path stops
        // the receipt rather than being altered.
        if (!diskcore::utf8::isValid(source->path)) {
            throw diskcore::EngineError(
                "Receipt", 1, "could not write receipt: path contains invalid UTF-8 characters");
        }
        writer.beginObject()
            .field("path", source->path)
            .field("device", source->device)
            .field("inode", source->inode)
            .field("size", source->size)
            .field("modifiedSeconds", source->modified.seconds)
            .field("modifiedNanoseconds", source->modified.nanoseconds)
            .field("changedSeconds", source->changed.seconds)
            .field("changedNanoseconds", source->changed.nanoseconds)
            .endObject();
    }
    writer.endArray().endObject();
    return out;
}

void writeReceipt(const std::string& path, const std::vector<Session>& archived,
                  const std::vector<SourceFile>& sources, uint64_t skippedFiles) {
    // O_EXCL makes the open fail with EEXIST when something is already at the path, so an earlier
    // receipt is not overwritten. Mode 0600 limits access to the owner.
    diskcore::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!fd) {
        throw receiptError("create", errno);
    }
    std::string text = receiptText(archived, sources, skippedFiles);
    if (int error = writeAll(fd.get(), text)) {
        throw receiptError("write", error);
    }
    if (int error = writeAll(fd.get(), "\n")) {
        throw receiptError("finish", error);
    }
    // fsync can report a failed write-back that write() did not, so its error counts too; an
    // interrupted call is repeated.
    while (::fsync(fd.get()) != 0) {
        if (errno != EINTR) {
            throw receiptError("sync", errno);
        }
    }
}

}  // namespace larkspool
