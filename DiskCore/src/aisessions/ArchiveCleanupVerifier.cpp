// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/ArchiveCleanupVerifier.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "aisessions/PathPieces.h"
#include "diskcore/aisessions/ArchiveErrors.h"
#include "diskcore/aisessions/ArchivePublisher.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/trash/FreedesktopTrash.h"

namespace diskcore {

namespace {

// Checks that a saved archive and its originals are unchanged before an original goes to the
// trash. prepare() builds the record the other methods rely on: the archive's identity and SHA-256
// digest, and a digest for each source. Later checks come in two strengths, those that hash the
// bytes again and those that look at the file status first. moveToTrash() repeats only the status
// check and passes the expected identity to the trash mover. Failed checks leave as exceptions.
constexpr size_t kReadBytes = 1 << 20;

[[noreturn]] void fail(ArchiveCleanupError error) {
    throw makeError(error);
}

// Compares the change time too, since a program can set the modification time back after writing.
// The access time is left out because reading the file may move it.
bool sameStatus(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec &&
           a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Good for one digest: finish() ends the hash, so it is called once, after the last update(). The
// context is a member with its own deleter and is freed even when the constructor throws.
struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free};
    DigestContext() {
        if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) {
            throw EngineError::posix(ENOMEM);
        }
    }
    void update(const void* data, size_t size) { EVP_DigestUpdate(context.get(), data, size); }
    Sha256Digest finish() {
        Sha256Digest digest{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(context.get(), digest.data(), &length);
        return digest;
    }
};

void checkLocation(const std::string& path, const std::string& home) {
    if (!ArchiveCleanupVerifier::isSupportedLocation(path, home)) {
        fail(ArchiveCleanupError::unsafeSource);
    }
}

void zipTest(const std::string& archive) {
    // Must stay open until run() returns, because the request holds only the bare descriptor
    // number.
    UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!null) {
        throw EngineError::posix(errno, "/dev/null");
    }
    ProcessRequest request;
    request.executable = ArchiveCleanupVerifier::kUnzip;
    // Tests the entries without extracting them and keeps the output quiet; the result is judged
    // by success alone.
    request.arguments = {"-tqq", archive};
    request.outputDescriptor = null.get();
    // Testing takes longer the larger the archive is, so no time limit applies. The fresh token
    // below also means that callers cannot cancel the test.
    request.timeLimit.reset();
    ProcessResult result = ChildProcessRunner::shared().run(request, CancellationToken());
    if (!result.isSuccess()) {
        fail(ArchiveCleanupError::invalidZIP);
    }
}

ArchivedSource statArchive(const std::string& path, struct stat& status) {
    if (::lstat(path.c_str(), &status) != 0) {
        fail(ArchiveCleanupError::changed);
    }
    return ArchivedSource::of(path, status);
}

// The archive's identity from `given` (else a fresh lstat), once its bytes
// hash to `expected` again.
ArchivedSource rehashedIdentity(const std::string& archive, const Sha256Digest& expected,
                                const struct stat* given) {
    struct stat status {};
    if (given) {
        status = *given;
    } else if (::lstat(archive.c_str(), &status) != 0) {
        fail(ArchiveCleanupError::changed);
    }
    // Built from the status taken before hashing. digest() compares the opened file with it, so a
    // file swapped in between is reported as changed instead of getting a new identity.
    ArchivedSource identity = ArchivedSource::of(archive, status);
    if (ArchiveCleanupVerifier::digest(archive, identity) != expected) {
        fail(ArchiveCleanupError::changed);
    }
    return identity;
}

// Works on a copy in which only the archive's identity is replaced; the digest and the items stay
// as prepare() recorded them.
VerifiedArchiveCleanup refreshIdentity(const VerifiedArchiveCleanup& cleanup,
                                       const struct stat* given) {
    VerifiedArchiveCleanup refreshed = cleanup;
    refreshed.archiveIdentity = rehashedIdentity(cleanup.archive, cleanup.archiveDigest, given);
    return refreshed;
}

// None while the archive's status still matches `identity`; otherwise its
// new identity, after its bytes hashed again to the recorded digest.
std::optional<ArchivedSource> changedArchiveIdentity(const VerifiedArchiveCleanup& cleanup,
                                                     const ArchivedSource& identity) {
    // A path that is no longer acceptable leaves as a publication error, not as a cleanup error.
    ArchivePublisher::validateDestination(cleanup.archive);
    struct stat status {};
    if (::lstat(cleanup.archive.c_str(), &status) != 0) {
        fail(ArchiveCleanupError::changed);
    }
    // The cheap way out, without reading the file. A chmod, for example, moves the change time and
    // so leads to the hash below, which accepts the new identity if the bytes are the same.
    if (identity.matches(status)) {
        return std::nullopt;
    }
    // Hands over the status just judged, so no second lstat() can pick up a different file.
    return rehashedIdentity(cleanup.archive, cleanup.archiveDigest, &status);
}

}  // namespace

