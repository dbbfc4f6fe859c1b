// SPDX-License-Identifier: MIT
// The JSON form of scans: one object per record, keys are the field names.
//
// Writers always write every required field, leave absent optionals out
// (never null), escape "/" as "\/" and replace invalid UTF-8 by U+FFFD.
// Readers accept escaped and plain slashes, read a missing or null optional as
// absent, fail on a missing required key or a wrong type (EngineError of
// domain "JSONDecoder", code 1; nothing partial is returned), ignore unknown
// keys and check nothing else: ids, links and sums are taken as written.
#pragma once

#include <string>
#include <string_view>

#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::scanjson {

void write(JsonWriter& out, const ScanResult& scan);
void write(JsonWriter& out, const ScanResult& scan, const DiskNode& node);
void write(JsonWriter& out, const DiskNodeRecord& node);
void write(JsonWriter& out, const ScanIncompleteEvidence& evidence);
void write(JsonWriter& out, const FileAllocationDetail& detail);

std::string encode(const ScanResult& scan);
std::string encode(const DiskNodeRecord& node);
std::string encode(const ScanIncompleteEvidence& evidence);
std::string encode(const FileAllocationDetail& detail);

ScanResult decodeScanResult(std::string_view json);
DiskNodeRecord decodeDiskNode(std::string_view json);
ScanIncompleteEvidence decodeEvidence(std::string_view json);
FileAllocationDetail decodeAllocationDetail(std::string_view json);

}  // namespace diskcore::scanjson
