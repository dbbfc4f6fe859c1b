// SPDX-License-Identifier: MIT
// The duplicate search's one way to a file's status and bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "diskcore/cleanup/ProtectedPlaces.h"
#include "diskcore/duplicates/DigestCache.h"
#include "diskcore/duplicates/FileState.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/scan/DiskNode.h"

namespace diskcore {

// One file taking part in content verification: its scanned node, its path
// (raw bytes, as the scan rebuilds it) and the state taken when the search
// selected it. Every read checks the disk against `state`.
struct DuplicateCandidate {
    DiskNode node;
    std::string path;
    FileState state;
    // Set by the search once it judged `path` not sensitive against its
    // snapshot of the protected places; opening then skips that rule (the
    // path and, through `state`, the item are the ones judged).
    bool judgedNotSensitive = false;
};

// How a reader checks a file around each read.
enum class DuplicateFileChecks {
    // lstat of the path before opening, fstat of the descriptor after
    // opening, both again after reading.
    pathAndDescriptor,
    // The descriptor alone, opened without following a final link: its
    // fstat after opening and after reading, each equal to the recorded
    // state (device, inode, size, both times, type). The path is looked at
    // only when the open fails, to report why. A search uses this road: the
    // object read is the object checked, and a link or another file put at
    // the path is refused by the open or by the identity.
    descriptor,
};

// A path opened by the search's selection: the descriptor (absent when the
// open failed, with `openError` its errno) and the status of the object,
// from fstat of the descriptor, or from lstat of the path when the open
// failed.
struct DuplicateOpenedFile {
    UniqueFd fd;
    struct stat status {};
    FileState state;
    int openError = 0;
};

// One reader: a SHA-256 context and a 128 KiB buffer (two for comparisons),
// reused for every file it reads: large enough that a read costs little
// beside the copy it makes, small enough that the buffers of every reader
// stay a small part of the search's memory. Every read re-checks the file afterwards,
// so a digest or a comparison always belongs to the exact state the
// candidate holds. Reads stop at the recorded size: a file that grew or
// shrank meanwhile fails the check after reading. One thread at a time; give
// each thread its own reader.
class DuplicateContentReader {
public:
    static constexpr size_t kChunk = 128 * 1024;
    static constexpr int64_t kPartialBytes = 4096;

    // With `places`, sensitive paths are judged against that snapshot of the
    // protected places (it must outlive the reader); else afresh each time.
    explicit DuplicateContentReader(FileLayer& layer = FileLayer::system(),
                                    const protectedplaces::ProtectionSnapshot* places = nullptr,
                                    DuplicateFileChecks checks = DuplicateFileChecks::pathAndDescriptor);
    ~DuplicateContentReader();
    DuplicateContentReader(const DuplicateContentReader&) = delete;
    DuplicateContentReader& operator=(const DuplicateContentReader&) = delete;

    // lstat of `path` (a link is described, not followed); metadataFailed
    // with the system's text.
    FileState fileState(const std::string& path);
    // fstat of `fd`; metadataFailed naming `path`.
    FileState fileState(int fd, const std::string& path);

    // Refuses first without touching the disk (a recorded state that is a
    // link or not a regular file: readFailed "not a regular file"; a
    // sensitive path: readFailed "sensitive path"), then when a fresh lstat
    // differs (fileMutated); opens read-only, non-blocking, without following
    // a final link (readFailed with the system's text), and refuses a
    // descriptor whose fstat differs (fileMutated). With descriptor checks
    // there is no lstat before opening; a failed open looks at the path to
    // tell a missing file (metadataFailed) or a changed one (fileMutated)
    // from one that cannot be read (readFailed).
    UniqueFd open(const DuplicateCandidate& candidate);
    // fstat of `fd`, then (path and descriptor checks) lstat of the path,
    // each equal to the recorded state; else metadataFailed or fileMutated.
    void verifyUnchanged(const DuplicateCandidate& candidate, int fd);

    // Opens `path` read-only, non-blocking, without following a final link
    // and without becoming a terminal's owner, and takes the descriptor's
    // fstat. When the open fails (or `open` is false), lstat of the path
    // describes what is there (a link, a missing file...). Throws
    // metadataFailed when neither gives a status. Reads nothing; the caller
    // judges the status.
    DuplicateOpenedFile openForSelection(const std::string& path, bool open = true);
    // hash() of a candidate already open on `fd` (its fstat taken at
    // opening equals the candidate's state): reads, then verifyUnchanged.
    Digest hashOpen(const DuplicateCandidate& candidate, int fd, std::optional<int64_t> limit,
                    const CancellationToken& cancel);

    // SHA-256 of the first `limit` bytes (the whole file without a limit),
    // read in chunks of at most kChunk bytes with a cancellation test before each.
    Digest hash(const DuplicateCandidate& candidate, std::optional<int64_t> limit, const CancellationToken& cancel);
    // The full digest; with a cache, a hit opens and re-checks the file but
    // reads none of it, and a miss stores what it computed.
    Digest fullHash(const DuplicateCandidate& candidate, DigestCache* cache, const CancellationToken& cancel);
    // True when both files hold the same bytes. Different recorded sizes
    // answer false without opening anything; both files are re-checked
    // before the answer, also after a difference. A read error names the
    // file that failed.
    bool equalBytes(const DuplicateCandidate& first, const DuplicateCandidate& second,
                    const CancellationToken& cancel);

    // Bytes of content read so far (digests and comparisons).
    uint64_t bytesRead() const { return m_bytesRead; }

private:
    // Reads up to `size` bytes, retrying EINTR; readFailed naming `path`.
    size_t readChunk(int fd, char* buffer, size_t size, const std::string& path);

    FileLayer& m_layer;
    const protectedplaces::ProtectionSnapshot* m_places;
    DuplicateFileChecks m_checks;
    struct Context;
    std::unique_ptr<Context> m_context;
    std::unique_ptr<char[]> m_buffer;
    std::unique_ptr<char[]> m_second;
    uint64_t m_bytesRead = 0;
};

}  // namespace diskcore
