// SPDX-License-Identifier: MIT
// The dpkg owners of a set of paths, read from dpkg's own file lists.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "diskcore/apps/ApplicationDiscovery.h"
#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "support/FolderListing.h"

namespace diskcore::ApplicationDiscovery {

namespace {

constexpr size_t kMaximumListBytes = 256u * 1024 * 1024;

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

std::vector<std::pair<std::string, DpkgOwner>> dpkgOwners(const std::string& infoDir,
                                                          const std::vector<std::string>& paths,
                                                          const CancellationToken& cancel) {
    std::vector<std::pair<std::string, DpkgOwner>> out;
    if (paths.empty()) {
        return out;
    }
    std::unordered_map<std::string, bool, TextHash, std::equal_to<>> wanted;
    for (const auto& path : paths) {
        wanted.emplace(path, false);
    }
    std::vector<std::string> names;
    try {
        names = listFolderNames(infoDir);
    } catch (const EngineError&) {
        return out;  // no dpkg here
    }
    std::sort(names.begin(), names.end());
    size_t remaining = wanted.size();
    for (const auto& name : names) {
        if (remaining == 0) {
            break;
        }
        if (!name.ends_with(".list")) {
            continue;
        }
        cancel.throwIfCancelled();
        const std::string listPath = infoDir + "/" + name;
        std::string text;
        try {
            text = files::readRegularFile(listPath, kMaximumListBytes);
        } catch (const EngineError&) {
            continue;
        }
        std::string package = name.substr(0, name.size() - 5);
        if (auto colon = package.find(':'); colon != std::string::npos) {
            package.resize(colon);
        }
        const char* cursor = text.data();
        const char* end = text.data() + text.size();
        while (cursor < end) {
            const char* newline = static_cast<const char*>(std::memchr(cursor, '\n', static_cast<size_t>(end - cursor)));
            const char* lineEnd = newline ? newline : end;
            std::string_view line(cursor, static_cast<size_t>(lineEnd - cursor));
            cursor = lineEnd + 1;
            auto found = wanted.find(line);
            if (found != wanted.end() && !found->second) {
                found->second = true;
                --remaining;
                out.push_back({found->first, {package, listPath}});
            }
        }
    }
    return out;
}

}  // namespace diskcore::ApplicationDiscovery
