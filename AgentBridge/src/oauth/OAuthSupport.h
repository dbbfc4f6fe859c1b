// SPDX-License-Identifier: MIT
// Small helpers shared by the two halves of AgentOAuth.
#pragma once

#include <string>
#include <string_view>

#include "agentbridge/catalog/AgentRole.h"
#include "agentbridge/json/AgentJSON.h"

namespace agentbridge::oauth {

// True when header value `value`, lower-cased and split at ";" with empty
// pieces dropped, starts with the piece `type` (nothing is trimmed).
bool hasContentType(const std::string* value, std::string_view type);

// The five permission names in ascending order, as a JSON array.
AgentJSON sortedPermissionNames();

// True for a permission name of the catalogue.
bool isPermissionName(std::string_view name);

// Every character an ASCII letter, digit, "-", ".", "_" or "~".
bool isUnreservedText(std::string_view text);

}  // namespace agentbridge::oauth
