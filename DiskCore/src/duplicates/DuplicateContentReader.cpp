// SPDX-License-Identifier: MIT
#include "diskcore/duplicates/DuplicateContentReader.h"

#include <fcntl.h>
// The digest functions of libcrypto itself rather than its EVP interface:
// EVP looks the digest up in the library's providers on every start (the
// search starts one per candidate) and loads them first, about 2 MiB of the
// library's pages for a search that needs SHA-256 alone. Same digest, same
// processor code (SHA extensions where the processor has them).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/duplicates/DuplicateFinder.h"
#include "diskcore/foundation/Error.h"

namespace diskcore {

static_assert(std::tuple_size_v<Digest> == SHA256_DIGEST_LENGTH);

struct DuplicateContentReader::Context {
    SHA256_CTX sha{};

    void begin() {
        if (SHA256_Init(&sha) != 1) {
            throw std::runtime_error("SHA-256 is not available");
        }
    }
    void update(const char* data, size_t size) { SHA256_Update(&sha, data, size); }
    Digest finish() {
        Digest digest{};
        SHA256_Final(digest.data(), &sha);
        return digest;
    }
};

DuplicateContentReader::DuplicateContentReader(FileLayer& layer, const protectedplaces::ProtectionSnapshot* places,
                                               DuplicateFileChecks checks)
    : m_layer(layer),
      m_places(places),
      m_checks(checks),
      m_context(std::make_unique<Context>()),
      // Pages of the buffer become resident only as far as reads fill them.
      m_buffer(std::make_unique_for_overwrite<char[]>(kChunk)) {}

DuplicateContentReader::~DuplicateContentReader() = default;

FileState DuplicateContentReader::fileState(const std::string& path) {
    struct stat status {};
    if (m_layer.statAt(AT_FDCWD, path, status) != 0) {
        const int error = errno;
        throw DiskAnalysisError::metadataFailed(path, error);
    }
    return FileState::from(status);
}

FileState DuplicateContentReader::fileState(int fd, const std::string& path) {
    struct stat status {};
    if (m_layer.fstat(fd, status) != 0) {
        const int error = errno;
        throw DiskAnalysisError::metadataFailed(path, error);
    }
    return FileState::from(status);
}

UniqueFd DuplicateContentReader::open(const DuplicateCandidate& candidate) {
    if (candidate.state.isSymlink || !candidate.state.isRegular) {
        throw DiskAnalysisError::readFailed(candidate.path, "not a regular file");
    }
    if (!candidate.judgedNotSensitive && (m_places ? DuplicateFinder::isSensitive(candidate.path, *m_places)
                                                   : DuplicateFinder::isSensitive(candidate.path))) {
        throw DiskAnalysisError::readFailed(candidate.path, "sensitive path");
    }
    if (DuplicateFinder::isCloudFileUnavailable(candidate.path)) {
        throw DiskAnalysisError::readFailed(candidate.path, "cloud-only file is unavailable");
    }
    const bool pathChecks = m_checks == DuplicateFileChecks::pathAndDescriptor;
    if (pathChecks && fileState(candidate.path) != candidate.state) {
        throw DiskAnalysisError::fileMutated(candidate.path);
    }
    UniqueFd fd(m_layer.openAt(AT_FDCWD, candidate.path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int error = errno;
        // What is at the path now tells a missing (metadataFailed) or
        // replaced file, a link among them, from an unreadable one.
        if (!pathChecks && fileState(candidate.path) != candidate.state) {
            throw DiskAnalysisError::fileMutated(candidate.path);
        }
        throw DiskAnalysisError::readFailed(candidate.path, errnoDescription(error));
    }
    if (fileState(fd.get(), candidate.path) != candidate.state) {
        throw DiskAnalysisError::fileMutated(candidate.path);
    }
    return fd;
}

void DuplicateContentReader::verifyUnchanged(const DuplicateCandidate& candidate, int fd) {
    if (fileState(fd, candidate.path) != candidate.state) {
        throw DiskAnalysisError::fileMutated(candidate.path);
    }
    if (m_checks == DuplicateFileChecks::pathAndDescriptor && fileState(candidate.path) != candidate.state) {
        throw DiskAnalysisError::fileMutated(candidate.path);
    }
}

DuplicateOpenedFile DuplicateContentReader::openForSelection(const std::string& path, bool open) {
    DuplicateOpenedFile opened;
    if (open) {
        opened.fd = UniqueFd(m_layer.openAt(AT_FDCWD, path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    }
    if (opened.fd) {
        if (m_layer.fstat(opened.fd.get(), opened.status) != 0) {
            const int error = errno;
            throw DiskAnalysisError::metadataFailed(path, error);
        }
    } else {
        opened.openError = open ? errno : 0;
        if (m_layer.statAt(AT_FDCWD, path, opened.status) != 0) {
            const int error = errno;
            throw DiskAnalysisError::metadataFailed(path, error);
        }
    }
    opened.state = FileState::from(opened.status);
    return opened;
}

size_t DuplicateContentReader::readChunk(int fd, char* buffer, size_t size, const std::string& path) {
    for (;;) {
        const ssize_t got = m_layer.read(fd, buffer, size);
        if (got >= 0) {
            m_bytesRead += static_cast<uint64_t>(got);
            return static_cast<size_t>(got);
        }
        if (errno != EINTR) {
            throw DiskAnalysisError::readFailed(path, errnoDescription(errno));
        }
    }
}

Digest DuplicateContentReader::hash(const DuplicateCandidate& candidate, std::optional<int64_t> limit,
                                    const CancellationToken& cancel) {
    UniqueFd fd = open(candidate);
    return hashOpen(candidate, fd.get(), limit, cancel);
}

Digest DuplicateContentReader::hashOpen(const DuplicateCandidate& candidate, int fd, std::optional<int64_t> limit,
                                        const CancellationToken& cancel) {
    m_context->begin();
    // Past the recorded size there is nothing to read unless the file grew,
    // which the check after reading refuses.
    int64_t remaining = std::min(limit.value_or(std::numeric_limits<int64_t>::max()), candidate.state.size);
    while (remaining > 0) {
        cancel.throwIfCancelled();
        const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(kChunk)));
        const size_t got = readChunk(fd, m_buffer.get(), want, candidate.path);
        if (got == 0) {
            break;
        }
        m_context->update(m_buffer.get(), got);
        remaining -= static_cast<int64_t>(got);
    }
    verifyUnchanged(candidate, fd);
    return m_context->finish();
}

Digest DuplicateContentReader::fullHash(const DuplicateCandidate& candidate, DigestCache* cache,
                                        const CancellationToken& cancel) {
    if (cache == nullptr) {
        return hash(candidate, std::nullopt, cancel);
    }
    DigestCacheKey key{candidate.path, candidate.state};
    if (std::optional<Digest> known = cache->lookup(key)) {
        UniqueFd fd = open(candidate);
        verifyUnchanged(candidate, fd.get());
        return *known;
    }
    Digest digest = hash(candidate, std::nullopt, cancel);
    cache->put(key, digest);
    return digest;
}

bool DuplicateContentReader::equalBytes(const DuplicateCandidate& first, const DuplicateCandidate& second,
                                        const CancellationToken& cancel) {
    if (first.state.size != second.state.size) {
        return false;
    }
    UniqueFd a = open(first);
    UniqueFd b = open(second);
    if (!m_second) {
        m_second = std::make_unique_for_overwrite<char[]>(kChunk);
    }
    cancel.throwIfCancelled();
    bool equal = true;
    // Both recorded sizes are equal; reading stops there, since a file that
    // grew fails its check after reading.
    int64_t remaining = first.state.size;
    while (remaining > 0) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(kChunk)));
        const size_t gotA = readChunk(a.get(), m_buffer.get(), want, first.path);
        const size_t gotB = readChunk(b.get(), m_second.get(), want, second.path);
        if (gotA != gotB || std::memcmp(m_buffer.get(), m_second.get(), gotA) != 0) {
            equal = false;
        }
        if (gotA == 0 || gotB == 0) {
            break;
        }
        remaining -= static_cast<int64_t>(std::min(gotA, gotB));
        cancel.throwIfCancelled();
    }
    verifyUnchanged(first, a.get());
    verifyUnchanged(second, b.get());
    return equal;
}

}  // namespace diskcore
