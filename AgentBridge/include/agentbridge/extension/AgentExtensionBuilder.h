// SPDX-License-Identifier: MIT
// Packs the agent helper into a desktop extension ("Zizarer.mcpb").
#pragma once

#include <string>

#include "agentbridge/json/AgentJSON.h"

namespace agentbridge::AgentExtensionBuilder {

// The manifest: nine members, "version" as given, platforms ["linux"].
AgentJSON manifest(const std::string& version);

// Builds `directory`/Zizarer.mcpb from the helper executable at `helper`
// and returns its path. In `directory` (prepared as a private folder; its
// error passes on): payload/server/zizarer-mcp, a copy of the helper that
// never replaces an existing file, 0755; payload/manifest.json, 0644; and
// the ZIP archive whose root holds manifest.json and server/zizarer-mcp
// with those modes. Nothing is removed afterwards, on success or failure.
// Failures: "The bundled MCP helper is unavailable. Install a complete
// Zizarer build first." (helper missing, a link, not a regular file, empty,
// over 64 MiB, not executable); POSIX errors of the folder, copy and
// manifest steps; "Could not package the Claude Desktop extension." when
// the archive cannot be written. Blocking; any thread; two builds must not
// share a directory.
std::string build(const std::string& helper, const std::string& directory,
                  const std::string& version);

}  // namespace agentbridge::AgentExtensionBuilder
