// SPDX-License-Identifier: MIT
#include "mactools/Models.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <mutex>

#include "diskcore/foundation/Saturating.h"
#include "mactools/Catalog.h"
#include "mactools/Shell.h"

namespace mactools {

namespace {

// One inventory answer and the time it was asked for. An empty `inventory` is a remembered
// failure, which is not the same as a map with no entries.
struct Cached {
    std::chrono::steady_clock::time_point at;
    std::optional<std::map<std::string, int64_t>> inventory;
};

std::mutex& cacheLock() {
    static std::mutex lock;
    return lock;
}

// Keyed by platform.instance(), so one platform never reads another's answer. Every use holds
// cacheLock(), because the map has no locking of its own.
std::map<uint64_t, Cached>& cache() {
    static std::map<uint64_t, Cached> entries;
    return entries;
}

// Accepts an optional sign followed by digits and nothing else; empty text, a lone sign or a
// trailing space gives nullopt. Digits of a negative number are subtracted as they come, so "-12"
// runs 0, -1, -12 and the smallest int64_t still parses, although its positive counterpart would
// overflow.
std::optional<int64_t> parseDecimal(const std::string& text) {
    if (text.empty()) return std::nullopt;
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    if (i == text.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, negative ? -(text[i] - '0') : (text[i] - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// Sizes may be stored as text or as numbers, so both become text for parseDecimal. Other types
// give an empty string, which parseDecimal rejects.
std::string textOf(const PlistObject& value) {
    if (auto* s = value.string()) return *s;
    if (auto i = value.integer()) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&value.storage())) return std::to_string(*d);
    return {};
}

std::string assetFolderName(std::string type) {
    for (auto& c : type) {
        if (c == '.') c = '_';
    }
    return type;
}

}  // namespace

// The lock is held while the platform is asked, so callers that arrive together wait and then
// share one answer. A failure is cached like a success and is not retried within the second. The
// age counts from before the request, so an answer that took longer than a second to arrive is
// already too old for the next caller.
std::optional<std::map<std::string, int64_t>> Models::inventory(MacPlatform& platform) {
    std::lock_guard guard(cacheLock());
    auto now = std::chrono::steady_clock::now();
    auto found = cache().find(platform.instance());
    if (found != cache().end() && now - found->second.at < std::chrono::seconds(1)) {
        return found->second.inventory;
    }
    auto inventory = platform.assetInventory();
    cache()[platform.instance()] = Cached{now, inventory};
    return inventory;
}

void Models::forgetInventory() {
    std::lock_guard guard(cacheLock());
    cache().clear();
}

namespace {

// A reset changes what the service holds: the next question asks it again
// instead of reading an answer from before the reset.
void forgetInventoryOf(MacPlatform& platform) {
    // The mutex is not recursive: this must run after inventory() has returned, never from inside
    // it.
    std::lock_guard guard(cacheLock());
    cache().erase(platform.instance());
}

}  // namespace

// Adds up the sizes of assets present on the device, by asset type. Entries of an unexpected shape
// are skipped. An asset whose size is missing or unreadable adds 0 but still creates its type's
// entry, so a type can be listed with a total of 0.
std::map<std::string, int64_t> Models::parseInventory(const PlistObject& information) {
    std::map<std::string, int64_t> totals;
    const PlistObject* assets = information.find("SystemAssets");
    if (!assets || !assets->array()) return totals;
    for (const auto& entry : *assets->array()) {
        const PlistObject* present = entry.find("isPresentOnDevice");
        const bool* flag = present ? std::get_if<bool>(&present->storage()) : nullptr;
        const PlistObject* metadata = entry.find("metadata");
        if (!flag || !*flag || !metadata || !metadata->dictionary()) continue;
        const PlistObject* type = metadata->find("AssetType");
        if (!type || !type->string()) continue;
        const PlistObject* size = metadata->find("com.apple.UnifiedAssetFramework.UnarchivedSize");
        // The second key is tried only when the first is absent, not when its value fails to
        // parse.
        if (!size) size = metadata->find("_UnarchivedSize");
        int64_t bytes = size ? parseDecimal(textOf(*size)).value_or(0) : 0;
        auto& total = totals[*type->string()];
        total = diskcore::saturatingAdd(total, bytes);
    }
    return totals;
}

// nullopt means the folder could not be opened; 0 means it was opened and is empty. Callers rely
// on the difference.
std::optional<int64_t> Models::entryCount(const std::string& path) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return std::nullopt;
    int64_t count = 0;
    while (auto* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name != "." && name != "..") ++count;
    }
    ::closedir(dir);
    return count;
}

