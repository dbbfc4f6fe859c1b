// SPDX-License-Identifier: MIT
// A private session bus, and on it a gnome-keyring-daemon with an unlocked
// login collection, both in a temporary folder.
#pragma once

#include <memory>
#include <string>

#include "support/Process.h"
#include "support/TempFolder.h"

namespace zizarermcp::testing {

class PrivateBus {
public:
    // The bus listens at <folder>/bus. With `keyring`, gnome-keyring-daemon
    // (secrets only, HOME in the folder) is started and unlocked with a
    // password on its standard input. `available()` is false, with a
    // reason, when the programs are missing or do not start.
    explicit PrivateBus(bool keyring);
    ~PrivateBus();

    bool available() const { return m_reason.empty(); }
    const std::string& reason() const { return m_reason; }
    const std::string& folder() const { return m_folder.path(); }
    std::string address() const { return "unix:path=" + m_folder.path() + "/bus"; }
    // Environment entries for a child that should use this bus.
    std::vector<std::string> environment() const;

private:
    bool serviceOwned();

    agentbridge::testing::TempFolder m_folder;
    std::unique_ptr<Process> m_bus;
    std::unique_ptr<Process> m_keyring;
    std::string m_reason;
};

}  // namespace zizarermcp::testing
