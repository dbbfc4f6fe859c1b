// SPDX-License-Identifier: MIT
#include "agentbridge/catalog/AgentRole.h"

namespace agentbridge {

// Gives each agent role its raw name, its display title and its permissions. The raw name works
// both ways: agentRole compares the text with rawValue for one role after another, so the spelling
// is kept in one place.
std::string_view rawValue(AgentRole role) noexcept {
    switch (role) {
        case AgentRole::Explorer:
            return "explorer";
        case AgentRole::Guide:
            return "guide";
        case AgentRole::Operator:
            return "operator";
        case AgentRole::Admin:
            return "admin";
    }
    return "explorer";
}

std::string_view title(AgentRole role) noexcept {
    switch (role) {
        case AgentRole::Explorer:
            return "Disk Explorer";
        case AgentRole::Guide:
            return "Cleanup Guide";
        case AgentRole::Operator:
            return "Cleanup Operator";
        case AgentRole::Admin:
            return "Cleanup Admin";
    }
    return "Disk Explorer";
}

// Grants add up, and each early return marks where a role stops: Guide ends with read, scan and
// navigate, and Operator adds trash requests to those.
PermissionSet permissions(AgentRole role) {
    PermissionSet set{std::string(permission::kRead)};
    if (role == AgentRole::Explorer) {
        return set;
    }
    set.emplace(permission::kScan);
    set.emplace(permission::kNavigate);
    if (role == AgentRole::Guide) {
        return set;
    }
    set.emplace(permission::kRequestTrash);
    if (role == AgentRole::Operator) {
        return set;
    }
    set.emplace(permission::kRequestPermanent);
    return set;
}

// The match is exact: "admin" is found, "Admin" gives nullopt.
std::optional<AgentRole> agentRole(std::string_view text) noexcept {
    for (AgentRole role : kAllAgentRoles) {
        if (rawValue(role) == text) {
            return role;
        }
    }
    return std::nullopt;
}

}  // namespace agentbridge
