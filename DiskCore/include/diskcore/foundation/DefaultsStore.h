// SPDX-License-Identifier: MIT
// The typed defaults store: the owner's settings as one JSON document.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace diskcore {

// Settings keyed by lower-camel-case names, each a JSON value of its own type
// (a saved false reads back as a Boolean false). The document lives in
// `$XDG_CONFIG_HOME/Zizarer/defaults.json` (default `~/.config`), is loaded
// once and written atomically on every change. Readers supply their own
// default. Thread-safe. A change is written to disk (synced, which can take
// hundreds of milliseconds on a busy disk) without holding the readers:
// while it is written they read the value before it, and once `set` or
// `remove` returns, the new one. Changes are written one at a time, each
// over the one before, so concurrent changes of different keys all land.
//
// The path may be a symbolic link of this user's (a dotfiles checkout), or
// a chain of them, to a regular file of this user's: the document is read
// from that file, and a change replaces it atomically in its own folder, so
// the links stay. A link or a file another account owns is refused: nothing
// of it is read, written over or moved, every setting reads as its default,
// set and remove throw, and the owner is told once.
//
// A document that is there but cannot be used (not valid JSON, not an
// object, nested deeper than kMaximumDepth, larger than 16 MiB, not a
// regular file, unreadable) is moved aside in its folder as
// "defaults-unreadable-<time>-<hex>.json" (the owner's link itself when it
// leads to no regular file) and reads as empty; the owner is told once which
// settings went back to their defaults. When it cannot be moved aside, no
// change is written over it (set and remove throw). A failed write is told
// once too, until a write succeeds again.
class DefaultsStore {
public:
    // Containers nested deeper than this make a document unusable; `set`
    // refuses such a value. Copies and writes of the document recurse once
    // per level, on whichever thread (a worker's stack included).
    static constexpr size_t kMaximumDepth = 256;

    // Receives each sentence the owner must read about the settings: a
    // document moved aside, or a change that could not be saved.
    using NoticeHandler = std::function<void(const std::string& sentence)>;

    // Writes the document's text to `path`, replacing the file as a whole;
    // throws EngineError when it cannot.
    using DocumentWriter = std::function<void(const std::string& path, const std::string& text)>;

    // The document at `path`, written atomically (AtomicFile) unless a
    // `writer` is given. The writer is handed the file to replace: `path`,
    // or the file the links at `path` lead to.
    explicit DefaultsStore(std::string path, DocumentWriter writer = {});

    // The process's store at the standard location.
    static DefaultsStore& standard();
    // The standard file location for the current environment.
    static std::string standardPath();

    std::optional<nlohmann::json> value(std::string_view key) const;
    std::optional<bool> boolValue(std::string_view key) const;
    std::optional<int64_t> integerValue(std::string_view key) const;
    std::optional<double> doubleValue(std::string_view key) const;
    std::optional<std::string> stringValue(std::string_view key) const;

    // Stores `value` under `key` and writes the document. Throws EngineError
    // when the document cannot be written (or may not be: an unusable
    // document that could not be moved aside, a value nested deeper than
    // kMaximumDepth); the in-memory value then stays unchanged.
    void set(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);

    // Reads the file again (for settings changed by another process); waits
    // for a change being written.
    void reload();

    const std::string& path() const { return m_path; }

    // Notices that arose before the call go to `handler` at once, on the
    // calling thread; later ones on the thread that meets them (a reader's
    // or a writer's), each once. Without a handler notices are kept (the
    // first few) until one is set. `handler` must not call back into the
    // store.
    void setNoticeHandler(NoticeHandler handler);

    // The document's own keys that can still be recognised in damaged
    // `text` (a truncated or garbled document), in their order, each once;
    // only names a setting could have.
    static std::vector<std::string> recognisableKeys(std::string_view text);
    // The sentence for a document kept as `keptAs` whose `keys` went back
    // to their defaults (every setting when none is known).
    static std::string damagedSettingsNotice(const std::vector<std::string>& keys,
                                             const std::string& keptAs);

private:
    void loadLocked() const;
    // What to do with a document at `path` (the settings path, or the file
    // its links lead to) that is there but cannot be used: `text` when it
    // could be read. Moves it aside in its folder and tells the owner, or
    // refuses writes (and says why) when it cannot.
    void setAsideLocked(const std::string& path, const std::optional<std::string>& text) const;
    void notify(std::string sentence) const;
    // The document with `change` applied, written to disk, then the
    // store's. Takes the write lock, then the document lock for the copy
    // and the swap alone.
    void writeChange(const std::function<void(nlohmann::json&)>& change);

    std::string m_path;
    DocumentWriter m_writer;
    std::mutex m_writeMutex;    // one change written at a time; taken before m_mutex
    mutable std::mutex m_mutex;  // the document in memory
    mutable bool m_loaded = false;
    mutable nlohmann::json m_document;
    // The file the document was read from and a change replaces: m_path,
    // or the file the owner's links there lead to.
    mutable std::string m_documentPath;
    // Why no change may be written (an unusable document left in place).
    mutable std::optional<std::string> m_writeRefusal;
    bool m_writeFailureTold = false;  // under m_writeMutex

    mutable std::mutex m_noticeMutex;  // taken last
    NoticeHandler m_noticeHandler;
    mutable std::vector<std::string> m_keptNotices;
};

}  // namespace diskcore
