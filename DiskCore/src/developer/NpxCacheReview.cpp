// SPDX-License-Identifier: MIT
#include "diskcore/developer/NpxCacheReview.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "developer/ProcessListing.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UniqueFd.h"
#include "support/FolderListing.h"

namespace diskcore::NpxCacheReview {
namespace {

// Reviews the folders under ~/.npm/_npx before cleanup: it lists them from a finished scan, reads
// their package metadata, works out which entries a set of paths touches, and refuses entries that
// a running process may be using. Metadata goes through one bounded, symlink-refusing reader, and
// what can't be verified ends in an exception instead of a guess. commandNames is the link between
// the parts: packageSummary runs it as a check, and validate searches the process list for the
// names it returns. No state is kept between calls, so each call reads the disk afresh.
constexpr size_t kManifestBytes = 65536;
constexpr size_t kMaximumDependencies = 100;
constexpr size_t kMaximumCacheItems = 2000;
constexpr size_t kMaximumNameCharacters = 200;
constexpr size_t kMaximumVersionCharacters = 100;
// Letters, digits and a few marks; the slash is missing on purpose, since lastSegment splits at
// slashes before it tests the pieces.
constexpr std::string_view kNameCharacters =
    "@abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-";

// Refusals made by this code share code 1 and differ in their message; failed system calls are
// reported through EngineError::posix instead.
EngineError failure(const std::string& message) {
    return EngineError(kDomain, 1, message);
}

// Scan paths, requested paths, entry paths and the cache root go through this one form before they
// are compared, so changing it for one side alone would break the matches.
std::string normalized(std::string_view path) {
    return paths::comparable(path, false);
}

std::string npxRoot(std::string_view home) {
    return normalized(std::string(home) + "/.npm/_npx");
}

// Unicode scalars in UTF-8 text (continuation bytes are not counted).
size_t characterCount(std::string_view text) {
    // UTF-8 continuation bytes have the bit pattern 10xxxxxx, so masking with 0xC0 gives 0x80 for
    // them. "é" is the two bytes C3 A9: C3 is counted, A9 is not, and the result is 1.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// Reads one JSON object from a file strictly below `entry`. The path is checked first, then the
// file's type and size, then the bytes as they are read, because the file can change between those
// steps. Throws on each failed check and does not return a partial result.
json::Json manifest(const std::string& file, const std::string& entry) {
    const std::string u = paths::standardized(file);
    const std::string r = paths::standardized(entry);
    const char* traverses =
        "Package metadata traverses a symlink. Inspect this entry before cleanup.";
    if (!paths::isSameOrDescendant(u, r) || u == r) {
        throw failure(traverses);
    }
    // Cuts the entry and its slash off the front. For entry "/a/b" and file "/a/b/package.json"
    // that is 5 characters, leaving "package.json"; the root folder "/" already ends in its slash,
    // so there it is 1.
    const std::string relative = u.substr(r == "/" ? 1 : r.size() + 1);
    // The entry itself may be reached through symlinks, as its own resolved path is the base of
    // the comparison. A link anywhere below it makes the two sides differ and is refused.
    if (paths::resolvingSymlinks(u) != paths::appending(paths::resolvingSymlinks(r), relative)) {
        throw failure(traverses);
    }
    struct stat status {};
    if (::lstat(u.c_str(), &status) != 0) {
        throw EngineError::posix(errno, u);
    }
    if (!S_ISREG(status.st_mode) || status.st_size < 0 ||
        static_cast<size_t>(status.st_size) > kManifestBytes) {
        throw failure(
            "Package metadata is unavailable or too large. Inspect this entry before cleanup.");
    }
    // O_NOFOLLOW refuses a symlink put in the file's place since the lstat, and O_NONBLOCK keeps
    // the open from waiting if it has become a FIFO.
    UniqueFd fd(::open(u.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) {
        throw EngineError::posix(errno, u);
    }
    std::string bytes;
    char chunk[16384];
    // Reads up to one byte past the limit so that a file that grew after the lstat is noticed. At
    // exactly 65536 bytes the loop asks for 1 more and gets end of file; a 65537th byte ends the
    // loop and fails the check below.
    while (bytes.size() <= kManifestBytes) {
        ssize_t length =
            ::read(fd.get(), chunk, std::min(sizeof chunk, kManifestBytes + 1 - bytes.size()));
        if (length < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EngineError::posix(errno, u);
        }
        if (length == 0) {
            break;
        }
        bytes.append(chunk, static_cast<size_t>(length));
    }
    if (bytes.size() > kManifestBytes) {
        throw failure("Package metadata changed or is invalid. Inspect this entry before cleanup.");
    }
    json::Json object = json::parse(bytes);
    if (!object.is_object()) {
        throw failure("Package metadata changed or is invalid. Inspect this entry before cleanup.");
    }
    return object;
}

// Returns a reference into its argument, so the parsed manifest must outlive it. Accepts 1 to 100
// dependencies; an empty object is refused like a missing one, since it gives nothing to verify.
const json::Json& dependenciesOf(const json::Json& manifest) {
    auto found = manifest.find("dependencies");
    if (found == manifest.end() || !found->is_object() || found->empty() ||
        found->size() > kMaximumDependencies) {
        throw failure("This entry has no verifiable package metadata. Inspect it before cleanup.");
    }
    return *found;
}

// The name's last segment; throws when the name is not a plain or scoped
// package name of allowed characters.
std::string lastSegment(const std::string& name) {
    const char* bad = "The package name could not be verified. Inspect this entry before cleanup.";
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        pieces.emplace_back(std::string_view(name).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    // Allows "tool" and "@scope/tool", and refuses "a/b" and "@a/b/c". Two pieces mean the name
    // holds a slash, so front() is not called on an empty string.
    if (pieces.size() > 2 || (pieces.size() == 2 && name.front() != '@')) {
        throw failure(bad);
    }
    for (std::string_view piece : pieces) {
        // The name becomes part of a path in dependencyManifestPath, so empty pieces, "." and ".."
        // must not get through.
        if (piece.empty() || piece == "." || piece == ".." ||
            piece.find_first_not_of(kNameCharacters) != std::string_view::npos) {
            throw failure(bad);
        }
    }
    return std::string(pieces.back());
}

std::string dependencyManifestPath(const std::string& entry, const std::string& name) {
    return paths::standardized(entry) + "/node_modules/" + name + "/package.json";
}

}  // namespace

// Finds the cache folder among the scan's nodes and returns its direct subfolders, oldest first.
// The result is empty when the scan does not contain that folder.
std::vector<NpxCacheEntry> entries(const ScanResult& scan, std::string_view home) {
    const std::string root = npxRoot(home);
    const auto count = static_cast<int64_t>(scan.nodes.size());
    std::optional<int64_t> cache;
    for (int64_t id = 0; id < count && !cache; ++id) {
        const DiskNode& node = scan.nodes[static_cast<size_t>(id)];
        // The cheap name test comes first, so a full path is built just for directories called
        // _npx; the path test then rules out folders of that name elsewhere.
        if (node.isDirectory && node.name == "_npx" && normalized(scan.path(id)) == root) {
            cache = id;
        }
    }
    std::vector<NpxCacheEntry> found;
    if (!cache) {
        return found;
    }
    for (int64_t child : scan.children(*cache)) {
        if (child < 0 || child >= count) {
            continue;
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(child)];
        if (node.isDirectory && !node.isSymlink) {
            found.push_back(
                {child, node.allocatedBytes, node.modified, std::string(node.name), std::nullopt});
        }
    }
    // Stable, so entries with equal times keep the order in which the scan lists them.
    std::stable_sort(
        found.begin(), found.end(),
        [](const NpxCacheEntry& a, const NpxCacheEntry& b) { return a.modified < b.modified; });
    return found;
}

// Collects the words under which an entry's tools could show up in a process list: the last
// segment of each dependency name plus the keys of its `bin` object. npm names a command given as
// a plain string `bin` after the package, which the last segment already covers.
std::set<std::string> commandNames(const std::string& entry) {
    const json::Json root = manifest(paths::standardized(entry) + "/package.json", entry);
    std::set<std::string> names;
    for (const auto& [name, value] : dependenciesOf(root).items()) {
        // Must come before the dependency's manifest is opened: it throws on names that are not
        // fit to be put into a path.
        names.insert(lastSegment(name));
        const json::Json dependency = manifest(dependencyManifestPath(entry, name), entry);
        auto bin = dependency.find("bin");
        if (bin != dependency.end() && bin->is_object()) {
            for (const auto& [command, target] : bin->items()) {
                names.insert(command);
            }
        }
    }
    // An empty name would become an empty alternative in the pattern that validate builds and
    // match unrelated commands.
    std::erase_if(names, [](const std::string& name) {
        return name.empty() || characterCount(name) > kMaximumNameCharacters;
    });
    return names;
}

std::string packageSummary(const std::string& entry) {
    // The names are dropped; the call is made for its exceptions, so unverifiable metadata stops
    // the summary before text is built.
    commandNames(entry);
    const json::Json root = manifest(paths::standardized(entry) + "/package.json", entry);
    auto dependencies = root.find("dependencies");
    if (dependencies == root.end() || !dependencies->is_object()) {
        return "Package metadata unavailable";
    }
    static const RE2 semanticVersion(
        R"(^[0-9]+\.[0-9]+\.[0-9]+(?:-[0-9A-Za-z.-]+)?(?:\+[0-9A-Za-z.-]+)?$)");
    std::string summary;
    // nlohmann keeps object keys in byte order, which is code-point order.
    for (const auto& [name, value] : dependencies->items()) {
        const json::Json dependency = manifest(dependencyManifestPath(entry, name), entry);
        auto version = dependency.find("version");
        std::string text =
            version != dependency.end() && version->is_string() ? version->get<std::string>() : "";
        std::string part = name;
        // A version is shown if it has at most 100 characters and the form of a semantic version.
        // "1.2.3-beta.1" is appended to the name, while "latest", "1.2" or a missing version
        // leaves the name alone.
        if (characterCount(text) <= kMaximumVersionCharacters &&
            RE2::PartialMatch(text, semanticVersion)) {
            part += " " + text;
        }
        if (!summary.empty()) {
            summary += " \u00B7 ";
        }
        summary += part;
    }
    return summary;
}

std::vector<std::string> affectedEntries(const std::vector<std::string>& paths,
                                         std::string_view home) {
    const std::string root = npxRoot(home);
    std::set<std::string> found;
    for (const std::string& path : paths) {
        const std::string p = normalized(path);
        // The requested path is the cache root or a folder above it, so the entries have to be
        // listed from disk.
        if (paths::isSameOrDescendant(root, p)) {
            struct stat status {};
            if (::lstat(root.c_str(), &status) != 0) {
                continue;  // nothing cached
            }
            std::vector<std::string> names = listFolderNames(root);
            if (names.size() > kMaximumCacheItems) {
                throw failure("Too many npx entries to verify at once. Review individual entries.");
            }
            for (const std::string& name : names) {
                const std::string item = paths::appending(root, name);
                if (::lstat(item.c_str(), &status) != 0) {
                    throw EngineError::posix(errno, item);
                }
                if (S_ISLNK(status.st_mode)) {
                    throw failure("A cache entry is a symlink. Inspect it before cleanup.");
                }
                if (S_ISDIR(status.st_mode)) {
                    found.insert(item);
                }
            }
        } else if (paths::isSameOrDescendant(p, root)) {
            // Here p lies strictly below the root, since equality took the branch above, so
            // skipping the root and its slash stays in range. With "ab12/node_modules/x" as the
            // rest, the entry is the root plus "ab12".
            std::string_view rest = std::string_view(p).substr(root.size() + 1);
            found.insert(paths::appending(root, rest.substr(0, rest.find('/'))));
        }
    }
    // The set has merged paths that lie in the same entry, and the result comes out sorted.
    return {found.begin(), found.end()};
}

// All or nothing: returns quietly when no entry matches a process and throws at the first that
// does. Unreadable metadata in one entry also stops the whole call, through commandNames.
void validate(const std::vector<std::string>& entryPaths, std::string_view processOutput) {
    const std::vector<ListedProcess> processes = parseProcessListing(processOutput);
    // An empty list means the listing failed, not that nothing runs, so it must not count as proof
    // that the entries are idle.
    if (processes.empty()) {
        throw failure("The running-process list is unavailable. Keep these entries.");
    }
    for (const std::string& entry : entryPaths) {
        const std::set<std::string> names = commandNames(entry);
        // The closing slash keeps entry "ab1" from matching a command that runs from "ab12".
        const std::string entryPath = normalized(entry) + "/";
        std::string alternatives;
        for (const std::string& name : names) {
            if (!alternatives.empty()) {
                alternatives += '|';
            }
            alternatives += RE2::QuoteMeta(name);
        }
        RE2 word("(^|[\\s/])(?:" + alternatives + ")([\\s@]|$)");
        for (const ListedProcess& process : processes) {
            std::string command = process.command;
            for (size_t at = command.find("/System/Volumes/Data/Users/"); at != std::string::npos;
                 at = command.find("/System/Volumes/Data/Users/", at + 7)) {
                // macOS can show a home path under its data volume. The 27 characters of that
                // prefix become the 7 of "/Users/", so the command compares equal to the entry
                // path, and the search resumes just after the replacement.
                command.replace(at, 27, "/Users/");
            }
            // With no names the pattern has an empty group that would match ordinary commands, so
            // the name test is skipped and the path test alone decides.
            const bool byName = !names.empty() && RE2::PartialMatch(command, word);
            if (byName || command.find(entryPath) != std::string::npos) {
                throw failure("Entry " + std::string(paths::lastComponent(normalized(entry))) +
                              " may support a running npx tool (PID " + process.pid +
                              "). Quit that tool before cleanup; other versions with the same CLI "
                              "are kept too.");
            }
        }
    }
}

}  // namespace diskcore::NpxCacheReview
