// SPDX-License-Identifier: MIT
#include "diskcore/insight/FolderSymlinks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"

namespace diskcore {
namespace {

// A link kept during the walk with only what sorting needs. The full candidate is built later,
// just for the links that survive the limit.
struct RetainedCandidate {
    int64_t id;
    std::string relativePath;
};

// A folder on the walk's explicit stack. nextChild is the position in its child list to visit
// next, so the walk can resume after a subfolder is done.
struct StackEntry {
    int64_t id;
    size_t nextChild;
};

// `changed` means the path now leads to something else or to nothing; `unavailable` means no
// comparison could be made.
enum class IdentityCheck { match, changed, unavailable };

struct TargetOutcome {
    enum class Kind { resolved, missing, unavailable } kind;
    std::string path;
};

// Ids are used as indexes into scan.nodes, so this must hold before nodeAt, which does no
// checking. The node must also carry the id of its own slot.
bool validID(const ScanResult& scan, int64_t id) {
    return id >= 0 && id < static_cast<int64_t>(scan.nodes.size()) && scan.nodes[static_cast<size_t>(id)].id == id;
}

const DiskNode& nodeAt(const ScanResult& scan, int64_t id) { return scan.nodes[static_cast<size_t>(id)]; }

// The link test comes first, so a node flagged as both link and folder counts as a link. The
// values match the S_IFMT part of st_mode, which identityCheck compares them with.
uint32_t modeOf(const DiskNode& node) {
    return node.isSymlink ? S_IFLNK : node.isDirectory ? S_IFDIR : S_IFREG;
}

FolderSymlinkPathIdentity identityOf(const DiskNode& node) { return {node.device, node.inode, modeOf(node)}; }

// The ids on the way up from `id` (itself included) to just below `folder`,
// bottom first; none when a step does not hang together.
std::optional<std::vector<int64_t>> wayUp(const ScanResult& scan, int64_t id, int64_t folder) {
    std::vector<int64_t> way;
    int64_t current = id;
    while (true) {
        if (!validID(scan, current)) {
            return std::nullopt;
        }
        const DiskNode& node = nodeAt(scan, current);
        // A parent must have a smaller id than its child. As the id falls with every step, the
        // loop ends even if the parent links are damaged and would form a cycle.
        if (!node.hasParent() || node.parentId >= current) {
            return std::nullopt;
        }
        way.push_back(current);
        if (node.parentId == folder) {
            return way;
        }
        current = node.parentId;
    }
}

// wayUp lists the link first, so the names are joined in reverse. For a link l in x/y below the
// folder, the way is l, y, x and the result is "x/y/l".
std::optional<std::string> relativePath(const ScanResult& scan, int64_t link, int64_t folder) {
    const auto way = wayUp(scan, link, folder);
    if (!way) {
        return std::nullopt;
    }
    std::string out;
    for (auto it = way->rbegin(); it != way->rend(); ++it) {
        if (!out.empty()) {
            out += '/';
        }
        out += nodeAt(scan, *it).name;
    }
    return out;
}

// Relative paths by their bytes taken as unsigned (UTF-8 order, a proper
// prefix first), equal paths by id.
bool ordersBefore(const RetainedCandidate& a, const RetainedCandidate& b) {
    if (a.relativePath == b.relativePath) {
        return a.id < b.id;
    }
    // Plain char may be signed, which would put bytes from 0x80 up before ASCII. Compared as
    // unsigned, "z" (0x7A) sorts before "é" (0xC3 0xA9).
    return std::lexicographical_compare(
        a.relativePath.begin(), a.relativePath.end(), b.relativePath.begin(), b.relativePath.end(),
        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); });
}

