// SPDX-License-Identifier: MIT
// The tests' and benchmarks' key to the session's published setters; built
// into them alone.
#include "model/PublishedProperty.h"

namespace zizarer {

ExplorerModelSeam testSeam() { return ExplorerModelSeam(); }

}  // namespace zizarer
