// SPDX-License-Identifier: MIT
// Names that look like credential or key stores: the scanner never reads them.
#pragma once

#include <string_view>

namespace diskcore::sensitive {

// True for a name that (lower-cased) begins with ".env"; is ".ssh", ".aws",
// ".kube" or ".gnupg"; or is "credential", "credentials", "secret" or
// "secrets", alone or followed by "." and anything. Refuses most names on
// their first byte.
bool isSensitiveComponent(std::string_view name);

// True when any component of the standardised path, or of its
// symlink-resolved form, is sensitive.
bool isSensitivePath(std::string_view path);

}  // namespace diskcore::sensitive
