// SPDX-License-Identifier: MIT
#include "diskcore/volumes/MountInfo.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include <charconv>
#include <optional>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"
#include "support/DecimalNumber.h"

namespace diskcore {

namespace {

// Fields are separated by exactly one space (spaces inside a field are
// escaped), so an empty field, such as an empty mount source, keeps its place.
std::vector<std::string_view> fields(std::string_view line) {
    // The views point into the caller's text, so that text must outlive them. When no space is
    // left, find gives npos and substr takes the rest as the last field. An empty line therefore
    // yields one empty field, not none.
    std::vector<std::string_view> result;
    while (true) {
        std::size_t space = line.find(' ');
        result.push_back(line.substr(0, space));
        if (space == std::string_view::npos) {
            return result;
        }
        line.remove_prefix(space + 1);
    }
}

std::optional<uint64_t> number(std::string_view text) {
    return decimalNumber<uint64_t>(text);
}

// "8:1" becomes makedev(8, 1). A missing colon, or a half that is not a number, gives no device,
// and parseLine then drops the whole line.
std::optional<uint64_t> deviceNumber(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    auto major = number(text.substr(0, colon));
    auto minor = number(text.substr(colon + 1));
    // The range is checked before the casts below, which would otherwise cut off the high bits and
    // name a different device.
    if (!major || !minor || *major > UINT32_MAX || *minor > UINT32_MAX) {
        return std::nullopt;
    }
    return makedev(static_cast<unsigned>(*major), static_cast<unsigned>(*minor));
}

// Compares whole comma-separated words, so asking for "ro" does not match "errors=remount-ro". A
// plain substring search would take such a mount for read-only.
bool hasOption(std::string_view options, std::string_view option) {
    while (!options.empty()) {
        std::size_t comma = options.find(',');
        if (options.substr(0, comma) == option) {
            return true;
        }
        if (comma == std::string_view::npos) {
            break;
        }
        options.remove_prefix(comma + 1);
    }
    return false;
}

std::optional<MountEntry> parseLine(std::string_view line) {
    std::vector<std::string_view> parts = fields(line);
    // id parent major:minor root point options [optional...] - type source super
    if (parts.size() < 9) {
        return std::nullopt;
    }
    // The optional fields can be absent or several, so the places after them are counted from the
    // "-". With one optional field such as "shared:1" the separator is at 7, the type at 8, the
    // source at 9 and the super options at 10.
    std::size_t separator = 6;
    while (separator < parts.size() && parts[separator] != "-") {
        ++separator;
    }
    if (separator + 2 >= parts.size()) {
        return std::nullopt;  // no "-", or no type and source after it
    }
    auto id = number(parts[0]);
    auto parent = number(parts[1]);
    auto device = deviceNumber(parts[2]);
    if (!id || !parent || !device) {
        return std::nullopt;
    }
    MountEntry entry;
    entry.mountID = *id;
    entry.parentID = *parent;
    entry.device = *device;
    entry.root = MountInfo::unescape(parts[3]);
    entry.mountPoint = MountInfo::unescape(parts[4]);
    entry.mountOptions = std::string(parts[5]);
    for (std::size_t i = 6; i < separator; ++i) {
        entry.optionalFields.emplace_back(parts[i]);
    }
    entry.fsType = MountInfo::unescape(parts[separator + 1]);
    entry.source = MountInfo::unescape(parts[separator + 2]);
    // The super options may be missing without spoiling the line; the check above vouches only for
    // the type and the source.
    if (separator + 3 < parts.size()) {
        entry.superOptions = std::string(parts[separator + 3]);
    }
    // Checked after unescaping. The path helpers below compare mount points as absolute prefixes,
    // so an entry without a leading slash is refused here.
    if (entry.mountPoint.empty() || entry.mountPoint.front() != '/') {
        return std::nullopt;
    }
    return entry;
}

}  // namespace

// Either level is enough: a single mount point can be read-only while the file system behind it is
// mounted writable elsewhere, and the reverse.
bool MountEntry::isReadOnly() const {
    return hasOption(mountOptions, "ro") || hasOption(superOptions, "ro");
}

// Turns a backslash and three octal digits into one byte: "\040" is 0*64 + 4*8 + 0 = 32, a space.
// A backslash not followed by such digits is copied as it stands.
std::string MountInfo::unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            std::string_view digits = field.substr(i + 1, 3);
            // A first digit above 3 would not fit in a byte; the largest accepted escape is
            // "\377", 3*64 + 7*8 + 7 = 255.
            bool octal = digits[0] <= '3';
            for (char c : digits) {
                octal = octal && c >= '0' && c <= '7';
            }
            if (octal) {
                out.push_back(static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 +
                                                (digits[2] - '0')));
                // Skips the digits, and the loop's own step skips the backslash. The decoded byte
                // is not looked at again, so "\134040" yields a backslash followed by "040", not a
                // space.
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

// Keeps the order of the table, which mountsAtOrBelow needs to tell a later mount from an earlier
// one. A line that does not parse is skipped alone, and a last line without a newline is still
// read.
std::vector<MountEntry> MountInfo::parse(std::string_view text) {
    std::vector<MountEntry> entries;
    while (!text.empty()) {
        std::size_t newline = text.find('\n');
        if (auto entry = parseLine(text.substr(0, newline))) {
            entries.push_back(std::move(*entry));
        }
        if (newline == std::string_view::npos) {
            break;
        }
        text.remove_prefix(newline + 1);
    }
    return entries;
}

namespace {

// `path` equals `folder` or lies below it (both standardised).
bool atOrBelow(std::string_view path, std::string_view folder) {
    // The root needs its own case: the general test below would look for a slash at index 1, where
    // "/home" has an "h".
    if (folder == "/") {
        return !path.empty() && path.front() == '/';
    }
    // The character after the prefix must be a slash, so "/mnt/ab" is not below "/mnt/a". Equal
    // lengths are tested first, which keeps the index inside the path.
    return path.substr(0, folder.size()) == folder &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// `path` (inside the mount at `mountPoint`) as a path inside the mounted
// file system, whose folder `root` is mounted there.
std::string insideFileSystem(std::string_view path, const MountEntry& mount) {
    // The path must be at or below the mount point, since its length is cut off unchecked. With
    // root "/@home" mounted at "/home", "/home/user/docs" leaves "/user/docs" and becomes
    // "/@home/user/docs".
    std::string_view rest = mount.mountPoint == "/" ? path : path.substr(mount.mountPoint.size());
    std::string result = mount.root == "/" ? std::string() : mount.root;
    if (!rest.empty() && rest != "/") {
        if (rest.front() != '/') {
            result.push_back('/');
        }
        result.append(rest);
    }
    return result.empty() ? "/" : result;
}

}  // namespace

// Finds mounts in two ways: by mount point below the item, and by position inside the item's file
// system when that is also mounted elsewhere. With one file system at "/" and at "/mnt/top", a
// mount at "/mnt/top/home/x/y" counts for the item "/home/x", because both paths lead to the same
// folder.
std::vector<std::string> MountInfo::mountsAtOrBelow(const std::vector<MountEntry>& table,
                                                    std::string_view realPath) {
    // The mount holding the item: the deepest mount point above it, the
    // last listed of equals (a later mount hides an earlier one).
    const MountEntry* holder = nullptr;
    for (const MountEntry& entry : table) {
        if (atOrBelow(realPath, entry.mountPoint) &&
            (!holder || entry.mountPoint.size() >= holder->mountPoint.size())) {
            holder = &entry;
        }
    }
    std::string itemInside;
    if (holder) {
        itemInside = insideFileSystem(realPath, *holder);
    }
    std::vector<std::string> found;
    for (const MountEntry& entry : table) {
        if (atOrBelow(entry.mountPoint, realPath)) {
            found.push_back(entry.mountPoint);
            continue;
        }
        if (!holder || &entry == holder) {
            continue;
        }
        // Where this mount sits inside its parent's file system: below the
        // item there when that is the item's file system.
        for (const MountEntry& parent : table) {
            // Inside paths can be compared only within one file system, hence the device test. The
            // break keeps an entry from being added again through another matching parent line.
            if (parent.mountID == entry.parentID && parent.device == holder->device &&
                atOrBelow(entry.mountPoint, parent.mountPoint) &&
                atOrBelow(insideFileSystem(entry.mountPoint, parent), itemInside)) {
                found.push_back(entry.mountPoint);
                break;
            }
        }
    }
    return found;
}

// Reads the table afresh on each call. A failure throws instead of returning an empty list, which
// a caller could not tell from "nothing is mounted here".
std::vector<std::string> MountInfo::mountsAtOrBelow(std::string_view realPath) {
    UniqueFd fd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    if (!fd) {
        throw EngineError::posix(errno, "/proc/self/mountinfo");
    }
    std::string text;
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw EngineError::posix(errno, "/proc/self/mountinfo");
        }
        // The text is parsed only after the end is reached, so a line split between two chunks is
        // whole again by then.
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    return mountsAtOrBelow(parse(text), realPath);
}

}  // namespace diskcore
