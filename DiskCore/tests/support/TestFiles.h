// SPDX-License-Identifier: MIT
// Small helpers shared by the engine tests.
#pragma once

#include <string>

namespace diskcore::test {

// The whole content of a checked-in fixture file; throws std::runtime_error
// when it cannot be read.
std::string readFixture(const std::string& path);

// The number of descriptors this process has open now.
int openDescriptorCount();

}  // namespace diskcore::test
