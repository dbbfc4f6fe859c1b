// SPDX-License-Identifier: MIT
// Names that look like credential or key stores: the scanner never reads them.
#pragma once

#include <string>
#include <string_view>

namespace diskcore::sensitive {

// `name` lower-cased the one way every name rule compares names: valid UTF-8
// by the full Unicode lower-case mapping (root locale, so the Kelvin sign
// becomes "k" and no Turkish dotless-i rule applies); a name that is not
// valid UTF-8 keeps its bytes and only its ASCII letters are lowered. Works
// on whole paths too ("/" stays "/"). Pure; any thread.
std::string lowercasedName(std::string_view name);

// True for a name that (lower-cased) begins with ".env"; is ".ssh", ".aws",
// ".kube" or ".gnupg"; or is "credential", "credentials", "secret" or
// "secrets", alone or followed by "." and anything. Refuses most names on
// their first byte.
bool isSensitiveComponent(std::string_view name);

// True when any component of the standardised path, or of its
// symlink-resolved form, is sensitive.
bool isSensitivePath(std::string_view path);

}  // namespace diskcore::sensitive
