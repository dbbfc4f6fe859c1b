// SPDX-License-Identifier: MIT
// The typed defaults store: the owner's settings as one JSON document.
#pragma once

#include <cstdint>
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
// default. Thread-safe: every member takes the store's lock.
class DefaultsStore {
public:
    explicit DefaultsStore(std::string path);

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

    // Reads the file again (for settings changed by another process).
    void reload();

    const std::string& path() const { return m_path; }

private:
    void loadLocked() const;
    void saveLocked(const nlohmann::json& document);

    std::string m_path;
    mutable std::mutex m_mutex;
    mutable bool m_loaded = false;
    mutable nlohmann::json m_document;
};

}  // namespace diskcore
