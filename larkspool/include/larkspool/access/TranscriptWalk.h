// SPDX-License-Identifier: MIT
// The walk of a transcript folder and the per-file checks around each read.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "larkspool/access/TranscriptAccess.h"
#include "larkspool/records/Session.h"

namespace larkspool {

// Seams at the moments between the file checks. The program passes none;
// tests use them to replace or grow a file between two checks, or to fail a
// read, without relying on timing.
class TranscriptAccessHooks {
public:
    virtual ~TranscriptAccessHooks() = default;
    // After the walk's checks of `path`, before it is opened.
    virtual void beforeOpen(const std::string& /*path*/) {}
    // After the lines of `path` were read, before it is checked again.
    virtual void afterRead(const std::string& /*path*/) {}
    // Reads from an open transcript; the default is read(2).
    virtual ssize_t read(int fd, char* buffer, size_t size) { return ::read(fd, buffer, size); }
};

class MessageSpool;

// What every reader gets besides its folder and options: where parked
// message texts go (none keeps them in memory) and the test seams (none in
// the program).
struct ReaderContext {
    MessageSpool* spool = nullptr;
    TranscriptAccessHooks* hooks = nullptr;
};

// One transcript after its read.
struct WalkedFile {
    std::string path;           // absolute
    std::string_view relative;  // below the walk's root
    FileIdentity identity;      // recorded when it was opened
    bool complete = false;      // false when reading stopped at a read error or invalid UTF-8
};

// What a reader does with the files of a walk.
class TranscriptConsumer {
public:
    virtual ~TranscriptConsumer() = default;
    // The reader's own test of a file below the root; false passes it over silently.
    virtual bool accepts(std::string_view /*relative*/) { return true; }
    virtual void beginFile(const std::string& path) = 0;
    virtual void line(std::string_view text) = 0;
    // After reading and the check that followed it.
    virtual void endFile(const WalkedFile& file) = 0;
};

// Counts a file that gave messages to session `session` in `result` and
// appends its SourceFile, unless its reading stopped early: such a file is
// never offered as fully archived (the walk already counted it as skipped).
void recordSource(ReadResult& result, const WalkedFile& file, const std::string& session);

// The errors a walk raises when options.modifiedBefore is set (EngineError of
// this domain, code 1, with the message as given).
inline constexpr std::string_view kTranscriptDomain = "TranscriptAccess";
inline constexpr std::string_view kBecameUnavailable = "selected transcript became unavailable";
inline constexpr std::string_view kChangedBeforeRead = "selected transcript changed before read";
inline constexpr std::string_view kChangedDuringRead = "selected transcript changed during read";

// Walks `root` (made absolute lexically; followed when it is a link, passed
// over silently when it is not a folder) depth first in directory order,
// never following a link below it, and feeds every regular file whose name has
// no extension or the extension "jsonl" to `consumer`. Files that fail a check
// or stop early are added to `skippedFiles`; with options.modifiedBefore set,
// files not modified strictly before it are skipped and a failed check throws
// EngineError(kTranscriptDomain, 1, …). Single-threaded.
void walkTranscripts(const std::string& root, const ReadOptions& options,
                     TranscriptAccessHooks* hooks, TranscriptConsumer& consumer,
                     uint64_t& skippedFiles);

// The extension rule of transcript names: the part after the last ".", unless
// that dot is the first character (nothing then, or without a dot; "a." has
// the empty extension).
std::optional<std::string_view> fileExtension(std::string_view name) noexcept;

// The file name of `path` without its extension (the whole name without one).
std::string_view fileStem(std::string_view path) noexcept;

}  // namespace larkspool
