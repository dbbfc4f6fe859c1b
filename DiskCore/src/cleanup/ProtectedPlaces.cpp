// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/ProtectedPlaces.h"

#include <algorithm>
#include <array>

#include "support/PathText.h"

namespace diskcore::protectedplaces {
namespace {

constexpr std::array<std::string_view, 14> kSystemRoots{"bin",  "boot", "dev", "etc",  "opt",
                                                        "proc", "root", "run", "sbin", "snap",
                                                        "srv",  "sys",  "usr", "var"};

using Run = std::vector<std::string_view>;

const std::array<Run, 4>& credentialRuns() {
    static const std::array<Run, 4> runs{
        Run{".local", "share", "keyrings"},
        Run{".password-store"},
        Run{".git-credentials"},
        Run{".config", "gh"},
    };
    return runs;
}

}  // namespace

bool isLinuxSystemPath(std::string_view path) {
    if (path.size() < 2 || path[0] != '/') {
        return false;
    }
    std::string_view rest = path.substr(1);
    size_t slash = rest.find('/');
    std::string_view top = rest.substr(0, slash);
    bool isRoot = top.substr(0, 3) == "lib" ||
                  std::find(kSystemRoots.begin(), kSystemRoots.end(), top) != kSystemRoots.end();
    if (!isRoot) {
        return false;
    }
    if (top == "var" && slash != std::string_view::npos) {
        std::string_view below = rest.substr(slash + 1);
        // Only what lies inside /var/tmp may go; /var/tmp itself stays.
        if (below.substr(0, 4) == "tmp/" && below.size() > 4) {
            return false;
        }
    }
    return true;
}

bool hasCredentialStore(const std::vector<std::string>& components) {
    for (const Run& run : credentialRuns()) {
        if (run.size() > components.size()) {
            continue;
        }
        for (size_t i = 0; i + run.size() <= components.size(); ++i) {
            if (std::equal(run.begin(), run.end(),
                           components.begin() + static_cast<std::ptrdiff_t>(i))) {
                return true;
            }
        }
    }
    return false;
}

std::vector<std::string> lowerComponents(std::string_view path) {
    return splitComponents(asciiLowercased(path));
}

}  // namespace diskcore::protectedplaces
