// SPDX-License-Identifier: MIT
// The saved credential in the desktop keyring (Secret Service, libsecret).
#pragma once

#include "zizarermcp/CredentialStore.h"

namespace zizarermcp {

// Items of the schema "com.vemrick.Zizarer.MCP" with the one attribute
// "account", in the default collection. Never asks the user: a missing or
// locked default collection makes every call fail (read and write throw,
// forgetAll answers false, remove does nothing). Without a session bus in
// the environment, <runtime>/bus is tried. Connects on first use; each call
// blocks on D-Bus. Thread-safe.
class SecretServiceStore final : public CredentialStore {
public:
    static constexpr const char* kSchemaName = "com.vemrick.Zizarer.MCP";

    std::optional<std::string> read(const std::string& account) override;
    void write(const std::string& account, const std::string& token) override;
    void remove(const std::string& account) override;
    bool forgetAll() override;
};

}  // namespace zizarermcp
