// SPDX-License-Identifier: MIT
// Moving a staged conversation archive to the place the owner chose.
#pragma once

#include <string>
#include <string_view>

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

// Stateless; any thread. Failures are EngineError of ArchivePublicationError
// (see ArchiveErrors.h) or POSIX errors where stated.
class ArchivePublisher {
public:
    // The folder that will hold a destination, opened from "/" one component
    // at a time without following links, and the destination's own name.
    struct DestinationFolder {
        UniqueFd fd;
        std::string name;
    };

    // Checks that `path` is a safe place for an archive: absolute, extension
    // "zip" (any case), no component named ".codex", ".claude", ".ssh",
    // ".aws", ".kube" or ".gnupg" (any case), every folder on the way an
    // existing real folder (no symbolic link), and the destination itself
    // either missing or a regular file. Throws unsafeDestination; changes
    // nothing.
    static void validateDestination(const std::string& path);

    // The same checks, keeping the descriptor of the destination's folder
    // from the walk, for acting in it (mkdirat, renameat). Throws
    // unsafeDestination.
    static DestinationFolder openDestinationFolder(const std::string& path);

    // Publishes the staged archive `stagedName` in the folder `stagedFolder`
    // at `destination`: the staged file must be a regular file of at least
    // 22 bytes starting with a ZIP local header (else invalidArchive; an open
    // or read failure is a POSIX error), the destination must pass the checks
    // above (unsafeDestination), then one renameat replaces whatever regular
    // file is there (publishFailed on failure, e.g. another file system). On
    // failure the staged file stays.
    static void publish(int stagedFolder, std::string_view stagedName,
                        const std::string& destination);

    // As above with the staged file's absolute path (its folder is opened
    // without following links; a failure there is invalidArchive).
    static void publish(const std::string& staged, const std::string& destination);
};

}  // namespace diskcore
