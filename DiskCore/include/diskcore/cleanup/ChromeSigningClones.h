// SPDX-License-Identifier: MIT
// Chrome's temporary signing copies of its own application bundle: where
// they lie, and whether one may be removed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::ChromeSigningClones {

// The store lies at /private/var/folders/<a>/<b>/X/com.google.Chrome.code_sign_clone,
// a place macOS alone has: on Linux no scanned path is ever inside a store,
// so every rule below answers "outside" there. The logic is kept whole so
// that a tree in that layout is still recognised and checked.
enum class Location { store, copy, contents };

// Errors: EngineError("ChromeSigningCopies", 1, message).
inline constexpr const char* kDomain = "ChromeSigningCopies";

// Why Chrome creates the copies, and how to review them.
const std::string& explanation();
const std::string& cleanupExplanation();

// Classifies an absolute path (standardised, "/System/Volumes/Data" folded,
// "/var/folders/" read as "/private/var/folders/"); nothing outside a store.
std::optional<Location> location(std::string_view path);

// "code_sign_clone." followed by exactly six ASCII letters or digits.
bool isCopyName(std::string_view name);

// The ids of the copies directly under the store node `storeID`: valid
// directory children, not links, named like a copy, in child order. Empty
// when the node is not a store.
std::vector<int64_t> copyIDs(const ScanResult& scan, int64_t storeID);

// What the copy checks ask of the running system.
struct Probes {
    // True when a process runs from a Chrome bundle; throws when the process
    // list cannot be read.
    std::function<bool()> chromeIsRunning;
    // True when a process other than this one holds the file at `path` open
    // or mapped; throws when that cannot be told.
    std::function<bool(const std::string& path)> isOpenElsewhere;
};

// Probes over a process table: every user's executables (/proc/PID/exe) for
// the running check, and this user's open and mapped files for the in-use
// check (the table's 15-second limit applies to both).
Probes systemProbes(const ProcessTable& table = LinuxProcessTable::shared(),
                    const CancellationToken& cancel = CancellationToken());

// Checks one copy right before it moves: Chrome not running, a real
// directory at least 24 hours old, exactly one "Google Chrome.app.bundle" or
// "Google Chrome.app" entry, at least one framework version whose binary is
// a regular file reached without a symbolic link and open nowhere else.
// Throws the first refusal (see the source for the sentences); listing
// failures are EngineError::posix with the folder's path.
void validateCopy(const std::string& copyPath, Date now, const Probes& probes);

// By location: outside any store nothing is checked; the store itself and
// anything inside a copy are refused; a copy goes through validateCopy with
// the current date.
void validateForCleanup(std::string_view path, const Probes& probes = systemProbes());

}  // namespace diskcore::ChromeSigningClones
