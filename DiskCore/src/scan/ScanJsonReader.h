// SPDX-License-Identifier: MIT
// The On-Demand readers behind ScanJson, for engine code that decodes scan
// records embedded in larger documents or in JSON-lines files (private to
// DiskCore: the public header does not expose simdjson).
#pragma once

#include <simdjson.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/scan/ScanResult.h"

namespace diskcore::scanjson::reader {

namespace od = simdjson::ondemand;

// Every reader below throws EngineError of domain "JSONDecoder", code 1.
[[noreturn]] void malformed();

template <typename T>
T check(simdjson::simdjson_result<T>&& result) {
    T value;
    if (std::move(result).get(value) != simdjson::SUCCESS) {
        malformed();
    }
    return value;
}

bool isNull(od::value& v);
void requireNotNull(od::value& v, std::string_view key);
int64_t readInt64(od::value& v, std::string_view key);
uint64_t readUInt64(od::value& v, std::string_view key);
double readDouble(od::value& v, std::string_view key);
bool readBool(od::value& v, std::string_view key);
// The view lives until the parser reads its next document.
std::string_view readString(od::value& v, std::string_view key);
od::array readArray(od::value& v, std::string_view key);
od::object readObject(od::value& v, std::string_view key);
std::string_view key(od::field& field);

// Marks which required keys a record has seen.
struct Required {
    unsigned seen = 0;
    void mark(unsigned bit) { seen |= 1u << bit; }
    void expect(std::initializer_list<std::string_view> names) const;
};

// The fields of one DiskNode object. Reuse one instance across many nodes:
// its strings and list keep their capacity.
struct NodeFields {
    int64_t id = 0;
    std::optional<int64_t> parent;
    bool isDirectory = false, isSymlink = false;
    std::optional<bool> unreadable, incomplete;
    std::string name;
    int64_t logical = 0, allocated = 0;
    Date modified{};
    uint64_t device = 0, inode = 0;
    std::vector<int64_t> children;
};

void readNode(od::object object, NodeFields& fields);
ScanIncompleteEvidence readEvidence(od::object object);
FileAllocationDetail readDetail(od::object object);
ScanResult readScanResult(od::object& object);

// Appends the node of `fields` to `scan` (name interned, children as given).
void appendNode(ScanResult& scan, const NodeFields& fields);
// The compact node of `fields` with its name interned into `scan`'s arena and
// no children.
DiskNode makeNode(ScanResult& scan, const NodeFields& fields);

// Parses one JSON document from `text` (which must have SIMDJSON_PADDING
// readable bytes after its end), hands its top-level object to `fn`, and
// fails when anything but whitespace follows that object.
template <typename Fn>
auto withObject(od::parser& parser, simdjson::padded_string_view text, Fn&& fn) {
    od::document document;
    if (parser.iterate(text).get(document) != simdjson::SUCCESS) {
        malformed();
    }
    od::object object;
    if (document.get_object().get(object) != simdjson::SUCCESS) {
        malformed();
    }
    if constexpr (std::is_void_v<decltype(fn(object))>) {
        fn(object);
        const char* rest = nullptr;
        if (document.current_location().get(rest) == simdjson::SUCCESS) {
            malformed();
        }
    } else {
        auto result = fn(object);
        const char* rest = nullptr;
        if (document.current_location().get(rest) == simdjson::SUCCESS) {
            malformed();
        }
        return result;
    }
}

}  // namespace diskcore::scanjson::reader
