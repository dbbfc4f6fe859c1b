// SPDX-License-Identifier: MIT
// The kernel's table of mounts, /proc/self/mountinfo, parsed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace diskcore {

// One line of mountinfo. Text fields have their octal escapes ("\040" for a
// space, "\011", "\012", "\134") decoded; names may hold any byte but "/" and
// NUL, so they stay raw bytes.
struct MountEntry {
    uint64_t mountID = 0;
    uint64_t parentID = 0;
    // makedev(major, minor): the full 64-bit device number.
    uint64_t device = 0;
    // The folder of the file system that is mounted ("/" unless a bind mount
    // or a btrfs subvolume).
    std::string root;
    std::string mountPoint;
    std::string mountOptions;
    std::vector<std::string> optionalFields;
    std::string fsType;  // with its subtype: "fuse.sshfs"
    std::string source;
    std::string superOptions;

    // "ro" among the per-mount or the super-block options.
    bool isReadOnly() const;

    friend bool operator==(const MountEntry&, const MountEntry&) = default;
};

class MountInfo {
public:
    // Every well-formed line, in the kernel's order (parents before their
    // children; a later mount on the same point hides the earlier one).
    // Malformed lines (too few fields, no "-" separator, a bad number) are
    // skipped. Never throws but std::bad_alloc. Pure; any thread.
    static std::vector<MountEntry> parse(std::string_view text);

    // Decodes backslash + three octal digits; any other backslash is kept.
    static std::string unescape(std::string_view field);

    // The mount points of `table` that lie at or below the item at
    // `realPath` (absolute, standardised, links resolved), in table order:
    // by path, and by the item's place inside its own file system, so that a
    // mount made below another view of the same folder (the item reached
    // through a bind mount, or bind-mounted elsewhere) counts too. Pure.
    static std::vector<std::string> mountsAtOrBelow(const std::vector<MountEntry>& table,
                                                    std::string_view realPath);

    // The same against /proc/self/mountinfo, read at the moment of the call.
    // Throws EngineError (POSIX) when the table cannot be read. Any thread.
    static std::vector<std::string> mountsAtOrBelow(std::string_view realPath);
};

}  // namespace diskcore
