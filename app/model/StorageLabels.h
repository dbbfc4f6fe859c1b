// SPDX-License-Identifier: MIT
// The labels the interface shows for scanned items: names, places, sizes and
// assistant session titles.
#pragma once

#include <string>
#include <string_view>

#include "diskcore/scan/DiskNode.h"

namespace zizarer {

// The one place that turns raw scan data into the short texts the pages show,
// so the same folder reads the same way everywhere. Every function is pure
// (location() without a home reads $HOME and $TMPDIR) and may be called from
// any thread. Names that are not valid UTF-8 come back with U+FFFD in place
// of each invalid sequence.
namespace StorageLabels {

// The display label of one path component: a fixed friendly label for a few
// well-known folder names (".npm" reads "npm cache", "DerivedData" "Xcode
// builds", "tmp" "Temporary files", …; exact, case-sensitive match); the
// home's own folders (".cache", ".config", ".local") keep their names. An
// assistant's project folder named after a path ("-Users-ana-work-site", or
// "-home-ana-work-site" on Linux) reads as its last two pieces ("work site";
// one piece when only one exists). Any other name is returned unchanged.
std::string component(std::string_view name);

// The one-line place label of an absolute path: its components joined by
// " › " and each passed through component(). "/System/Volumes/Data/" is
// dropped from the front; from a component containing "(test fixture)" on,
// only the rest is shown; the home folder reads "Home" (a sibling that only
// starts with the home folder's name does not); below a temporary folder
// (/tmp, $TMPDIR, or the per-user area /private/var/folders/…/T, its "C"
// reading "Caches") the first entry is "Temporary files". More than five
// entries keep the first, "…" and the last three. A path without components
// ("/") reads "Startup storage". The home folder is $HOME (else the password
// database's).
std::string location(std::string_view path);
// The same with an explicit home folder (tests); an empty home or "/" never
// matches.
std::string location(std::string_view path, std::string_view home);

// The size text of a node: "Not scanned" (compact) or "Not scanned ·
// unreadable" for unreadable contents; for a complete node the formatted
// size; for an incomplete node of size above 0 the size + " scanned" (+ " ·
// incomplete" in the long form); for an incomplete node of size 0 "Size
// unknown" (compact) or "Size unknown · incomplete scan". The size is
// allocated or logical bytes by `allocated`.
std::string size(const diskcore::DiskNode& node, bool allocated, bool compact);

// The title of an assistant session file: the extension (the last dot of a
// name that does not start with it, and what follows) removed; "session-a1"
// reads "Session a1", any other name "Session · " and its last 8 characters
// (Unicode scalars; all of it when shorter): "1234abcd-99.jsonl" reads
// "Session · 4abcd-99".
std::string session(std::string_view fileName);

}  // namespace StorageLabels

}  // namespace zizarer
