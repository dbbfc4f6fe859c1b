// SPDX-License-Identifier: MIT
// The typed defaults store: the owner's settings as one JSON document.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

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
class DefaultsStore {
public:
    // Writes the document's text to `path`, replacing the file as a whole;
    // throws EngineError when it cannot.
    using DocumentWriter = std::function<void(const std::string& path, const std::string& text)>;

    // The document at `path`, written atomically (AtomicFile) unless a
    // `writer` is given.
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
    // when the document cannot be written; the in-memory value then stays
    // unchanged.
    void set(std::string_view key, nlohmann::json value);
    void remove(std::string_view key);

    // Reads the file again (for settings changed by another process); waits
    // for a change being written.
    void reload();

    const std::string& path() const { return m_path; }

private:
    void loadLocked() const;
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
};

}  // namespace diskcore