// Keeps the list sorted and no longer than maximumCandidates. The links that remain are the first
// ones in path order, whatever order the walk met them in.
void insert(RetainedCandidate entry, std::vector<RetainedCandidate>& list) {
    const auto position = std::upper_bound(list.begin(), list.end(), entry, ordersBefore);
    const auto offset = static_cast<size_t>(position - list.begin());
    // In a full list, a position at the end means the entry sorts after all those kept, so it is
    // dropped. Otherwise it goes in and the last entry falls out.
    if (offset >= FolderSymlinks::maximumCandidates && list.size() >= FolderSymlinks::maximumCandidates) {
        return;
    }
    list.insert(position, std::move(entry));
    if (list.size() > FolderSymlinks::maximumCandidates) {
        list.pop_back();
    }
}

std::vector<FolderSymlinkAncestorIdentity> ancestors(const ScanResult& scan, int64_t link, int64_t folder,
                                                     const std::string& folderPath) {
    const auto way = wayUp(scan, link, folder);
    if (!way) {
        return {};
    }
    std::vector<FolderSymlinkAncestorIdentity> out;
    // Starts with the folder itself, and each later path extends the one before it. For folder /a
    // and link x/y/l the result is /a, /a/x, /a/x/y; the link is left out because its identity is
    // kept separately.
    out.push_back({folderPath, identityOf(nodeAt(scan, folder))});
    // way = link, its parent, …, the folder's child: the directories are all
    // but the first, from the top down.
    for (auto it = way->rbegin(); it + 1 != way->rend(); ++it) {
        const DiskNode& directory = nodeAt(scan, *it);
        out.push_back({paths::appending(out.back().path, directory.name), identityOf(directory)});
    }
    return out;
}

IdentityCheck identityCheck(const FolderSymlinkPathIdentity& expected, const std::string& path) {
    // A device and inode that are both zero are treated as no recorded identity, so the result is
    // unavailable rather than changed.
    if (expected.device == 0 && expected.inode == 0) {
        return IdentityCheck::unavailable;
    }
    struct stat status {};
    // lstat looks at the link itself, where stat would report its target and never match S_IFLNK.
    // A vanished path counts as changed, while other errors, such as denied access, say nothing
    // about identity.
    if (::lstat(path.c_str(), &status) != 0) {
        return errno == ENOENT || errno == ENOTDIR ? IdentityCheck::changed : IdentityCheck::unavailable;
    }
    // The scanner records st_dev as an unsigned 64-bit number; so does this.
    const bool same = static_cast<uint64_t>(status.st_dev) == expected.device &&
                      static_cast<uint64_t>(status.st_ino) == expected.inode &&
                      static_cast<uint32_t>(status.st_mode & S_IFMT) == expected.mode;
    return same ? IdentityCheck::match : IdentityCheck::changed;
}

// Compares the folders from the top down and then the link with what the scan recorded. The first
// mismatch decides, and an empty result means everything still matches. The link alone would not
// do, since a replaced parent folder changes what its path means.
std::optional<FolderSymlinkStatus> sourceFailureStatus(const FolderSymlinkCandidate& candidate) {
    for (const auto& ancestor : candidate.expectedAncestors) {
        switch (identityCheck(ancestor.identity, ancestor.path)) {
            case IdentityCheck::match: break;
            case IdentityCheck::changed: return FolderSymlinkStatus::changed;
            case IdentityCheck::unavailable: return FolderSymlinkStatus::unavailable;
        }
    }
    switch (identityCheck(candidate.expectedLinkIdentity, candidate.path)) {
        case IdentityCheck::match: return std::nullopt;
        case IdentityCheck::changed: return FolderSymlinkStatus::changed;
        case IdentityCheck::unavailable: return FolderSymlinkStatus::unavailable;
    }
    return FolderSymlinkStatus::unavailable;
}

// The link's text as raw bytes; throws EngineError::posix.
std::string readLink(const std::string& path) {
    // readlink cuts long text silently and adds no terminator. A completely filled buffer may
    // therefore be incomplete and is retried at double the size: a 256-byte target fails the first
    // pass and fits the 512-byte one. Text of 65536 bytes or more ends in ENAMETOOLONG.
    for (size_t size = 256; size <= 65536; size *= 2) {
        std::string buffer(size, '\0');
        const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            throw EngineError::posix(errno);
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            buffer.resize(static_cast<size_t>(length));
            return buffer;
        }
    }
    throw EngineError::posix(ENAMETOOLONG);
}

