// SPDX-License-Identifier: MIT
#include "shell/ZizarerMain.h"

// Passes the process arguments to ZizarerMain and returns its exit code.
int main(int argc, char** argv) { return zizarer::ZizarerMain::main(argc, argv); }
