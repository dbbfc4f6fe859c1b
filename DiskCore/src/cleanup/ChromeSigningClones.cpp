// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/ChromeSigningClones.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UniqueFd.h"
#include "support/FolderListing.h"
#include "support/PathText.h"

namespace diskcore::ChromeSigningClones {
namespace {

constexpr std::string_view kStoreName = "com.google.Chrome.code_sign_clone";
constexpr std::string_view kCopyPrefix = "code_sign_clone.";
constexpr std::string_view kVersions =
    "Contents/Frameworks/Google Chrome Framework.framework/Versions";
constexpr std::string_view kBinary = "Google Chrome Framework";
constexpr double kMinimumAge = 86400;

EngineError failure(const std::string& message) {
    return EngineError(kDomain, 1, message);
}

bool isDirectoryNoFollow(const std::string& path, struct stat* out = nullptr) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        return false;
    }
    if (out) {
        *out = status;
    }
    return true;
}

// Checks one framework version folder of a copy.
void verifyVersion(const std::string& versions, const std::string& name, const Probes& probes) {
    const std::string item = versions + "/" + name;
    if (!isDirectoryNoFollow(item)) {
        throw failure("The signing copy's framework versions could not be verified.");
    }
    const std::string binary = item + "/" + std::string(kBinary);
    char* resolved = ::realpath(binary.c_str(), nullptr);
    if (!resolved) {
        throw failure("The signing copy's framework is missing.");
    }
    const std::string real(resolved);
    std::free(resolved);
    if (real != binary) {
        throw failure("The signing copy's framework traverses a symbolic link.");
    }
    UniqueFd fd(::open(binary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        throw failure("The signing copy's framework could not be checked for current use.");
    }
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        throw failure("The signing copy's framework is not a regular file.");
    }
    bool openElsewhere = true;
    try {
        openElsewhere = probes.isOpenElsewhere(binary);
    } catch (const CancelledError&) {
        throw;
    } catch (...) {
        openElsewhere = true;
    }
    if (openElsewhere) {
        throw failure(
            "The signing copy may still be in use, or its use could not be verified. Keep it and "
            "review again "
            "after quitting Chrome.");
    }
}

}  // namespace

const std::string& explanation() {
    static const std::string text =
        "Chrome creates temporary app copies at startup so its code-signature checks keep working "
        "while updates "
        "are staged. APFS copies share blocks with Chrome and other copies; their logical sizes do "
        "not add up to "
        "physical storage. These are app binaries, separate from your browser profile and browsing "
        "history.";
    return text;
}

const std::string& cleanupExplanation() {
    static const std::string text =
        "Quit every Chrome window and background process first. Review whole signing copies older "
        "than 24 hours; "
        "keep recent or unverified copies. Each copy is checked again before it moves to Trash. "
        "Shared blocks may "
        "remain in Chrome, other copies or snapshots, so recovered space can be small.";
    return text;
}

std::optional<Location> location(std::string_view path) {
    std::string p = paths::comparable(path, false);
    if (p.rfind("/var/folders/", 0) == 0) {
        p = "/private" + p;
    }
    const std::vector<std::string> parts = splitComponents(p);
    if (parts.size() < 7 || parts[0] != "private" || parts[1] != "var" || parts[2] != "folders" ||
        parts[5] != "X" || parts[6] != kStoreName) {
        return std::nullopt;
    }
    if (parts.size() == 7) {
        return Location::store;
    }
    if (isCopyName(parts[7]) && parts.size() == 8) {
        return Location::copy;
    }
    return Location::contents;
}

bool isCopyName(std::string_view name) {
    if (name.substr(0, kCopyPrefix.size()) != kCopyPrefix ||
        name.size() != kCopyPrefix.size() + 6) {
        return false;
    }
    for (char c : name.substr(kCopyPrefix.size())) {
        bool alphanumeric =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!alphanumeric) {
            return false;
        }
    }
    return true;
}

std::vector<int64_t> copyIDs(const ScanResult& scan, int64_t storeID) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    if (storeID < 0 || storeID >= count || location(scan.path(storeID)) != Location::store) {
        return {};
    }
    std::vector<int64_t> ids;
    for (int64_t child : scan.children(storeID)) {
        if (child < 0 || child >= count) {
            continue;
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(child)];
        if (node.isDirectory && !node.isSymlink && isCopyName(node.name)) {
            ids.push_back(child);
        }
    }
    return ids;
}

Probes systemProbes(const ProcessTable& table, const CancellationToken& cancel) {
    Probes probes;
    probes.chromeIsRunning = [&table, cancel] {
        std::vector<ProcessExecutable> programs;
        try {
            programs = table.executables(std::nullopt, cancel);
        } catch (const EngineError&) {
            throw failure("Chrome's running processes could not be verified. Nothing will move.");
        }
        for (const ProcessExecutable& program : programs) {
            if (program.executable.find("/Google Chrome.app/") != std::string::npos ||
                program.executable.find("/Google Chrome.app.bundle/") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    probes.isOpenElsewhere = [&table, cancel](const std::string& path) {
        const int32_t self = static_cast<int32_t>(::getpid());
        bool found = false;
        table.forEachUse(
            ::getuid(),
            [&](const ProcessFileUse& use) {
                found = use.pid != self && use.path == path;
                return !found;
            },
            cancel);
        return found;
    };
    return probes;
}

void validateCopy(const std::string& copyPath, Date now, const Probes& probes) {
    if (probes.chromeIsRunning()) {
        throw failure(
            "Quit Chrome and its background processes before reviewing signing-copy cleanup.");
    }
    struct stat status {};
    if (!isDirectoryNoFollow(copyPath, &status)) {
        throw failure("The signing copy is missing or is a symbolic link. Rescan before cleanup.");
    }
    if (now.unixSeconds() - static_cast<double>(status.st_mtim.tv_sec) < kMinimumAge) {
        throw failure(
            "Keep signing copies modified within the last 24 hours. Review this copy later.");
    }
    const std::vector<std::string> entries = listFolderNames(copyPath);
    if (entries.size() != 1 ||
        (entries[0] != "Google Chrome.app.bundle" && entries[0] != "Google Chrome.app")) {
        throw failure(
            "The signing copy has an unexpected structure. Inspect its contents instead of using "
            "signing-copy "
            "cleanup.");
    }
    const std::string versions = copyPath + "/" + entries[0] + "/" + std::string(kVersions);
    const std::vector<std::string> items = listFolderNames(versions);
    int verified = 0;
    for (const std::string& name : items) {
        if (name == "Current") {
            continue;
        }
        verifyVersion(versions, name, probes);
        ++verified;
    }
    if (verified == 0) {
        throw failure("No framework version could be verified in this signing copy.");
    }
}

void validateForCleanup(std::string_view path, const Probes& probes) {
    auto where = location(path);
    if (!where) {
        return;
    }
    switch (*where) {
        case Location::store:
            throw failure(
                "Review individual signing copies instead of moving the entire Chrome signing-copy "
                "store.");
        case Location::contents:
            throw failure(
                "Review the whole signing copy. Removing individual binaries can break "
                "code-signature "
                "checks.");
        case Location::copy:
            validateCopy(std::string(path), Date::now(), probes);
            return;
    }
}

}  // namespace diskcore::ChromeSigningClones
