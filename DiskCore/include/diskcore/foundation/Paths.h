// SPDX-License-Identifier: MIT
// Path texts in the forms the engines compare.
#pragma once

#include <string>
#include <string_view>

namespace diskcore::paths {

// The standardised form: "." and ".." components resolved lexically, repeated
// slashes collapsed, no trailing slash (except for "/" itself). A ".." above
// the root stays at the root. Relative input stays relative; "" stays "".
std::string standardized(std::string_view path);

// The start-up data volume folding, kept from the system's macOS origin (on
// Linux no path has this form, so it changes nothing in practice): a path that
// begins with "/System/Volumes/Data/" loses that prefix but keeps its leading
// slash; "/System/Volumes/Data" itself becomes "/" when `rootBecomesSlash`.
std::string foldedDataVolume(std::string_view path, bool rootBecomesSlash = true);

// The comparable form: standardized, then folded.
std::string comparable(std::string_view path, bool rootBecomesSlash = true);

// The path with every symbolic link in it resolved on the live file system,
// standardized. Components that do not exist are kept as written after the
// deepest existing ancestor has been resolved. Never fails.
std::string resolvingSymlinks(std::string_view path);

// The last component ("/" for "/", "" for ""); a trailing slash is ignored.
std::string_view lastComponent(std::string_view path);

// The parent folder ("/" for "/a" and "/"; "" for a name without slash).
std::string_view parent(std::string_view path);

// `folder` + "/" + `name`, or "/" + `name` when folder is "/".
std::string appending(std::string_view folder, std::string_view name);

// True when `path` equals `ancestor` or lies below it, by whole components.
// Both must be in the same (standardized) form.
bool isSameOrDescendant(std::string_view path, std::string_view ancestor);

// `text` with every byte written as %XX (upper-case hexadecimal) except ASCII
// letters, digits and the characters of `plain` (URL paths keep "/-_.~").
std::string percentEncoded(std::string_view text, std::string_view plain = "/-_.~");

// The home folder: $HOME when set and absolute, else the password database's.
std::string homeDirectory();

// realpath(`path`): absolute, every link resolved; `path` unchanged when it
// cannot be resolved (missing, unreadable). Reads the disk; any thread.
std::string realPathOrSame(std::string_view path);

// realPathOrSame(homeDirectory()): the home folder as the pages that list
// files under it compare paths. The cleanup rules keep their own form
// (protectedplaces::currentOwner), and the volume list its own with a time
// limit (LinuxVolumeSource::homeDirectory).
std::string resolvedHomeDirectory();

}  // namespace diskcore::paths
