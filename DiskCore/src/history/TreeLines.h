// SPDX-License-Identifier: MIT
// The node lines of the saved scan tree, written and read directly (private
// to the history store). Both produce exactly what the general JSON writer
// and reader do for these lines; the reader only takes the one form the
// writer produces and leaves every other line to the general reader.
#pragma once

#include <string>
#include <string_view>

#include "diskcore/scan/DiskNode.h"
#include "scan/ScanJsonReader.h"

namespace diskcore::treelines {

// Appends the line of `node` without children, its line feed excluded:
// {"node":{"id":…,"parent":…,…,"children":[]}} with "/" written as "\/".
void appendNode(std::string& out, const DiskNode& node);

// Reads a line of exactly the form appendNode() writes into `fields` and
// returns true; returns false for any other text, valid or not (`fields`
// is then unspecified), so that the general reader decides.
bool readNode(std::string_view line, scanjson::reader::NodeFields& fields);

}  // namespace diskcore::treelines
