// SPDX-License-Identifier: MIT
// Linux places that cleanup never removes and the duplicate search never reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace diskcore::protectedplaces {

// True when the standardised absolute `path` is one of the Linux system
// roots or lies below one: /bin, /boot, /dev, /etc, /lib and every top-level
// "lib…" folder, /opt, /proc, /root, /run, /sbin, /snap, /srv, /sys, /usr and
// /var. The one exception is the content of /var/tmp (the folder itself stays
// protected). Compared case-sensitively, as Linux names are. Pure; any thread.
bool isLinuxSystemPath(std::string_view path);

// True when the lower-cased components `components` hold a credential store
// as a run anywhere in the path: ".local/share/keyrings", ".password-store",
// ".git-credentials" or ".config/gh" (so another user's store, seen in a scan
// of "/", counts too). Pure; any thread.
bool hasCredentialStore(const std::vector<std::string>& components);

// The components of `path` split at "/", empty pieces dropped, lower-cased
// (ASCII letters only, which covers every name the rules compare).
std::vector<std::string> lowerComponents(std::string_view path);

}  // namespace diskcore::protectedplaces
