// SPDX-License-Identifier: MIT
#include "diskcore/duplicates/DuplicateContentReader.h"

#include <fcntl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/duplicates/DuplicateFinder.h"
#include "diskcore/foundation/Error.h"

namespace diskcore {

struct DuplicateContentReader::Context {
    EVP_MD_CTX* sha = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(sha); }

    void begin() {
        if (sha == nullptr || EVP_DigestInit_ex(sha, EVP_sha256(), nullptr) != 1) {
            throw std::runtime_error("SHA-256 is not available");
        }
    }
    void update(const char* data, size_t size) { EVP_DigestUpdate(sha, data, size); }
    Digest finish() {
        Digest digest{};
        unsigned int length = 0;
        EVP_DigestFinal_ex(sha, digest.data(), &length);
        return digest;
    }
};

DuplicateContentReader::DuplicateContentReader(FileLayer& layer, const protectedplaces::ProtectionSnapshot* places)
    : m_layer(layer),
      m_places(places),
      m_context(std::make_unique<Context>()),
      m_buffer(std::make_unique<char[]>(kChunk)) {}

DuplicateContentReader::~DuplicateContentReader() = default;

FileState DuplicateContentReader::fileState(const std::string& path) {
    struct stat status {};
    if (m_layer.statAt(AT_FDCWD, path, status) != 0) {
        throw DiskAnalysisError::metadataFailed(path, errnoDescription(errno));
    }
    return FileState::from(status);
}

FileState DuplicateContentReader::fileState(int fd, const std::string& path) {
    struct stat status {};
    if (m_layer.fstat(fd, status) != 0) {
        throw DiskAnalysisError::metadataFailed(path, errnoDescription(errno));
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
    const FileState before = fileState(candidate.path);
    if (before != candidate.state) {
        throw DiskAnalysisError::fileMutated(candidate.path);
    }
    UniqueFd fd(m_layer.openAt(AT_FDCWD, candidate.path, O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        throw DiskAnalysisError::readFailed(candidate.path, errnoDescription(errno));
    }
    if (fileState(fd.get(), candidate.path) != before) {
        throw DiskAnalysisError::fileMutated(candidate.path);
    }
    return fd;
}

void DuplicateContentReader::verifyUnchanged(const DuplicateCandidate& candidate, int fd) {
    const FileState opened = fileState(fd, candidate.path);
    const FileState onDisk = fileState(candidate.path);
    if (opened != candidate.state || onDisk != candidate.state) {
        throw DiskAnalysisError::fileMutated(candidate.path);
    }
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
    m_context->begin();
    int64_t remaining = limit.value_or(std::numeric_limits<int64_t>::max());
    while (remaining > 0) {
        cancel.throwIfCancelled();
        const size_t want = static_cast<size_t>(std::min<int64_t>(remaining, static_cast<int64_t>(kChunk)));
        const size_t got = readChunk(fd.get(), m_buffer.get(), want, candidate.path);
        if (got == 0) {
            break;
        }
        m_context->update(m_buffer.get(), got);
        remaining -= static_cast<int64_t>(got);
    }
    verifyUnchanged(candidate, fd.get());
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
        m_second = std::make_unique<char[]>(kChunk);
    }
    cancel.throwIfCancelled();
    bool equal = true;
    for (;;) {
        const size_t gotA = readChunk(a.get(), m_buffer.get(), kChunk, first.path);
        const size_t gotB = readChunk(b.get(), m_second.get(), kChunk, second.path);
        if (gotA != gotB || std::memcmp(m_buffer.get(), m_second.get(), gotA) != 0) {
            equal = false;
        }
        if (gotA == 0 || gotB == 0) {
            break;
        }
        cancel.throwIfCancelled();
    }
    verifyUnchanged(first, a.get());
    verifyUnchanged(second, b.get());
    return equal;
}

}  // namespace diskcore
