// SPDX-License-Identifier: MIT
// Writing XML property lists (configuration profiles, the fake's preference
// files). Reading is diskcore::PropertyList::parse.
#pragma once

#include <string>

#include "mactools/PlistValue.h"

namespace mactools::XmlPlist {

// The object as an XML property list, version 1.0, tab-indented, keys in
// the dictionary's own order, text escaped. Pure; any thread.
std::string encode(const PlistObject& object);

}  // namespace mactools::XmlPlist
