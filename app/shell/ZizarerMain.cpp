// SPDX-License-Identifier: MIT
#include "shell/ZizarerMain.h"

namespace zizarer {

int ZizarerMain::main(int, char**) { return 0; }

}  // namespace zizarer
