// SPDX-License-Identifier: MIT
#include "diskcore/foundation/DefaultsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <utility>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/io/FileLayer.h"

namespace diskcore {
namespace {

constexpr size_t kMaximumDocumentBytes = 16 * 1024 * 1024;
constexpr int kReadAttempts = 3;
constexpr size_t kKeptNotices = 8;
constexpr size_t kNamedKeys = 10;
// Links followed from the settings path before the chain counts as a loop
// (the kernel's own limit).
constexpr int kMaximumLinks = 40;

// The nesting of `value` (0 for a scalar), walked without recursion: the
// caller may have built it as deep as it liked.
size_t depthOf(const nlohmann::json& value) {
    size_t deepest = 0;
    std::vector<std::pair<const nlohmann::json*, size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        if (!node->is_structured()) {
            continue;
        }
        deepest = std::max(deepest, depth + 1);
        for (const auto& child : *node) {
            pending.emplace_back(&child, depth + 1);
        }
    }
    return deepest;
}

bool isSettingName(std::string_view name) {
    if (name.empty() || name.size() > 64 || !std::isalpha(static_cast<unsigned char>(name[0]))) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '-';
    });
}

// Where the document at `path` is: `path` itself, or the file the owner's
// links there lead to.
struct DocumentPlace {
    std::string file;                    // the file read, and replaced by a change
    bool throughLink = false;            // `file` was reached through links at `path`
    bool unusableLink = false;           // the owner's link leads to no usable file
    std::optional<std::string> refusal;  // another account's link or file
};

std::string refusalEnd() {
    return ", so every setting reads as its default and no change is saved until the link is "
           "replaced or removed.";
}

// Follows the links at `path`, each of which must be this user's, to what
// they lead to, which must be this user's too when it is there. A chain
// that cannot be followed (a loop, a folder on the way that cannot be
// entered, something that is no regular file at its end) is the owner's
// link to nothing usable.
DocumentPlace placeOfDocument(const std::string& path) {
    DocumentPlace place;
    place.file = path;
    const uid_t user = ::geteuid();
    for (int hop = 0;; ++hop) {
        struct stat status {};
        if (::lstat(place.file.c_str(), &status) != 0) {
            const int error = errno;
            // Nothing there: at the settings path, no document yet; at the
            // end of the owner's links, a file still to be written there.
            place.unusableLink = place.throughLink && error != ENOENT;
            return place;
        }
        if (!S_ISLNK(status.st_mode)) {
            if (place.throughLink) {
                // Named as the owner would find it: the folders on the way
                // resolved (a relative link reads "Zizarer/../dotfiles").
                place.file = paths::appending(paths::resolvingSymlinks(paths::parent(place.file)),
                                              paths::lastComponent(place.file));
            }
            if (place.throughLink && status.st_uid != user) {
                place.refusal = "Zizarer's settings in " + path + " lead to " + place.file +
                                ", a file that another account owns" + refusalEnd();
            } else if (place.throughLink && !S_ISREG(status.st_mode)) {
                place.unusableLink = true;
            }
            return place;
        }
        if (status.st_uid != user) {
            place.refusal = "Zizarer's settings in " + path +
                            (hop == 0 ? std::string(" are a link")
                                      : " are reached through " + place.file + ", a link") +
                            " that another account owns" + refusalEnd();
            return place;
        }
        if (hop >= kMaximumLinks) {
            place.unusableLink = true;
            return place;
        }
        std::string target(static_cast<size_t>(status.st_size > 0 ? status.st_size : 255) + 1,
                           '\0');
        const ssize_t length = ::readlink(place.file.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<size_t>(length) >= target.size()) {
            // Changed or gone while it was read: the chain is followed again.
            place = DocumentPlace{};
            place.file = path;
            continue;
        }
        target.resize(static_cast<size_t>(length));
        const std::string_view folder = paths::parent(place.file);
        place.file =
            target.front() == '/' || folder.empty() ? target : paths::appending(folder, target);
        place.throughLink = true;
    }
}

}  // namespace

std::vector<std::string> DefaultsStore::recognisableKeys(std::string_view text) {
    std::vector<std::string> keys;
    size_t depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            // Only the document's own keys count: it is an object.
            if (depth == 0 && c == '[') {
                return keys;
            }
            ++depth;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        } else if (c == '"') {
            const size_t start = i + 1;
            size_t end = start;
            while (end < text.size() && text[end] != '"') {
                end += text[end] == '\\' ? 2 : 1;
            }
            if (end >= text.size()) {
                return keys;
            }
            i = end;
            size_t next = end + 1;
            while (next < text.size() && std::isspace(static_cast<unsigned char>(text[next]))) {
                ++next;
            }
            const std::string_view name = text.substr(start, end - start);
            if (depth == 1 && next < text.size() && text[next] == ':' && isSettingName(name) &&
                std::find(keys.begin(), keys.end(), name) == keys.end()) {
                keys.emplace_back(name);
            }
        }
    }
    return keys;
}

std::string DefaultsStore::damagedSettingsNotice(const std::vector<std::string>& keys,
                                                 const std::string& keptAs) {
    std::string sentence = "Zizarer's settings could not be read, so ";
    if (keys.empty()) {
        sentence += "every setting went back to its default.";
    } else {
        sentence += "these went back to their defaults: ";
        for (size_t i = 0; i < keys.size() && i < kNamedKeys; ++i) {
            sentence += (i == 0 ? "" : ", ") + keys[i];
        }
        if (keys.size() > kNamedKeys) {
            sentence += " and " + std::to_string(keys.size() - kNamedKeys) + " more";
        }
        sentence += ".";
    }
    return sentence + " The damaged file was kept as " + keptAs + ".";
}