TargetOutcome resolveTarget(const std::string& path) {
    // With a null second argument realpath allocates the result with malloc, so it has to be
    // released with free.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    if (real) {
        return {TargetOutcome::Kind::resolved, real.get()};
    }
    // realpath gives no usable path when part of the target does not exist, so the missing target
    // is tidied by its text alone, without following links.
    if (errno == ENOENT || errno == ENOTDIR) {
        return {TargetOutcome::Kind::missing, FolderSymlinks::lexicalPath(path)};
    }
    return {TargetOutcome::Kind::unavailable, {}};
}

}  // namespace

FolderSymlinkDetail::FolderSymlinkDetail(const FolderSymlinkCandidate& candidate, std::optional<std::string> target,
                                         std::optional<std::string> raw, FolderSymlinkStatus linkStatus)
    : id(candidate.id),
      relativePath(candidate.relativePath),
      path(candidate.path),
      targetPath(std::move(target)),
      rawTarget(std::move(raw)),
      status(linkStatus) {}

// Walks the scan's records below the folder without touching the disk, then builds candidates for
// the retained links. Cancellation is checked at every step of both loops and leaves by exception,
// so no partial index is returned.
FolderSymlinkIndex FolderSymlinks::index(const ScanResult& scan, int64_t folderID, const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    if (!validID(scan, folderID) || !nodeAt(scan, folderID).isDirectory || nodeAt(scan, folderID).isSymlink) {
        throw EngineError(kInvalidFolderDomain, 1, "The folder is not a scanned folder.");
    }
    const std::string folderPath = paths::standardized(scan.path(folderID));
    int64_t links = 0;
    std::vector<RetainedCandidate> retained;
    std::vector<StackEntry> stack{{folderID, 0}};
    while (!stack.empty()) {
        cancel.throwIfCancelled();
        StackEntry& top = stack.back();
        // The validity test must stay first, because nodeAt indexes the node list unchecked.
        if (!validID(scan, top.id) || top.nextChild >= nodeAt(scan, top.id).childCount) {
            stack.pop_back();
            continue;
        }
        // The parent id is copied and nextChild advanced before anything is pushed, since
        // push_back may move the stack's storage and leave `top` dangling.
        const int64_t parent = top.id;
        const int64_t child = scan.children(parent)[top.nextChild++];
        // Skips children whose records disagree with this parent. Requiring larger ids on the way
        // down also keeps the walk from looping.
        if (!validID(scan, child) || child <= parent || nodeAt(scan, child).parentId != parent) {
            continue;
        }
        const DiskNode& node = nodeAt(scan, child);
        // Links are tested before folders, so a link to a folder is counted but not entered.
        if (node.isSymlink) {
            ++links;
            // The link is already counted at this point, so totalCount may exceed the number of
            // candidates even below the limit.
            if (auto relative = relativePath(scan, child, folderID)) {
                insert({child, std::move(*relative)}, retained);
            }
        } else if (node.isDirectory) {
            stack.push_back({child, 0});
        }
    }
    FolderSymlinkIndex out;
    out.totalCount = links;
    for (auto& entry : retained) {
        cancel.throwIfCancelled();
        auto way = ancestors(scan, entry.id, folderID, folderPath);
        if (way.empty()) {
            continue;
        }
        FolderSymlinkCandidate candidate;
        candidate.id = entry.id;
        // Must come before the next line, which moves entry.relativePath away.
        candidate.path = paths::appending(folderPath, entry.relativePath);
        candidate.relativePath = std::move(entry.relativePath);
        candidate.expectedLinkIdentity = identityOf(nodeAt(scan, entry.id));
        candidate.expectedAncestors = std::move(way);
        out.candidates.push_back(std::move(candidate));
    }
    // Exactly maximumCandidates links still fit, so only a larger count marks the list as
    // truncated.
    out.truncated = links > static_cast<int64_t>(maximumCandidates);
    out.incompleteScan = scan.skipped > 0 || !scan.errors.empty() || scan.evidenceTruncated();
    return out;
}

