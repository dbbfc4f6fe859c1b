// SPDX-License-Identifier: MIT
// Where the agents' access model keeps its policy and pairings and on which
// loopback port it listens, as the agents module gives them to the model; a
// test or tool puts its own in the session's feature engines.
#pragma once

#include <string>

namespace zizarer {

struct AgentEndpoint {
    // The agent folder (policy, pairings, audit log).
    std::string directory;
    // Port of the loopback HTTP listener (0 picks a free one).
    int httpPort = 51736;

    // The owner's agent folder and the usual port.
    static AgentEndpoint standard();
};

}  // namespace zizarer
