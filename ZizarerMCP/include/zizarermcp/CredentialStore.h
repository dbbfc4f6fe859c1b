// SPDX-License-Identifier: MIT
// Where the helper keeps its approved session token.
#pragma once

#include <optional>
#include <string>

namespace zizarermcp {

// One saved token per account (the hash of client name, "|" and socket
// path). Failures throw diskcore::EngineError from AgentSecurity::failure.
// Implementations are thread-safe.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The saved token, nothing when no item exists. Throws "The keyring is
    // unavailable." when the store cannot be read without asking the user,
    // or the item is not a 43-character UTF-8 token.
    virtual std::optional<std::string> read(const std::string& account) = 0;
    // Replaces the account's item. Throws "Cannot save the approval in the
    // keyring.".
    virtual void write(const std::string& account, const std::string& token) = 0;
    // Deletes the account's item; failures are ignored.
    virtual void remove(const std::string& account) = 0;
    // Deletes every item of the helper, whatever its account. False when the
    // store is unavailable.
    virtual bool forgetAll() = 0;
};

}  // namespace zizarermcp