// Reads the link's current target from disk and classifies it. The disk may change meanwhile, so
// the recorded identities are checked before reading the link, after reading it and after
// resolving its target. A mismatch ends the work with that status in place of a classification.
FolderSymlinkDetail FolderSymlinks::resolve(const FolderSymlinkCandidate& candidate, const std::string& folderPath,
                                            const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    if (auto failure = sourceFailureStatus(candidate)) {
        return {candidate, std::nullopt, std::nullopt, *failure};
    }
    std::string text;
    try {
        text = readLink(candidate.path);
    } catch (const EngineError&) {
        return {candidate, std::nullopt, std::nullopt, FolderSymlinkStatus::unavailable};
    }
    // Only the displayed copy is sanitized. Resolving continues with the raw bytes in `text`,
    // because a replaced byte would name a different file.
    const std::string shown = utf8::sanitized(text);
    cancel.throwIfCancelled();
    if (auto failure = sourceFailureStatus(candidate)) {
        return {candidate, std::nullopt, shown, *failure};
    }
    // A relative target is taken from the folder that holds the link, not from the process's
    // current directory. A link /a/x/l with text "../b" gives "/a/x/../b".
    const std::string target =
        text.starts_with('/') ? text : std::string(paths::parent(candidate.path)) + "/" + text;
    const TargetOutcome outcome = resolveTarget(target);
    cancel.throwIfCancelled();
    // The target may have been resolved through folders that were swapped in the meantime, so the
    // outcome is dropped if the source no longer matches. The text read earlier is still shown.
    if (auto failure = sourceFailureStatus(candidate)) {
        return {candidate, std::nullopt, shown, *failure};
    }
    switch (outcome.kind) {
        case TargetOutcome::Kind::missing:
            return {candidate, outcome.path, shown, FolderSymlinkStatus::broken};
        case TargetOutcome::Kind::unavailable:
            return {candidate, std::nullopt, shown, FolderSymlinkStatus::unavailable};
        case TargetOutcome::Kind::resolved: break;
    }
    // The folder's own path may run through links, so it is resolved as well; otherwise two
    // spellings of one place could be compared and a target inside would look outside.
    const TargetOutcome folder = resolveTarget(folderPath);
    if (folder.kind != TargetOutcome::Kind::resolved) {
        return {candidate, outcome.path, shown, FolderSymlinkStatus::unavailable};
    }
    const bool inside = folder.path == "/" || paths::isSameOrDescendant(outcome.path, folder.path);
    return {candidate, outcome.path, shown, inside ? FolderSymlinkStatus::inside : FolderSymlinkStatus::outside};
}

// Works on the text alone: "/a/b/../c/./d" becomes "/a/c/d". Empty pieces and "." vanish, and ".."
// at the top is ignored, so "/../x" becomes "/x". The result starts with a slash even for relative
// input, so callers should pass an absolute path.
std::string FolderSymlinks::lexicalPath(std::string_view path) {
    // The pieces are views into `path`, so its characters must stay alive until the result has
    // been joined.
    std::vector<std::string_view> kept;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            slash = path.size();
        }
        const std::string_view piece = path.substr(start, slash - start);
        if (piece == "..") {
            if (!kept.empty()) {
                kept.pop_back();
            }
        } else if (!piece.empty() && piece != ".") {
            kept.push_back(piece);
        }
        start = slash + 1;
    }
    std::string out;
    for (std::string_view piece : kept) {
        out += '/';
        out += piece;
    }
    // No pieces left means the root, which the join above would otherwise return as an empty
    // string.
    return out.empty() ? "/" : out;
}

}  // namespace diskcore
