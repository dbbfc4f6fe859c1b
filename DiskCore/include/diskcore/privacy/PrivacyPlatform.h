// SPDX-License-Identifier: MIT
// The system's privacy consent, as far as reading protected places goes.
#pragma once

#include <string>

namespace diskcore {

class PrivacyPlatform {
public:
    virtual ~PrivacyPlatform() = default;

    // True when the system guards places in the home folder behind privacy
    // consent (Full Disk Access on macOS). Linux has no such consent.
    virtual bool hasPrivacyConsent() const = 0;

    // Opens `path` read-only with O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC and
    // closes it at once: 0 when it opened, else the errno. Never throws.
    virtual int probeDirectory(const std::string& path) const = 0;

    // The platform of this build. Stateless; any thread.
    static const PrivacyPlatform& current();

    // The real open-and-close, for platforms and tests that need it.
    static int openAndClose(const std::string& path) noexcept;
};

// Linux: no privacy consent, so nothing is ever refused for privacy.
class LinuxPrivacyPlatform final : public PrivacyPlatform {
public:
    bool hasPrivacyConsent() const override { return false; }
    int probeDirectory(const std::string& path) const override { return openAndClose(path); }
};

}  // namespace diskcore
