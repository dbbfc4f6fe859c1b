// SPDX-License-Identifier: MIT
#include "diskcore/scan/SensitivePaths.h"

#include <string>

#include "diskcore/foundation/Paths.h"

namespace diskcore::sensitive {
namespace {

bool anyComponentSensitive(std::string_view path) {
    size_t i = 0;
    while (i < path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string_view::npos) {
            j = path.size();
        }
        if (j > i && isSensitiveComponent(path.substr(i, j - i))) {
            return true;
        }
        i = j + 1;
    }
    return false;
}

}  // namespace

bool isSensitiveComponent(std::string_view name) {
    if (name.empty()) {
        return false;
    }
    auto first = static_cast<unsigned char>(name.front());
    if (first < 0x80 && first != 'C' && first != 'S' && first != 'c' && first != 's' && first != '.') {
        return false;
    }
    std::string lower(name);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    std::string_view n(lower);
    if (n.substr(0, 4) == ".env") {
        return true;
    }
    if (n == ".ssh" || n == ".aws" || n == ".kube" || n == ".gnupg") {
        return true;
    }
    for (std::string_view w : {"credential", "credentials", "secret", "secrets"}) {
        if (n == w || (n.size() > w.size() && n.substr(0, w.size()) == w && n[w.size()] == '.')) {
            return true;
        }
    }
    return false;
}

bool isSensitivePath(std::string_view path) {
    return anyComponentSensitive(paths::standardized(path)) || anyComponentSensitive(paths::resolvingSymlinks(path));
}

}  // namespace diskcore::sensitive
