// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/cleanup/SharedEvidenceScope.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "diskcore/developer/NpxCacheReview.h"
#include "diskcore/developer/PackageToolCommand.h"
#include "diskcore/developer/ToolStorage.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"

namespace diskcore::CleanupActiveUse {
namespace {

constexpr double kTimeLimit = 15.0;
constexpr size_t kCommandListingBytes = 8u * 1024 * 1024;

EngineError failure(const std::string& message) {
    return EngineError(kDomain, 1, message);
}

EngineError incomplete() {
    return failure(kIncompleteMessage);
}

std::string comparable(std::string_view path) {
    return paths::comparable(path, false);
}

std::string userText(const ProcessFileUse& use) {
    return (use.command.empty() ? std::string("a running process") : use.command) + " (PID " +
           std::to_string(use.pid) + ")";
}

EngineError inUse(const std::string& path, const std::string& user) {
    return failure(std::string(paths::lastComponent(paths::standardized(path))) + " is in use by " +
                   user + ". Quit that process before cleanup.");
}

// What `path` itself is (not what a link there leads to); nothing when it
// cannot be read, so that only its path counts.
std::optional<FileObjectID> identityOf(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileObjectID{status.st_dev, status.st_ino};
}

// The first process (in table order) that uses something at or under each
// path, by path or by identity; the refusal names the first path in the
// given order that has one.
//
// A shared snapshot can be up to its age old, and a file system gives a
// freed inode number to the next file it makes: a file made since may carry
// the number of a file the snapshot saw held and that is gone now. So a use
// a shared snapshot shows by the item's number alone is confirmed by a walk
// made now, and only that walk's answer refuses.
void refuseOpenFiles(const std::vector<std::string>& paths, const Sources& sources,
                     const CancellationToken& cancel) {
    auto walkNow = [&] {
        return std::make_shared<const ProcessUseSnapshot>(
            ProcessUseSnapshot::take(sources.table, sources.uid, cancel, monotonicSeconds()));
    };
    std::optional<EngineError> refusal;
    try {
        const std::shared_ptr<const ProcessUseSnapshot> snapshot =
            sources.shared ? sources.shared->current(cancel) : walkNow();
        std::shared_ptr<const ProcessUseSnapshot> now;
        for (const std::string& path : paths) {
            const std::string comparablePath = comparable(path);
            const std::optional<FileObjectID> identity = identityOf(path);
            const ProcessFileUse* use = snapshot->firstUseAtOrUnder(comparablePath, identity);
            if (use && sources.shared && !snapshot->firstUseAtOrUnder(comparablePath, std::nullopt)) {
                if (!now) {
                    now = walkNow();
                }
                use = now->firstUseAtOrUnder(comparablePath, identity);
            }
            if (use) {
                refusal = inUse(path, userText(*use));
                break;
            }
        }
    } catch (const CancelledError&) {
        throw;
    } catch (const EngineError&) {
        throw incomplete();
    }
    if (refusal) {
        throw *refusal;
    }
}

std::string executableListing(const Sources& sources, const CancellationToken& cancel) {
    std::vector<ProcessExecutable> programs;
    try {
        programs = sources.table.executables(sources.uid, cancel);
    } catch (const CancelledError&) {
        throw;
    } catch (const EngineError&) {
        throw incomplete();
    }
    std::string listing;
    for (const ProcessExecutable& program : programs) {
        listing += std::to_string(program.pid) + " " + program.executable + "\n";
    }
    return listing;
}

std::string commandListing(const Sources& sources, const CancellationToken& cancel) {
    try {
        PackageToolCommandResult result = PackageToolCommand::run(
            "/bin/ps", {"-ww", "-U", std::to_string(sources.uid), "-o", "pid=,command="},
            sources.temporaryFolder, kTimeLimit, kCommandListingBytes, true, false, cancel,
            sources.runner);
        if (result.status != 0) {
            throw incomplete();
        }
        return result.output;
    } catch (const CancelledError&) {
        throw;
    } catch (const EngineError&) {
        throw incomplete();
    }
}

}  // namespace

Sources systemSources() {
    const char* tmp = std::getenv("TMPDIR");
    std::shared_ptr<SharedProcessUse> shared = SharedEvidenceScope::current();
    if (!shared) {
        shared = StagingEvidenceScope::current();
    }
    return Sources{LinuxProcessTable::shared(), ChildProcessRunner::shared(), ::getuid(),
                   tmp && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp"), std::move(shared)};
}

void validate(const std::vector<std::string>& paths, std::string_view home,
              const CancellationToken& cancel, const Sources& sources) {
    cancel.throwIfCancelled();
    refuseOpenFiles(paths, sources, cancel);
    const std::vector<std::string> entries = NpxCacheReview::affectedEntries(paths, home);
    for (const std::string& path : paths) {
        if (ToolStorage::containingData(path)) {
            ToolStorage::validateActiveUse(paths, executableListing(sources, cancel));
            break;
        }
    }
    if (!entries.empty()) {
        NpxCacheReview::validate(entries, commandListing(sources, cancel));
    }
}

}  // namespace diskcore::CleanupActiveUse
