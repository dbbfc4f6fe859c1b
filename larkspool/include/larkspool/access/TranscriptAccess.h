// SPDX-License-Identifier: MIT
// Reading transcript files safely: only regular files reached without any
// symbolic link, opened without following one, and checked again after reading.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "diskcore/foundation/UniqueFd.h"
#include "larkspool/records/Session.h"

namespace larkspool {

// What decides that a file is still the same, from its status without
// following links.
struct FileIdentity {
    uint64_t device = 0;
    uint32_t mode = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    FileTime modified;
    FileTime changed;

    bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` when neither it nor any of its
// ancestors (examined from "/" down, without following links) is a symbolic
// link and all can be examined; nothing otherwise. A relative path fails,
// because its outermost ancestor, the empty path, cannot be examined.
std::optional<FileIdentity> strictMetadata(const std::string& path);

// An open transcript and the identity it was opened with.
struct OpenTranscript {
    diskcore::UniqueFd fd;
    FileIdentity identity;
};

// Checks `path` again, requires the identity the walk recorded, opens it
// read-only with O_NOFOLLOW|O_NONBLOCK|O_CLOEXEC and requires the descriptor
// to have that identity too. Nothing on any failure (the descriptor is closed).
std::optional<OpenTranscript> openVerified(const std::string& path, const FileIdentity& walked);

// True when both the descriptor and the path (checked strictly) still have
// `identity`.
bool verifyUnchanged(const std::string& path, int fd, const FileIdentity& identity);

// The longest line a transcript may hold, "\r" included.
inline constexpr size_t kMaxLineBytes = size_t{64} << 20;

// Splits what `read` delivers into lines at "\n", dropping it and a "\r"
// before it; a last line without "\n" still counts. A line of more than
// `maxLineBytes` bytes (its "\r" included) is passed over without being held:
// the line buffer never grows beyond the cap. A read interrupted by a signal is
// retried. Returns true when the input was read to its end, false when a read
// failed or a line, also a passed-over one, was not valid UTF-8: the lines
// before it have been delivered. `read` returns bytes read, 0 at the end, or
// -1 with errno.
using ReadFunction = std::function<ssize_t(char* buffer, size_t size)>;
bool readLines(const ReadFunction& read, const std::function<void(std::string_view)>& line,
               size_t maxLineBytes = kMaxLineBytes);

// readLines over read(2) on `fd`.
bool readLines(int fd, const std::function<void(std::string_view)>& line);

// Reads the lines of a file that is opened plainly (following links): prompt
// histories and the Codex session index. A file that cannot be opened gives
// no lines.
void readPlainFileLines(const std::string& path, const std::function<void(std::string_view)>& line);

// `path` made absolute without touching the file system beyond the current
// folder: joined to it when relative, "." components and repeated separators
// dropped, ".." kept. When the current folder is unknown, `path` unchanged.
std::string absoluteLexical(std::string_view path);

}  // namespace larkspool
