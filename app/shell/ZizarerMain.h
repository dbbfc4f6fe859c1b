// SPDX-License-Identifier: MIT
// The process entry of the application.
#pragma once

#include <chrono>

namespace zizarer {

class ZizarerMain {
public:
    // What the teardown after the main loop may take (the models end their
    // work, the health client's close races its own 3-second limit); past it
    // the process ends anyway, with the loop's status.
    static constexpr std::chrono::seconds kTeardownGrace{10};

    // Runs the resource check or the application; returns the exit status.
    static int main(int argc, char** argv);
};

}  // namespace zizarer