// Looks at the text of the path only and does not touch the disk; digest() is what refuses links.
bool ArchiveCleanupVerifier::isSupportedLocation(const std::string& path, const std::string& home) {
    if (path.empty() || path.front() != '/' || path.find("//") != std::string::npos) {
        return false;
    }
    size_t start = 0;
    while (true) {
        size_t slash = path.find('/', start);
        std::string_view piece = std::string_view(path).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        // Without this, "/h/.claude/projects/../x.jsonl" would pass the prefix test below although
        // it lies outside the folder.
        if (piece == "." || piece == "..") {
            return false;
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    // The case counts here: "a.JSONL" is not supported.
    if (aipaths::extension(path) != "jsonl") {
        return false;
    }
    for (const char* folder : {".claude/projects", ".codex/sessions", ".codex/archived_sessions"}) {
        // The closing slash keeps a sibling such as ".claude/projects-old" from matching.
        std::string prefix = paths::appending(home, folder) + "/";
        if (path.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

// Hashes the file and ties the result to `expected`: the status is compared before reading, and
// again afterwards through both the descriptor and the path. A mismatch throws `changed`, while a
// failed read throws the system error.
Sha256Digest ArchiveCleanupVerifier::digest(const std::string& path,
                                            const ArchivedSource& expected) {
    if (path.empty() || path.front() != '/' || !aipaths::hasNoLinkOnTheWay(path)) {
        fail(ArchiveCleanupError::changed);
    }
    // O_NOFOLLOW refuses a link as the last piece. O_NONBLOCK keeps the open from waiting on a
    // named pipe, which the regular-file test in matches() then turns down.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        fail(ArchiveCleanupError::changed);
    }
    struct stat before {};
    // Asks the descriptor and not the path, so the status belongs to the very file that is read.
    if (::fstat(fd.get(), &before) != 0 || !expected.matches(before)) {
        fail(ArchiveCleanupError::changed);
    }
    DigestContext context;
    std::vector<char> buffer(kReadBytes);
    while (true) {
        ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EngineError::posix(errno, path);
        }
        if (n == 0) {
            break;
        }
        context.update(buffer.data(), static_cast<size_t>(n));
    }
    struct stat after {};
    struct stat again {};
    // fstat() notices writes made during the hash. lstat() notices that the path now leads to
    // another file while the descriptor still holds the old one.
    if (::fstat(fd.get(), &after) != 0 || !sameStatus(before, after) ||
        ::lstat(path.c_str(), &again) != 0 || !sameStatus(before, again)) {
        fail(ArchiveCleanupError::changed);
    }
    return context.finish();
}

// Checks the receipt, then the archive, then the sources. The first failure throws, so a partly
// filled result is not returned.
VerifiedArchiveCleanup ArchiveCleanupVerifier::prepare(const ConversationArchiveReceipt& receipt,
                                                       const std::string& archive, Date cutoff,
                                                       const std::string& home) {
    // The file count may exceed the list but not fall below it: 3 listed sources pass with a count
    // of 5 and fail with a count of 2.
    if (!receipt.sources || receipt.sources->empty() ||
        receipt.sourceFiles < static_cast<int64_t>(receipt.sources->size())) {
        fail(ArchiveCleanupError::missingManifest);
    }
    // The views point into the receipt, which outlives the set. A path listed twice is refused,
    // since the same original could not be moved twice.
    std::set<std::string_view> seen;
    for (const ArchivedSource& source : *receipt.sources) {
        if (!seen.insert(source.path).second) {
            fail(ArchiveCleanupError::missingManifest);
        }
    }
    ArchivePublisher::validateDestination(archive);
    struct stat status {};
    VerifiedArchiveCleanup cleanup;
    cleanup.archive = archive;
    cleanup.archiveIdentity = statArchive(archive, status);
    cleanup.archiveDigest = digest(archive, cleanup.archiveIdentity);
    zipTest(archive);
    // The test program opens the archive by path on its own. Equal digests before and after tie
    // its verdict to the recorded bytes.
    if (digest(archive, cleanup.archiveIdentity) != cleanup.archiveDigest) {
        fail(ArchiveCleanupError::changed);
    }
    cleanup.items.reserve(receipt.sources->size());
    for (const ArchivedSource& source : *receipt.sources) {
        // Comes before digest(), so a path outside the session folders is not opened.
        checkLocation(source.path, home);
        if (source.size < 0) {
            fail(ArchiveCleanupError::unsafeSource);
        }
        Date modified = Date::fromTimespec(source.modifiedSeconds, source.modifiedNanoseconds);
        // The comparison is strict: a source modified exactly at the cutoff is refused, and one
        // such source fails the whole preparation.
        if (!(modified < cutoff)) {
            fail(ArchiveCleanupError::unsafeSource);
        }
        // digest() also compares the file with the status in the receipt, so an original altered
        // since then fails here.
        cleanup.items.push_back({source, digest(source.path, source)});
    }
    return cleanup;
}

// Hashes the archive even if its status still matches; validateArchiveIdentity() is the cheaper
// check.
VerifiedArchiveCleanup ArchiveCleanupVerifier::validateArchive(
    const VerifiedArchiveCleanup& cleanup) {
    ArchivePublisher::validateDestination(cleanup.archive);
    return refreshIdentity(cleanup, nullptr);
}

// Hashes only when the status differs. Callers should go on with the returned value, or the same
// difference costs a new hash each time.
VerifiedArchiveCleanup ArchiveCleanupVerifier::validateArchiveIdentity(
    const VerifiedArchiveCleanup& cleanup) {
    std::optional<ArchivedSource> changed =
        changedArchiveIdentity(cleanup, cleanup.archiveIdentity);
    if (!changed) {
        return cleanup;
    }
    VerifiedArchiveCleanup refreshed = cleanup;
    refreshed.archiveIdentity = std::move(*changed);
    return refreshed;
}

// Judges against `identity` instead of the one stored in `cleanup`, so a caller can carry the
// latest identity along without copying all the items.
ArchivedSource ArchiveCleanupVerifier::validateArchiveIdentity(
    const VerifiedArchiveCleanup& cleanup, const ArchivedSource& identity) {
    return changedArchiveIdentity(cleanup, identity).value_or(identity);
}

VerifiedArchiveCleanup ArchiveCleanupVerifier::validate(const VerifiedArchiveCleanup& cleanup,
                                                        const std::string& home) {
    VerifiedArchiveCleanup refreshed = validateArchive(cleanup);
    for (const VerifiedArchiveCleanup::Item& item : refreshed.items) {
        validateItem(item, home);
    }
    return refreshed;
}

void ArchiveCleanupVerifier::validateItem(const VerifiedArchiveCleanup::Item& item,
                                          const std::string& home) {
    checkLocation(item.source.path, home);
    if (digest(item.source.path, item.source) != item.digest) {
        fail(ArchiveCleanupError::changed);
    }
}

// Compares status only and reads no contents, so it is cheap enough to repeat right before a move.
void ArchiveCleanupVerifier::validateIdentity(const VerifiedArchiveCleanup::Item& item) {
    struct stat status {};
    if (::lstat(item.source.path.c_str(), &status) != 0 || !item.source.matches(status)) {
        fail(ArchiveCleanupError::changed);
    }
}

// Does not hash anything; a caller that needs proof of the contents runs validateItem() or
// validate() first.
std::string ArchiveCleanupVerifier::moveToTrash(const VerifiedArchiveCleanup::Item& item,
                                                TrashMover& trash) {
    validateIdentity(item);
    FileIdentity expected;
    expected.device = item.source.device;
    expected.inode = item.source.inode;
    FileContentState content;
    // Can be fixed because validateIdentity() has just accepted a regular file.
    content.type = S_IFREG;
    content.size = item.source.size;
    content.modifiedSeconds = item.source.modifiedSeconds;
    content.modifiedNanoseconds = item.source.modifiedNanoseconds;
    content.changedSeconds = item.source.changedSeconds;
    content.changedNanoseconds = item.source.changedNanoseconds;
    expected.content = content;
    try {
        return trash.moveToTrash(item.source.path, expected);
    } catch (const EngineError& error) {
        // This case is recognised by domain and message text together, so both must stay in step
        // with the trash code. Other errors pass through unchanged.
        if (error.domain() == FreedesktopTrash::kDomain &&
            error.message() == FreedesktopTrash::kChanged) {
            fail(ArchiveCleanupError::changed);
        }
        throw;
    }
}

}  // namespace diskcore