DefaultsStore::DefaultsStore(std::string path, DocumentWriter writer)
    : m_path(std::move(path)), m_writer(std::move(writer)) {
    if (!m_writer) {
        m_writer = [](const std::string& file, const std::string& text) {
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
    m_document = nlohmann::json::object();
    m_documentPath = m_path;
    DocumentPlace place;
    files::StoredFile file;
    // A writer that changes the file in place (an editor) may be caught
    // mid-write; an atomic replacement never is. A link changed meanwhile
    // is followed again.
    for (int attempt = 0; attempt < kReadAttempts; ++attempt) {
        place = placeOfDocument(m_path);
        if (place.refusal || place.unusableLink) {
            break;
        }
        file =
            files::readStoredFile(FileLayer::system(), AT_FDCWD, place.file, kMaximumDocumentBytes);
        if (place.throughLink && file.fault == files::StoredFileFault::cannotOpen &&
            file.error == ELOOP) {
            file.fault = files::StoredFileFault::changed;
            file.error = EAGAIN;
        }
        if (file.fault != files::StoredFileFault::changed) {
            break;
        }
    }
    if (place.refusal) {
        // Another account's link or file: nothing of it is read, written
        // over or moved.
        m_loaded = true;
        m_writeRefusal = *place.refusal;
        notify(*m_writeRefusal);
        return;
    }
    m_loaded = true;
    m_writeRefusal.reset();
    if (place.unusableLink) {
        // The owner's own link to nothing usable: the link goes aside, what
        // it names stays.
        setAsideLocked(m_path, std::nullopt);
        return;
    }
    m_documentPath = place.file;
    if (file.missing()) {
        return;
    }
    if (file.isTransient()) {
        // Nothing is known of the document: read as empty this time, and
        // write nothing over it.
        m_loaded = false;
        m_writeRefusal = "Zizarer's settings in " + m_path + " can't be read just now (" +
                         errnoDescription(files::faultErrno(file)) +
                         "), so the change was not saved.";
        return;
    }
    if (place.throughLink && file.ok() && file.status.st_uid != ::geteuid()) {
        // Given to another account since its owner was looked at.
        m_documentPath = m_path;
        m_writeRefusal = "Zizarer's settings in " + m_path + " lead to " + place.file +
                         ", a file that another account owns" + refusalEnd();
        notify(*m_writeRefusal);
        return;
    }
    if (file.ok()) {
        if (json::nestsWithin(file.bytes, kMaximumDepth)) {
            auto parsed = nlohmann::json::parse(file.bytes, nullptr, false);
            if (parsed.is_object()) {
                m_document = std::move(parsed);
                return;
            }
        }
        setAsideLocked(m_documentPath, file.bytes);
        return;
    }
    // Damage behind the owner's link is kept beside it, in its own folder;
    // anything but a regular file there is the link's fault.
    const bool linksToNoFile =
        place.throughLink && file.fault == files::StoredFileFault::notRegularFile;
    setAsideLocked(linksToNoFile ? m_path : m_documentPath, std::nullopt);
}

void DefaultsStore::setAsideLocked(const std::string& path,
                                   const std::optional<std::string>& text) const {
    const std::string folder(paths::parent(path));
    if (path == m_path) {
        m_documentPath = m_path;  // a change writes a new document there
    }
    if (auto aside = files::setAsideUnreadable(FileLayer::system(), AT_FDCWD, path)) {
        const std::string kept = std::string(paths::lastComponent(*aside));
        notify(damagedSettingsNotice(text ? recognisableKeys(*text) : std::vector<std::string>(),
                                     paths::appending(folder, kept)));
        return;
    }
    const int moveError = errno;
    m_writeRefusal =
        "Zizarer's settings in " + path + " can't be read or moved aside (" +
        errnoDescription(moveError) +
        "), so every setting reads as its default and no change is saved until the file is "
        "moved or fixed.";
    notify(*m_writeRefusal);
}

void DefaultsStore::notify(std::string sentence) const {
    std::lock_guard lock(m_noticeMutex);
    if (m_noticeHandler) {
        m_noticeHandler(sentence);
    } else if (m_keptNotices.size() < kKeptNotices) {
        m_keptNotices.push_back(std::move(sentence));
    }
}

void DefaultsStore::setNoticeHandler(NoticeHandler handler) {
    std::lock_guard lock(m_noticeMutex);
    m_noticeHandler = std::move(handler);
    if (!m_noticeHandler) {
        return;
    }
    for (const auto& sentence : std::exchange(m_keptNotices, {})) {
        m_noticeHandler(sentence);
    }
}

void DefaultsStore::writeChange(const std::function<void(nlohmann::json&)>& change) {
    std::lock_guard writing(m_writeMutex);
    nlohmann::json next;
    std::string file;
    {
        std::lock_guard lock(m_mutex);
        loadLocked();
        if (m_writeRefusal) {
            throw EngineError("DefaultsStore", 1, *m_writeRefusal);
        }
        next = m_document;
        file = m_documentPath;
    }
    change(next);
    try {
        // The settings folder is made when missing; a folder the owner's
        // link leads into is theirs to make.
        if (file == m_path) {
            files::createDirectories(std::string(paths::parent(m_path)), 0700);
        }
        m_writer(file, next.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (const EngineError& error) {
        if (!std::exchange(m_writeFailureTold, true)) {
            notify("Zizarer could not save its settings (" + error.message() +
                   "). Changes made since may be lost when Zizarer quits.");
        }
        throw;
    }
    m_writeFailureTold = false;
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
    if (depthOf(newValue) >= kMaximumDepth) {
        throw EngineError("DefaultsStore", 1,
                          "The setting " + std::string(key) + " is nested too deeply to be saved.");
    }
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
    m_writeRefusal.reset();
    loadLocked();
}

}  // namespace diskcore
