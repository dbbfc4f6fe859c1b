// SPDX-License-Identifier: MIT
// The gate before archived originals may move to the Trash.
#pragma once

#include <string>

#include "diskcore/aisessions/ConversationArchiveReceipt.h"
#include "diskcore/aisessions/VerifiedArchiveCleanup.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/trash/TrashMover.h"

namespace diskcore {

// All stateless and synchronous; they block (hashing, waiting for unzip)
// and may run on any thread. `home` is the owner's home folder, resolved.
// Failures: EngineError of ArchiveCleanupError, unsafeDestination of
// ArchivePublicationError for an archive in an unsafe place, POSIX errors
// for reads and for an unzip that cannot start.
class ArchiveCleanupVerifier {
public:
    // The program of the full ZIP test ("unzip -tqq ARCHIVE").
    static constexpr const char* kUnzip = "/usr/bin/unzip";

    // Proves an export: a non-empty source list without repeated paths and
    // with no more sources than `sourceFiles` (missingManifest); the archive
    // in a safe place, hashed, passing the ZIP test (invalidZIP) and hashed
    // again to the same digest (changed); every source inside the session
    // folders ("unsafeSource"), with a size of 0 or more and modified
    // strictly before `cutoff`, and unchanged since it was recorded (changed)
    // while it is hashed. The first failure ends the call.
    static VerifiedArchiveCleanup prepare(const ConversationArchiveReceipt& receipt,
                                          const std::string& archive, Date cutoff,
                                          const std::string& home);

    // Re-hashes the archive; returns the cleanup with its identity refreshed.
    static VerifiedArchiveCleanup validateArchive(const VerifiedArchiveCleanup& cleanup);
    // Returns the cleanup unchanged while the archive's identity matches;
    // otherwise re-hashes it (changed unless the same bytes) and refreshes.
    static VerifiedArchiveCleanup validateArchiveIdentity(const VerifiedArchiveCleanup& cleanup);
    // The same check against `identity` (the archive as last checked) in
    // place of the recorded one, copying nothing of the cleanup: returns
    // `identity` while it matches, otherwise the archive's new identity once
    // its bytes hash to the recorded digest again (else changed). A removal
    // calls it before every original, so its cost must not grow with the
    // number of originals.
    static ArchivedSource validateArchiveIdentity(const VerifiedArchiveCleanup& cleanup,
                                                  const ArchivedSource& identity);
    // The archive and every original re-hashed against their digests.
    static VerifiedArchiveCleanup validate(const VerifiedArchiveCleanup& cleanup,
                                           const std::string& home);
    // One original: its location and its content digest.
    static void validateItem(const VerifiedArchiveCleanup::Item& item, const std::string& home);
    // One original: its identity (lstat) equals the recorded one; no hashing.
    static void validateIdentity(const VerifiedArchiveCleanup::Item& item);

    // The identity check and the move to the Trash of one original, in one
    // call: `trash` compares the full identity once more on the folder's
    // descriptor right before it renames, and checks the moved file after.
    // A change found by the Trash is reported as `changed`; other failures of
    // the move keep the Trash's own sentence. Returns the Trash location.
    static std::string moveToTrash(const VerifiedArchiveCleanup::Item& item, TrashMover& trash);

    // The SHA-256 of the file at `path`, which must be reached without any
    // symbolic link and match `expected` before, during and after the read
    // (else changed). Exposed for tests and benchmarks.
    static Sha256Digest digest(const std::string& path, const ArchivedSource& expected);

    // Whether `path` is an acceptable original under `home` (the location
    // rule: absolute, no "." or ".." piece, no "//", extension exactly
    // "jsonl", inside one of the three session folders).
    static bool isSupportedLocation(const std::string& path, const std::string& home);
};

}  // namespace diskcore
