// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/ArchivedSource.h"

namespace diskcore {

// Records which file was archived, by path, device, inode, size and two timestamps, and later
// tells whether a file status still fits. of() and matches() work on the same status fields, and
// fromJson() and toJson() on the same keys, so a new field must be added to all of them.
ArchivedSource ArchivedSource::of(std::string path, const struct stat& status) {
    ArchivedSource source;
    source.path = std::move(path);
    source.device = static_cast<uint64_t>(status.st_dev);
    source.inode = static_cast<uint64_t>(status.st_ino);
    source.size = status.st_size;
    source.modifiedSeconds = status.st_mtim.tv_sec;
    source.modifiedNanoseconds = status.st_mtim.tv_nsec;
    source.changedSeconds = status.st_ctim.tv_sec;
    source.changedNanoseconds = status.st_ctim.tv_nsec;
    return source;
}

// The path is not compared, so the caller must take the status from the right file. of() accepts
// any file type, but only a regular file can match. A chmod is enough to break the match, as it
// moves the change time.
bool ArchivedSource::matches(const struct stat& status) const {
    return S_ISREG(status.st_mode) && static_cast<uint64_t>(status.st_dev) == device &&
           static_cast<uint64_t>(status.st_ino) == inode && status.st_size == size &&
           status.st_mtim.tv_sec == modifiedSeconds &&
           status.st_mtim.tv_nsec == modifiedNanoseconds &&
           status.st_ctim.tv_sec == changedSeconds && status.st_ctim.tv_nsec == changedNanoseconds;
}

ArchivedSource ArchivedSource::fromJson(const json::Json& object) {
    if (!object.is_object()) {
        json::fail("sources", "is not an object");
    }
    ArchivedSource source;
    source.path = json::requireString(object, "path");
    // Device and inode are read as unsigned, matching how of() stores them.
    source.device = json::requireUInt64(object, "device");
    source.inode = json::requireUInt64(object, "inode");
    // Signed, so a negative size can get through here; ArchiveCleanupVerifier::prepare() refuses
    // it.
    source.size = json::requireInt64(object, "size");
    source.modifiedSeconds = json::requireInt64(object, "modifiedSeconds");
    source.modifiedNanoseconds = json::requireInt64(object, "modifiedNanoseconds");
    source.changedSeconds = json::requireInt64(object, "changedSeconds");
    source.changedNanoseconds = json::requireInt64(object, "changedNanoseconds");
    return source;
}

json::Json ArchivedSource::toJson() const {
    // Seconds and nanoseconds stay separate integers, because a single floating-point time would
    // lose the last digits and matches() compares exactly.
    return json::Json{{"path", path},
                      {"device", device},
                      {"inode", inode},
                      {"size", size},
                      {"modifiedSeconds", modifiedSeconds},
                      {"modifiedNanoseconds", modifiedNanoseconds},
                      {"changedSeconds", changedSeconds},
                      {"changedNanoseconds", changedNanoseconds}};
}

}  // namespace diskcore
