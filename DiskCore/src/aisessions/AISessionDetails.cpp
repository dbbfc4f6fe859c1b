// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/AISessionDetails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include "aisessions/PathPieces.h"
#include "aisessions/TextUnits.h"
#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

namespace {

// Details come from the head of a transcript alone: at most 65,536 bytes, which takes 16 full
// reads of 4,096.
constexpr size_t kHeadBytes = 65536;
constexpr size_t kReadBytes = 4096;
// Counts every ended line, including blank and malformed ones, so a long run of unusable lines
// also ends the search.
constexpr int kMaximumLines = 256;
constexpr size_t kMaximumCharacters = 4096;

// The stat fields that tie the path, the open descriptor and the bytes read to one unchanged file.
struct Identity {
    dev_t device;
    ino_t inode;
    off_t size;
    time_t modifiedSeconds;
    long modifiedNanoseconds;
    bool regular;

    static Identity of(const struct stat& s) {
        return {s.st_dev,         s.st_ino,          s.st_size,
                s.st_mtim.tv_sec, s.st_mtim.tv_nsec, S_ISREG(s.st_mode)};
    }
    // Tests `regular` on `other` alone, so the receiver must already be known to be a regular
    // file, as `read` checks before building `expected`.
    bool matches(const Identity& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modifiedSeconds == other.modifiedSeconds &&
               modifiedNanoseconds == other.modifiedNanoseconds && other.regular;
    }
};

// A UTF-8 character takes at least one byte, so text of up to 4,096 bytes passes without counting;
// 5,000 bytes pass only if they form at most 4,096 characters.
bool withinLength(std::string_view text) {
    return text.size() <= kMaximumCharacters || aitext::characterCount(text) <= kMaximumCharacters;
}

// Refuses an unfit value whole rather than trimming it, since a shortened path would name another
// folder.
std::optional<std::string> acceptedProject(std::string_view value) {
    if (value.empty() || value.front() != '/' || !withinLength(value) ||
        aitext::hasControlCharacter(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

std::optional<std::string> acceptedSession(std::string_view value) {
    if (value.empty() || !withinLength(value) || aitext::hasControlCharacter(value)) {
        return std::nullopt;
    }
    return std::string(value);
}

// A missing key and a value of another type both give nullopt. The view points into the parser's
// memory and dies at its next parse, so keepers must copy it.
std::optional<std::string_view> stringMember(simdjson::dom::object object, const char* key) {
    std::string_view value;
    if (object[key].get_string().get(value) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return value;
}

// Derives details line by line; `examined` lines are skipped on the next
// call, so a growing buffer is parsed once per line.
class HeadParser {
public:
    explicit HeadParser(bool codex) : m_codex(codex) {}

    bool done() const { return m_details.project && m_details.sessionID; }
    const AISessionDetails& details() const { return m_details; }

    // Each call must pass the same text from its first byte, possibly longer, because `m_offset`
    // counts from there. With "a\nbc", "a" is examined, the offset becomes 2 and "bc" waits for
    // its newline; a last line without one is never examined.
    void feed(std::string_view bytes) {
        while (!done() && m_lines < kMaximumLines) {
            size_t end = bytes.find('\n', m_offset);
            if (end == std::string_view::npos) {
                return;
            }
            examine(bytes.substr(m_offset, end - m_offset));
            m_offset = end + 1;
            ++m_lines;
        }
    }

private:
    void examine(std::string_view line) {
        simdjson::dom::element root;
        // `true` lets simdjson copy the line into a padded buffer, since it may read beyond the
        // end of its input.
        if (m_parser.parse(line.data(), line.size(), true).get(root) != simdjson::SUCCESS) {
            return;
        }
        simdjson::dom::object object;
        if (root.get_object().get(object) != simdjson::SUCCESS) {
            return;
        }
        std::optional<std::string_view> project;
        std::optional<std::string_view> session;
        // Codex keeps both values in the `payload` of a "session_meta" line; the other dialect has
        // them at the top level of a line.
        if (m_codex) {
            auto type = stringMember(object, "type");
            simdjson::dom::object payload;
            if (!type || *type != "session_meta" ||
                object["payload"].get_object().get(payload) != simdjson::SUCCESS) {
                return;
            }
            project = stringMember(payload, "cwd");
            session = stringMember(payload, "id");
        } else {
            project = stringMember(object, "cwd");
            session = stringMember(object, "sessionId");
        }
        // The first accepted value stays. A refused one leaves the field empty for a later line to
        // fill, so project and session may come from different lines.
        if (!m_details.project && project) {
            m_details.project = acceptedProject(*project);
        }
        if (!m_details.sessionID && session) {
            m_details.sessionID = acceptedSession(*session);
        }
    }

    bool m_codex;
    simdjson::dom::parser m_parser;
    AISessionDetails m_details;
    size_t m_offset = 0;
    int m_lines = 0;
};

// True means Codex, false Claude, nullopt neither; a name holding both counts as Claude, which is
// tested first.
std::optional<bool> dialect(std::string_view tool) {
    std::string name = aipaths::lower(tool);
    if (name.find("claude") != std::string::npos) {
        return false;
    }
    if (name.find("codex") != std::string::npos) {
        return true;
    }
    return std::nullopt;
}

}  // namespace

AISessionDetails AISessionDetails::derive(std::string_view bytes, bool codex) {
    HeadParser parser(codex);
    parser.feed(bytes);
    return parser.details();
}

// Any failed check or read gives empty details, even when values were already found.
AISessionDetails AISessionDetails::read(std::string_view pathView, std::string_view tool) {
    std::string path(pathView);
    if (path.empty() || path.front() != '/') {
        return {};
    }
    auto codex = dialect(tool);
    if (!codex || !aipaths::isRecognisedTranscriptPath(path, *codex)) {
        return {};
    }
    for (std::string_view piece : aipaths::pieces(path)) {
        if (piece == "." || piece == "..") {
            return {};
        }
    }
    if (!aipaths::hasNoLinkOnTheWay(path)) {
        return {};
    }
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return {};
    }
    Identity expected = Identity::of(status);
    // O_NOFOLLOW refuses a link put in place since `lstat`, and O_NONBLOCK keeps a FIFO put there
    // from hanging the open. The `fstat` then confirms that the descriptor is the file examined
    // before.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (!fd || ::fstat(fd.get(), &status) != 0 || !expected.matches(Identity::of(status))) {
        return {};
    }

    HeadParser parser(*codex);
    std::string buffer;
    buffer.reserve(kHeadBytes);
    char chunk[kReadBytes];
    while (buffer.size() < kHeadBytes) {
        // Short reads can leave an uneven remainder: with 65,000 bytes held, only 536 are
        // requested.
        size_t want = std::min(kHeadBytes - buffer.size(), kReadBytes);
        ssize_t n = ::read(fd.get(), chunk, want);
        if (n < 0) {
            return {};
        }
        if (n == 0) {
            break;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        parser.feed(buffer);
        if (parser.done()) {
            break;
        }
    }
    // A session still being written changes size or time during the reading, and so yields nothing
    // this time.
    if (::fstat(fd.get(), &status) != 0 || !expected.matches(Identity::of(status))) {
        return {};
    }
    // The descriptor would not show that another file has taken over the path, so the path itself
    // is examined again.
    if (::lstat(path.c_str(), &status) != 0 || !expected.matches(Identity::of(status))) {
        return {};
    }
    if (!aipaths::hasNoLinkOnTheWay(path)) {
        return {};
    }
    return parser.details();
}

}  // namespace diskcore
