// SPDX-License-Identifier: MIT
#include "diskcore/duplicates/DuplicateFinder.h"

#include <array>
#include <string>

#include "diskcore/cleanup/ProtectedPlaces.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/SensitivePaths.h"
#include "support/PathText.h"

namespace diskcore {
namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

bool isSensitiveLastComponent(std::string_view name) {
    for (std::string_view prefix : {".env", "credential.", "secret.", "id_rsa", "id_ed25519"}) {
        if (startsWith(name, prefix)) {
            return true;
        }
    }
    for (std::string_view exact : {".npmrc", ".pypirc", "credentials", "secrets"}) {
        if (name == exact) {
            return true;
        }
    }
    return endsWith(name, ".pem") || endsWith(name, ".key");
}

}  // namespace

bool DuplicateFinder::isSensitive(std::string_view path) {
    const protectedplaces::ProtectionSnapshot snapshot;
    return isSensitive(path, snapshot);
}

bool DuplicateFinder::isSensitive(std::string_view path, const protectedplaces::ProtectionSnapshot& snapshot) {
    std::string standard;
    if (isSensitiveByName(path, snapshot, standard)) {
        return true;
    }
    // The same places reached another way (a link, a bind mount) are the
    // same places: compared by device and inode.
    return !standard.empty() && standard.front() == '/' &&
           snapshot.protectionOnDisk(standard) != protectedplaces::Protection::none;
}

bool DuplicateFinder::isProtectedOnDisk(const std::string& standard,
                                        const protectedplaces::ProtectionSnapshot& snapshot,
                                        const struct stat& status) {
    return !standard.empty() && standard.front() == '/' &&
           snapshot.protectionOnDisk(standard, status) != protectedplaces::Protection::none;
}

bool DuplicateFinder::isSensitiveByName(std::string_view path, const protectedplaces::ProtectionSnapshot& snapshot,
                                        std::string& standard) {
    standard = paths::standardized(path);
    const protectedplaces::Owner& owner = snapshot.owner();
    if (standard == "/" || standard == snapshot.standardHome() || standard == owner.home) {
        return true;
    }
    const std::string lower = sensitive::lowercasedName(standard);
    for (std::string_view prefix :
         {"/system/", "/library/", "/private/etc/", "/private/var/db/", "/var/db/"}) {
        if (startsWith(lower, prefix)) {
            return true;
        }
    }
    if (protectedplaces::isLinuxSystemPath(standard, owner)) {
        return true;
    }
    const std::vector<std::string> components = protectedplaces::lowerComponents(standard);
    static constexpr std::array<std::string_view, 9> kNames{
        ".ssh",   ".gnupg",    ".aws",       ".kube",           ".docker",
        ".netrc", "keychains", "containers", "group containers"};
    for (const std::string& component : components) {
        for (std::string_view name : kNames) {
            if (component == name) {
                return true;
            }
        }
    }
    if (protectedplaces::hasCredentialStore(components)) {
        return true;
    }
    return !components.empty() && isSensitiveLastComponent(components.back());
}

}  // namespace diskcore
