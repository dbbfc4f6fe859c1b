// SPDX-License-Identifier: MIT
// Session roles and the five permission texts.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace agentbridge {

// A set of permission texts ("read", "scan", "navigate", "request_trash",
// "request_permanent"). Rights are always tested as membership of a tool's
// permission in such a set, never by comparing roles.
using PermissionSet = std::set<std::string, std::less<>>;

namespace permission {
inline constexpr std::string_view kRead = "read";
inline constexpr std::string_view kScan = "scan";
inline constexpr std::string_view kNavigate = "navigate";
inline constexpr std::string_view kRequestTrash = "request_trash";
inline constexpr std::string_view kRequestPermanent = "request_permanent";
}  // namespace permission

// The four roles, in listing order; each holds every permission of the one
// before it.
enum class AgentRole { Explorer, Guide, Operator, Admin };

inline constexpr std::array<AgentRole, 4> kAllAgentRoles = {AgentRole::Explorer, AgentRole::Guide,
                                                            AgentRole::Operator, AgentRole::Admin};

// "explorer", "guide", "operator", "admin" (also the role's id).
std::string_view rawValue(AgentRole role) noexcept;
// "Disk Explorer", "Cleanup Guide", "Cleanup Operator", "Cleanup Admin".
std::string_view title(AgentRole role) noexcept;
// The role's permission texts.
PermissionSet permissions(AgentRole role);
// The role of one of the four raw texts (exact, case-sensitive); nothing
// for any other text.
std::optional<AgentRole> agentRole(std::string_view rawValue) noexcept;

}  // namespace agentbridge
