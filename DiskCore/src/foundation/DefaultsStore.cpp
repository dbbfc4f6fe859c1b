// SPDX-License-Identifier: MIT
#include "diskcore/foundation/DefaultsStore.h"

#include <cstdlib>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Paths.h"

namespace diskcore {
namespace {
constexpr size_t kMaximumDocumentBytes = 16 * 1024 * 1024;
}

DefaultsStore::DefaultsStore(std::string path) : m_path(std::move(path)) {}

std::string DefaultsStore::standardPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base = (config != nullptr && config[0] == '/')
                           ? std::string(config)
                           : paths::appending(paths::homeDirectory(), ".config");
    return paths::appending(paths::appending(base, "Zizarer"), "defaults.json");
}

DefaultsStore& DefaultsStore::standard() {
    static DefaultsStore store(standardPath());
    return store;
}

void DefaultsStore::loadLocked() const {
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    m_document = nlohmann::json::object();
    try {
        std::string text = files::readRegularFile(m_path, kMaximumDocumentBytes);
        auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (parsed.is_object()) {
            m_document = std::move(parsed);
        }
    } catch (const std::exception&) {
        // A missing or damaged document reads as empty: every reader falls
        // back to its own default.
    }
}

void DefaultsStore::saveLocked(const nlohmann::json& document) {
    files::createDirectories(std::string(paths::parent(m_path)), 0700);
    files::writeAtomically(m_path, document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace),
                           files::Publish::Replace, 0600);
}

std::optional<nlohmann::json> DefaultsStore::value(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    loadLocked();
    auto it = m_document.find(key);
    if (it == m_document.end() || it->is_null()) {
        return std::nullopt;
    }
    return *it;
}

std::optional<bool> DefaultsStore::boolValue(std::string_view key) const {
    auto v = value(key);
    if (v && v->is_boolean()) {
        return v->get<bool>();
    }
    return std::nullopt;
}

std::optional<int64_t> DefaultsStore::integerValue(std::string_view key) const {
    auto v = value(key);
    if (v && v->is_number_integer()) {
        return v->get<int64_t>();
    }
    if (v && v->is_number_float()) {
        return static_cast<int64_t>(v->get<double>());
    }
    return std::nullopt;
}

std::optional<double> DefaultsStore::doubleValue(std::string_view key) const {
    auto v = value(key);
    if (v && v->is_number()) {
        return v->get<double>();
    }
    return std::nullopt;
}

std::optional<std::string> DefaultsStore::stringValue(std::string_view key) const {
    auto v = value(key);
    if (v && v->is_string()) {
        return v->get<std::string>();
    }
    return std::nullopt;
}

void DefaultsStore::set(std::string_view key, nlohmann::json newValue) {
    std::lock_guard lock(m_mutex);
    loadLocked();
    nlohmann::json next = m_document;
    next[std::string(key)] = std::move(newValue);
    saveLocked(next);
    m_document = std::move(next);
}

void DefaultsStore::remove(std::string_view key) {
    std::lock_guard lock(m_mutex);
    loadLocked();
    nlohmann::json next = m_document;
    next.erase(std::string(key));
    saveLocked(next);
    m_document = std::move(next);
}

void DefaultsStore::reload() {
    std::lock_guard lock(m_mutex);
    m_loaded = false;
    loadLocked();
}

}  // namespace diskcore