// Looks on disk for content the inventory may not report. Only a folder that is missing or shown
// to be empty of assets gives false; each failed or uncertain look gives true, so doubt counts as
// files being there.
bool Models::folderHoldsFiles(const std::string& assetType, const std::string& root) {
    std::string name = assetFolderName(assetType);
    std::string folder = root + "/" + name;
    struct stat status{};
    if (::lstat(folder.c_str(), &status) != 0) return errno != ENOENT;
    auto count = entryCount(folder);
    if (!count) return true;
    std::string purpose = folder + "/purpose_auto";
    struct stat before{};
    if (::lstat(purpose.c_str(), &before) != 0) {
        if (errno == ENOENT) return *count >= 1;
        return true;
    }
    auto inner = entryCount(purpose);
    if (!inner) return true;
    // Descriptor files alone don't count as content. With only "name.xml" in purpose_auto, inner
    // and descriptors are both 1 and the answer is false; one more entry makes it 2 > 1 and true.
    int64_t descriptors = 0;
    for (const char* suffix : {".xml", ".xml.purged"}) {
        struct stat d{};
        if (::lstat((purpose + "/" + name + suffix).c_str(), &d) == 0) ++descriptors;
    }
    struct stat after{};
    if (::lstat(purpose.c_str(), &after) != 0) return true;
    // A changed modification time means entries came or went between the two counts, so they can't
    // be compared.
    if (after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
        return true;
    }
    // One entry is purpose_auto itself, so a second one is content beside it.
    if (*count >= 2) return true;
    return *inner > descriptors;
}

// A type missing from a successful inventory counts as 0 bytes. Only without an inventory, or for
// a set the catalog doesn't know, is the platform's own figure used, where a negative number means
// unknown and becomes nullopt.
std::optional<int64_t> Models::size(MacPlatform& platform, const std::string& setName) {
    const ModelSet* set = Catalog::modelSet(setName);
    if (set) {
        if (auto inv = inventory(platform)) {
            auto found = inv->find(set->assetType);
            return found == inv->end() ? 0 : found->second;
        }
    }
    int64_t bytes = platform.downloadedBytes(setName);
    if (bytes < 0) return std::nullopt;
    return bytes;
}

bool Models::isPresent(MacPlatform& platform, const std::string& setName) {
    const ModelSet* set = Catalog::modelSet(setName);
    // inv can hold a value only when set was found, which is why set is used below without another
    // check.
    auto inv = set ? inventory(platform) : std::nullopt;
    if (inv) {
        auto found = inv->find(set->assetType);
        if (found != inv->end() && found->second > 0) return true;
    } else if (platform.downloadedBytes(setName) > 0) {
        return true;
    }
    // A size of zero is not taken as proof of absence: the folder on disk has the last word.
    return set && folderHoldsFiles(set->assetType, platform.resolve(kAssetsRoot));
}

std::pair<std::vector<std::string>, SetProblems> Models::matching(
    const std::vector<std::string>& sets,
    const std::function<std::optional<std::string>(const std::string&)>& assetType) {
    std::vector<std::string> matched;
    SetProblems skipped;
    for (const auto& name : sets) {
        const ModelSet* set = Catalog::modelSet(name);
        // A name outside the catalog ends the whole call, while a set that differs on this system
        // is only skipped and reported.
        if (!set) throw Failure("unknown model set " + name);
        auto type = assetType(name);
        if (!type) {
            skipped.emplace_back(name, "not found on this version of macOS, so it was left alone");
        } else if (*type == set->assetType) {
            matched.push_back(name);
        } else {
            skipped.emplace_back(name, "its asset type is " + *type +
                                           " on this version of macOS, so it was left alone");
        }
    }
    return {matched, skipped};
}

// Approval is asked once before anything starts and again right before each reset, since earlier
// resets can take long enough for it to be withdrawn. Problems with single sets are collected and
// the loop goes on; only an empty selection, a refused first approval or an unknown name throws.
SetProblems Models::remove(MacPlatform& platform, const std::vector<std::string>& sets, double timeout,
                           const std::function<bool()>& approval) {
    if (sets.empty()) throw Failure("no model sets selected");
    if (!approval()) throw Failure("the approved profile changed; no removal was requested");
    auto [matched, problems] =
        matching(sets, [&](const std::string& name) { return platform.assetType(name); });
    for (const auto& name : matched) {
        const ModelSet* set = Catalog::modelSet(name);
        std::optional<int64_t> measure;
        if (auto inv = inventory(platform)) {
            if (auto found = inv->find(set->assetType); found != inv->end()) measure = found->second;
        } else {
            // An unknown (negative) figure becomes 0 here, which leaves the decision to the folder
            // check below.
            measure = std::max<int64_t>(platform.downloadedBytes(name), 0);
        }
        if ((!measure || *measure < 1) &&
            !folderHoldsFiles(set->assetType, platform.resolve(kAssetsRoot))) {
            continue;
        }
        if (!approval()) {
            problems.emplace_back(name, "the approved profile changed; this set was left alone");
            continue;
        }
        auto error = platform.resetAssetSet(name, timeout);
        // Done before the error is looked at, because a reset that reports failure may still have
        // removed something.
        forgetInventoryOf(platform);
        if (error) problems.emplace_back(name, *error);
    }
    return problems;
}

}  // namespace mactools
