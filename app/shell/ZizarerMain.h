// SPDX-License-Identifier: MIT
// The process entry of the application.
#pragma once

namespace zizarer {

class ZizarerMain {
public:
    // Runs the resource check or the application; returns the exit status.
    static int main(int argc, char** argv);
};

}  // namespace zizarer
