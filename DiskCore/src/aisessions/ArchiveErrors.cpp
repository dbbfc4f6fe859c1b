// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/ArchiveErrors.h"

#include <string>

namespace diskcore {

// Turns the two archive error enums into sentences for the user and into EngineError values, and
// recognises those values again. makeError() stores the enumerator's number under a domain that
// belongs to its enum, and isError() compares domain and number, so the wording can change without
// breaking that check. The texts are views of string literals, which makeError() copies into the
// error.
std::string_view message(ArchivePublicationError error) {
    switch (error) {
        case ArchivePublicationError::invalidReceipt:
            return "The export did not produce a valid completion report. Your sessions are "
                   "unchanged.";
        case ArchivePublicationError::invalidArchive:
            return "The archive is incomplete. Your sessions and existing exports are unchanged.";
        case ArchivePublicationError::unsafeDestination:
            return "Choose a regular file location for the archive, outside your agent\u2019s "
                   "session folders.";
        case ArchivePublicationError::publishFailed:
            return "The archive could not be saved there. Check access and available space, then "
                   "try "
                   "another folder.";
    }
    // Reached only by a value that is none of the enumerators. With no default case, compilers can
    // warn when a new enumerator lacks a text.
    return {};
}

std::string_view message(ArchiveCleanupError error) {
    switch (error) {
        case ArchiveCleanupError::missingManifest:
            return "This export has no verifiable source list. Export again before reviewing "
                   "originals.";
        // Also used for a negative recorded size and for a source that is not older than the
        // cutoff.
        case ArchiveCleanupError::unsafeSource:
            return "A source is outside the supported session folders or is not a regular, "
                   "unchanged "
                   "session file. Nothing moved.";
        // Covers files that have gone missing too, since a failed lstat() or open() in the
        // verifier ends here.
        case ArchiveCleanupError::changed:
            return "The archive or an original has changed since export. Export again before "
                   "cleaning up.";
        case ArchiveCleanupError::invalidZIP:
            return "The saved ZIP failed its integrity check. Originals cannot be cleaned up from "
                   "this "
                   "export.";
    }
    return {};
}

EngineError makeError(ArchivePublicationError error) {
    // The code is the enumerator's number, so reordering the enum changes the codes of existing
    // errors.
    return EngineError(std::string(kArchivePublicationDomain), static_cast<int>(error),
                       std::string(message(error)));
}

EngineError makeError(ArchiveCleanupError error) {
    return EngineError(std::string(kArchiveCleanupDomain), static_cast<int>(error),
                       std::string(message(error)));
}

bool isError(const EngineError& error, ArchivePublicationError which) {
    // The number alone is not enough, because both enums may use the same one.
    return error.domain() == kArchivePublicationDomain && error.code() == static_cast<int>(which);
}

bool isError(const EngineError& error, ArchiveCleanupError which) {
    return error.domain() == kArchiveCleanupDomain && error.code() == static_cast<int>(which);
}

}  // namespace diskcore
