// SPDX-License-Identifier: MIT
#include "diskcore/foundation/DefaultsStore.h"

#include <cstdlib>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Paths.h"

namespace diskcore {
namespace {
constexpr size_t kMaximumDocumentBytes = 16 * 1024 * 1024;
}

DefaultsStore::DefaultsStore(std::string path, DocumentWriter writer)
    : m_path(std::move(path)), m_writer(std::move(writer)) {
    if (!m_writer) {
        m_writer = [](const std::string& file, const std::string& text) {
            files::createDirectories(std::string(paths::parent(file)), 0700);
            files::writeAtomically(file, text, files::Publish::Replace, 0600);
        };
    }
}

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

void DefaultsStore::writeChange(const std::function<void(nlohmann::json&)>& change) {
    std::lock_guard writing(m_writeMutex);
    nlohmann::json next;
    {
        std::lock_guard lock(m_mutex);
        loadLocked();
        next = m_document;
    }
    change(next);
    m_writer(m_path, next.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    std::lock_guard lock(m_mutex);
    m_document = std::move(next);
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
    writeChange([key = std::string(key), &newValue](nlohmann::json& document) {
        document[key] = std::move(newValue);
    });
}

void DefaultsStore::remove(std::string_view key) {
    writeChange([key = std::string(key)](nlohmann::json& document) { document.erase(key); });
}

void DefaultsStore::reload() {
    std::lock_guard writing(m_writeMutex);
    std::lock_guard lock(m_mutex);
    m_loaded = false;
    loadLocked();
}

}  // namespace diskcore
