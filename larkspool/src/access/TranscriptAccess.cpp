// SPDX-License-Identifier: MIT
#include "larkspool/access/TranscriptAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <simdjson.h>

namespace larkspool {

namespace {

FileIdentity identityOf(const struct stat& st) {
    FileIdentity identity;
    identity.device = static_cast<uint64_t>(st.st_dev);
    identity.mode = st.st_mode;
    identity.inode = static_cast<uint64_t>(st.st_ino);
    identity.size = static_cast<int64_t>(st.st_size);
    identity.modified = {st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
    identity.changed = {st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
    return identity;
}

constexpr size_t kReadChunk = 64 * 1024;

}  // namespace

std::optional<FileIdentity> strictMetadata(const std::string& path) {
    if (path.empty() || path.front() != '/') {
        return std::nullopt;
    }
    struct stat st{};
    if (::lstat("/", &st) != 0 || S_ISLNK(st.st_mode)) {
        return std::nullopt;
    }
    std::string prefix;
    prefix.reserve(path.size());
    size_t position = 1;
    while (position <= path.size()) {
        size_t slash = path.find('/', position);
        size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > position) {
            prefix.assign(path, 0, end);
            if (::lstat(prefix.c_str(), &st) != 0 || S_ISLNK(st.st_mode)) {
                return std::nullopt;
            }
        }
        position = end + 1;
    }
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return identityOf(st);
}

std::optional<OpenTranscript> openVerified(const std::string& path, const FileIdentity& walked) {
    auto again = strictMetadata(path);
    if (!again || !(*again == walked)) {
        return std::nullopt;
    }
    diskcore::UniqueFd fd(
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!fd) {
        return std::nullopt;
    }
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0 || !(identityOf(st) == *again)) {
        return std::nullopt;
    }
    return OpenTranscript{std::move(fd), *again};
}

bool verifyUnchanged(const std::string& path, int fd, const FileIdentity& identity) {
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !(identityOf(st) == identity)) {
        return false;
    }
    auto now = strictMetadata(path);
    return now && *now == identity;
}

bool readLines(const ReadFunction& read, const std::function<void(std::string_view)>& line) {
    std::vector<char> buffer(kReadChunk);
    std::string pending;
    auto deliver = [&](std::string_view text) {
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
        }
        if (!simdjson::validate_utf8(text.data(), text.size())) {
            return false;
        }
        line(text);
        return true;
    };
    while (true) {
        ssize_t n = read(buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            break;
        }
        std::string_view chunk(buffer.data(), static_cast<size_t>(n));
        while (!chunk.empty()) {
            size_t feed = chunk.find('\n');
            if (feed == std::string_view::npos) {
                pending.append(chunk);
                break;
            }
            bool ok;
            if (pending.empty()) {
                ok = deliver(chunk.substr(0, feed));
            } else {
                pending.append(chunk.substr(0, feed));
                ok = deliver(pending);
                pending.clear();
            }
            if (!ok) {
                return false;
            }
            chunk.remove_prefix(feed + 1);
        }
    }
    if (!pending.empty()) {
        return deliver(pending);
    }
    return true;
}

bool readLines(int fd, const std::function<void(std::string_view)>& line) {
    return readLines([fd](char* buffer, size_t size) { return ::read(fd, buffer, size); }, line);
}

void readPlainFileLines(const std::string& path,
                        const std::function<void(std::string_view)>& line) {
    diskcore::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd) {
        readLines(fd.get(), line);
    }
}

std::string absoluteLexical(std::string_view path) {
    std::string joined;
    if (!path.empty() && path.front() == '/') {
        joined = path;
    } else {
        std::vector<char> folder(4096);
        while (::getcwd(folder.data(), folder.size()) == nullptr) {
            if (errno != ERANGE) {
                return std::string(path);
            }
            folder.resize(folder.size() * 2);
        }
        joined = folder.data();
        joined += '/';
        joined += path;
    }
    std::string clean;
    size_t position = 0;
    while (position < joined.size()) {
        size_t slash = joined.find('/', position);
        size_t end = slash == std::string::npos ? joined.size() : slash;
        std::string_view component(joined.data() + position, end - position);
        if (!component.empty() && component != ".") {
            clean += '/';
            clean += component;
        }
        position = end + 1;
    }
    return clean.empty() ? "/" : clean;
}

}  // namespace larkspool
