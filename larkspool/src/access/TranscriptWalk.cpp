// SPDX-License-Identifier: MIT
#include "larkspool/access/TranscriptWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "diskcore/foundation/Error.h"
#include "larkspool/records/Counting.h"
#include "larkspool/time/Timestamp.h"

namespace larkspool {

namespace {

// Walks a folder tree of transcripts and streams the lines of matching files to a consumer.
// walkTranscripts checks the root and hands over to Walk, whose run() lists folders and passes
// regular files to file(). There a file is filtered by name, measured, opened against that
// measurement, read and checked again, so beginFile, line and endFile arrive in that order, one
// file at a time. A modifiedBefore option makes the walk strict: a file that vanishes or changes
// then throws instead of being skipped or tolerated.
struct Entry {
    std::string name;
    unsigned char type;
};

// The entries of the folder at `path` in directory order; empty when it
// cannot be opened. `followLink` is only true for the walk's root.
std::vector<Entry> listFolder(const std::string& path, bool followLink) {
    std::vector<Entry> entries;
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        return entries;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return entries;
    }
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name == "." || name == "..") {
            continue;
        }
        entries.push_back({std::string(name), entry->d_type});
    }
    ::closedir(dir);
    return entries;
}

class Walk {
public:
    Walk(std::string root, const ReadOptions& options, TranscriptAccessHooks* hooks,
         TranscriptConsumer& consumer, uint64_t& skipped)
        : m_root(std::move(root)), m_options(options), m_hooks(hooks), m_consumer(consumer),
          m_skipped(skipped) {}

    // Depth first in directory order, with a list of the folders on the way
    // instead of recursion, so a tree of any depth is walked.
    void run() {
        // A folder's entries are read in full before it is pushed, and next marks the one to
        // visit, so a parent resumes where it left off once its child is popped. No directory
        // stays open meanwhile.
        struct Folder {
            std::string path;
            std::vector<Entry> entries;
            size_t next = 0;
        };
        std::vector<Folder> folders;
        folders.push_back({m_root, listFolder(m_root, true)});
        while (!folders.empty()) {
            Folder& folder = folders.back();
            if (folder.next == folder.entries.size()) {
                folders.pop_back();
                continue;
            }
            const Entry& entry = folder.entries[folder.next++];
            std::string child = folder.path == "/" ? "/" + entry.name : folder.path + "/" + entry.name;
            unsigned char type = entry.type;
            // Some filesystems report no type in readdir. lstat does not follow links, so a
            // symbolic link stays DT_UNKNOWN here and is passed over, just as DT_LNK is.
            if (type == DT_UNKNOWN) {
                struct stat st{};
                if (::lstat(child.c_str(), &st) != 0) {
                    continue;
                }
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
            }
            if (type == DT_DIR) {
                std::vector<Entry> entries = listFolder(child, false);
                // This may move the vector's storage, so folder must not be used afterwards; the
                // loop fetches it anew.
                folders.push_back({std::move(child), std::move(entries)});
            } else if (type == DT_REG) {
                file(child, entry.name);
            }
        }
    }

private:
    [[noreturn]] void fail(std::string_view message) {
        throw diskcore::EngineError(std::string(kTranscriptDomain), 1, std::string(message));
    }

    bool modifiedInTime(const FileIdentity& identity) const {
        // modifiedBefore is dereferenced without a test, so the option must be set. A file
        // modified exactly at the bound is out, as is one without a usable time.
        auto modified = secondsSinceEpoch(identity.modified.seconds, identity.modified.nanoseconds);
        return modified && *modified < *m_options.modifiedBefore;
    }

    void file(const std::string& path, std::string_view name) {
        auto extension = fileExtension(name);
        // A name without an extension still goes on to accepts(); a different extension stops
        // here.
        if (extension && *extension != "jsonl") {
            return;
        }
        // Cuts the root and its slash: with root "/a", "/a/b/c.jsonl" becomes "b/c.jsonl". The
        // view borrows from path.
        std::string_view relative = std::string_view(path).substr(
            m_root == "/" ? 1 : m_root.size() + 1);
        if (!m_consumer.accepts(relative)) {
            return;
        }
        bool strict = m_options.modifiedBefore.has_value();
        auto walked = strictMetadata(path);
        if (!walked) {
            return strict ? fail(kBecameUnavailable) : skip();
        }
        if (strict && !modifiedInTime(*walked)) {
            return skip();
        }
        if (m_hooks) {
            m_hooks->beforeOpen(path);
        }
        auto opened = openVerified(path, *walked);
        if (!opened) {
            return strict ? fail(kChangedBeforeRead) : skip();
        }
        m_consumer.beginFile(path);
        int fd = opened->fd.get();
        ReadFunction read = [&](char* buffer, size_t size) {
            return m_hooks ? m_hooks->read(fd, buffer, size) : ::read(fd, buffer, size);
        };
        bool complete = readLines(read, [&](std::string_view line) { m_consumer.line(line); });
        if (m_hooks) {
            m_hooks->afterRead(path);
        }
        // The check needs fd, so the reset comes after it. Without strict its result has no
        // effect.
        if (!verifyUnchanged(path, fd, opened->identity) && strict) {
            fail(kChangedDuringRead);
        }
        opened->fd.reset();
        if (!complete) {
            skip();
        }
        // An incompletely read file is counted as skipped and still reported, so consumers must
        // look at the complete flag.
        m_consumer.endFile(WalkedFile{path, relative, opened->identity, complete});
    }

    void skip() { ++m_skipped; }

    std::string m_root;
    const ReadOptions& m_options;
    TranscriptAccessHooks* m_hooks;
    TranscriptConsumer& m_consumer;
    uint64_t& m_skipped;
};

}  // namespace

void walkTranscripts(const std::string& root, const ReadOptions& options,
                     TranscriptAccessHooks* hooks, TranscriptConsumer& consumer,
                     uint64_t& skippedFiles) {
    std::string absolute = absoluteLexical(root);
    struct stat st{};
    // A root that is missing or not a folder ends the walk quietly, with nothing counted as
    // skipped. stat follows links, so the root may be one.
    if (::stat(absolute.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return;
    }
    Walk(absolute, options, hooks, consumer, skippedFiles).run();
}

void recordSource(ReadResult& result, const WalkedFile& file, const std::string& session) {
    if (!file.complete) {
        return;
    }
    addSaturating(result.sourceFiles, 1);
    // A negative size cast to uint64_t would become a huge count, hence the clamp.
    addSaturating(result.sourceBytes, static_cast<uint64_t>(std::max<int64_t>(0, file.identity.size)));
    result.sources.push_back(SourceFile{file.path, session, file.identity.device,
                                        file.identity.inode, file.identity.size,
                                        file.identity.modified, file.identity.changed});
}

std::optional<std::string_view> fileExtension(std::string_view name) noexcept {
    size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".jsonl" has none, "a.b.jsonl" gives
    // "jsonl" and "a." gives an empty one.
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

std::string_view fileStem(std::string_view path) noexcept {
    size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return name;
    }
    return name.substr(0, dot);
}

}  // namespace larkspool
