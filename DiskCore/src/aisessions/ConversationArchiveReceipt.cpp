// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/ConversationArchiveReceipt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diskcore/aisessions/ArchiveErrors.h"
#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

ConversationArchiveReceipt ConversationArchiveReceipt::fromJson(const json::Json& object) {
    if (!object.is_object()) {
        json::fail("receipt", "is not an object");
    }
    ConversationArchiveReceipt receipt;
    receipt.format = json::requireString(object, "format");
    receipt.sourceFiles = json::requireInt64(object, "sourceFiles");
    receipt.sourceBytes = json::requireInt64(object, "sourceBytes");
    receipt.sessions = json::requireInt64(object, "sessions");
    receipt.prompts = json::requireInt64(object, "prompts");
    receipt.messages = json::requireInt64(object, "messages");
    receipt.skippedFiles = json::requireInt64(object, "skippedFiles");
    receipt.peakRSSBytes = json::optionalUInt64(object, "peakRSSBytes");
    if (const json::Json* sources = json::optional(object, "sources")) {
        if (!sources->is_array()) {
            json::fail("sources", "is not an array");
        }
        receipt.sources.emplace();
        receipt.sources->reserve(sources->size());
        for (const json::Json& source : *sources) {
            receipt.sources->push_back(ArchivedSource::fromJson(source));
        }
    }
    return receipt;
}

ConversationArchiveReceipt ConversationArchiveReceipt::parse(std::string_view text) {
    if (text.size() > kMaximumBytes) {
        throw makeError(ArchivePublicationError::invalidReceipt);
    }
    ConversationArchiveReceipt receipt = fromJson(json::parse(text));
    if (receipt.format != kFormat) {
        throw makeError(ArchivePublicationError::invalidReceipt);
    }
    for (int64_t count : {receipt.sourceFiles, receipt.sourceBytes, receipt.sessions,
                          receipt.prompts, receipt.messages, receipt.skippedFiles}) {
        if (count < 0) {
            throw makeError(ArchivePublicationError::invalidReceipt);
        }
    }
    return receipt;
}

ConversationArchiveReceipt ConversationArchiveReceipt::read(const std::string& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        throw EngineError::posix(errno, path);
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0) {
        throw EngineError::posix(errno, path);
    }
    if (!S_ISREG(status.st_mode)) {
        throw EngineError::posix(EINVAL, path);
    }
    // One byte over the bound is enough to refuse the file unread.
    std::string text;
    text.resize(kMaximumBytes + 1);
    size_t held = 0;
    while (held < text.size()) {
        ssize_t n = ::read(fd.get(), text.data() + held, text.size() - held);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EngineError::posix(errno, path);
        }
        if (n == 0) {
            break;
        }
        held += static_cast<size_t>(n);
    }
    text.resize(held);
    return parse(text);
}

}  // namespace diskcore
