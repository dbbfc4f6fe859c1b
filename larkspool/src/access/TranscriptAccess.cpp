// SPDX-License-Identifier: MIT
#include "larkspool/access/TranscriptAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <simdjson.h>

#include "diskcore/foundation/StoredFile.h"
#include "diskcore/io/FileLayer.h"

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

// Appends `part` to `line`, which the caller keeps within `cap` bytes. The
// first growth asks for the whole cap at once: the pages are only touched as
// the line fills them, and the buffer is never copied to a larger one, so a
// line at the cap costs the cap and no more.
void appendCapped(std::string& line, std::string_view part, size_t cap) {
    if (line.size() + part.size() > line.capacity()) {
        line.reserve(std::max(cap, line.size() + part.size()));
    }
    line.append(part);
}

// Checks that text handed over in pieces is valid UTF-8, keeping only the
// few bytes of a character cut at the end of a piece.
class Utf8Check {
public:
    // False once the text so far holds an invalid sequence.
    bool feed(std::string_view piece) {
        std::string_view text = piece;
        if (!m_carry.empty()) {
            m_carry.append(piece);
            text = m_carry;
        }
        size_t whole = wholeCharacters(text);
        bool valid = simdjson::validate_utf8(text.data(), whole);
        std::string rest(text.substr(whole));
        m_carry = std::move(rest);
        return valid;
    }

    // True when the text ended on a whole character; starts afresh.
    bool finish() {
        bool whole = m_carry.empty();
        m_carry.clear();
        return whole;
    }

private:
    // The length of `text` without a multi-byte character that starts in
    // its last three bytes and is not complete.
    static size_t wholeCharacters(std::string_view text) {
        for (size_t back = 1; back <= 3 && back <= text.size(); ++back) {
            auto byte = static_cast<unsigned char>(text[text.size() - back]);
            if ((byte & 0xC0) == 0x80) {
                continue;  // a continuation byte: look further back
            }
            size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
            return length > back ? text.size() - back : text.size();
        }
        return text.size();
    }

    std::string m_carry;
};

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

bool readLines(const ReadFunction& read, const std::function<void(std::string_view)>& line,
               size_t maxLineBytes) {
    std::vector<char> buffer(kReadChunk);
    std::string pending;
    // Set while the current line is longer than the cap: its bytes are only
    // checked, never kept.
    bool overlong = false;
    Utf8Check passedOver;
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
            std::string_view part = chunk.substr(0, feed);
            if (!overlong && part.size() > maxLineBytes - pending.size()) {
                overlong = true;
                if (!passedOver.feed(pending)) {
                    return false;
                }
                pending.clear();
            }
            if (overlong) {
                if (!passedOver.feed(part)) {
                    return false;
                }
            } else if (feed == std::string_view::npos) {
                appendCapped(pending, part, maxLineBytes);
            }
            if (feed == std::string_view::npos) {
                break;
            }
            bool ok;
            if (overlong) {
                ok = passedOver.finish();
                overlong = false;
            } else if (pending.empty()) {
                ok = deliver(part);
            } else {
                appendCapped(pending, part, maxLineBytes);
                ok = deliver(pending);
                pending.clear();
            }
            if (!ok) {
                return false;
            }
            chunk.remove_prefix(feed + 1);
        }
    }
    if (overlong) {
        return passedOver.finish();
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
    // The tool's own index files, reached through a link where it keeps
    // them elsewhere; read line by line, so only the kind of file is checked.
    auto file = diskcore::files::openStoredFile(diskcore::FileLayer::system(), AT_FDCWD, path,
                                                SIZE_MAX, diskcore::files::FinalLink::follow);
    if (file.ok()) {
        readLines(file.fd.get(), line);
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
