// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/ConversationArchiveReceipt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "diskcore/aisessions/ArchiveErrors.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"

namespace diskcore {

// Turns the JSON receipt of a conversation archive into a record and refuses one that is
// oversized, of another format or negative in a count. read loads the file under a bound that
// grows with the expected number of source files, then hands the bytes to parse. parse applies the
// same bound, decodes through fromJson and then checks format and counts. fromJson by itself
// checks only the shape of the JSON, so code that needs a checked receipt has to enter through
// parse or read.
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
    // When no list is found, receipt.sources stays unset; an empty array gives a list that is set
    // but empty, so the two cases can be told apart.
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

size_t ConversationArchiveReceipt::maximumBytes(size_t sourceFiles) {
    // Half the address space stands for "no bound" (a reader adds one).
    constexpr size_t kCeiling = std::numeric_limits<size_t>::max() / 2;
    // Comparing against the quotient keeps the product and sum below from wrapping around. Zero
    // source files still allow kFixedBytes.
    return sourceFiles > (kCeiling - kFixedBytes) / kSourceEntryBytes
               ? kCeiling
               : kFixedBytes + sourceFiles * kSourceEntryBytes;
}

ConversationArchiveReceipt ConversationArchiveReceipt::parse(std::string_view text,
                                                             size_t sourceFiles) {
    if (text.size() > maximumBytes(sourceFiles)) {
        throw makeError(ArchivePublicationError::invalidReceipt);
    }
    ConversationArchiveReceipt receipt = fromJson(json::parse(text));
    if (receipt.format != kFormat) {
        throw makeError(ArchivePublicationError::invalidReceipt);
    }
    // Zero is a valid count. The peak memory figure is read as unsigned and optional, so it has no
    // place in this check.
    for (int64_t count : {receipt.sourceFiles, receipt.sourceBytes, receipt.sessions,
                          receipt.prompts, receipt.messages, receipt.skippedFiles}) {
        if (count < 0) {
            throw makeError(ArchivePublicationError::invalidReceipt);
        }
    }
    return receipt;
}

ConversationArchiveReceipt ConversationArchiveReceipt::read(const std::string& path,
                                                            size_t sourceFiles) {
    const size_t bound = maximumBytes(sourceFiles);
    files::StoredFile file = files::readStoredFile(FileLayer::system(), AT_FDCWD, path, bound);
    // Has to come before the ok() test, or an oversized receipt would surface as a POSIX error on
    // the path instead of an invalid receipt.
    if (file.fault == files::StoredFileFault::tooLarge) {
        throw makeError(ArchivePublicationError::invalidReceipt);
    }
    if (!file.ok()) {
        throw EngineError::posix(files::faultErrno(file), path);
    }
    return parse(file.bytes, sourceFiles);
}

}  // namespace diskcore
