// SPDX-License-Identifier: MIT
#include "diskcore/scan/ScanJson.h"

#include <simdjson.h>

#include <cmath>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"
#include "scan/ScanJsonReader.h"

namespace diskcore::scanjson {

namespace od = simdjson::ondemand;

// ---------------------------------------------------------------- writing

namespace {

// Writes scans, nodes, evidence and allocation details as JSON and reads them back. For output
// each type has a write overload, which encode runs on a fresh writer. For input withDocument
// opens the text, and a reader for the type walks the keys in whatever order they come, skips
// unknown ones, marks the required ones and checks the marks at the end. Unset optional values are
// left out, and the readers take a missing or null optional as unset. Bad input ends in an
// exception, not in a partial result.
void writeNodeFields(JsonWriter& out, int64_t id, std::optional<int64_t> parent, bool isDirectory,
                     bool isSymlink, std::optional<bool> unreadable, std::optional<bool> incomplete,
                     std::string_view name, int64_t logical, int64_t allocated, Date modified,
                     uint64_t device, uint64_t inode) {
    out.field("id", id);
    if (parent) {
        out.field("parent", *parent);
    }
    out.field("isDirectory", isDirectory);
    out.field("isSymlink", isSymlink);
    if (unreadable) {
        out.field("isContentsUnreadable", *unreadable);
    }
    if (incomplete) {
        out.field("isScanIncomplete", *incomplete);
    }
    out.field("name", name);
    out.field("logicalBytes", logical);
    out.field("allocatedBytes", allocated);
    // The date goes out as a bare number of seconds, which readNode wraps in a Date again.
    out.field("modified", modified.secondsSinceReferenceDate);
    out.field("device", device);
    out.field("inode", inode);
}

}  // namespace

// The scan is needed because its children method supplies the child ids of a DiskNode, while a
// DiskNodeRecord carries its own list. Both overloads produce the same keys, so decodeDiskNode can
// read either text.
void write(JsonWriter& out, const ScanResult& scan, const DiskNode& n) {
    out.beginObject();
    writeNodeFields(out, n.id, n.parent(), n.isDirectory, n.isSymlink, toOptional(n.isContentsUnreadable),
                    toOptional(n.isScanIncomplete), n.name, n.logicalBytes, n.allocatedBytes, n.modified,
                    n.device, n.inode);
    // Written even when there are no children, because readNode requires the key.
    out.key("children").beginArray();
    for (int64_t child : scan.children(n)) {
        out.value(child);
    }
    out.endArray();
    out.endObject();
}

void write(JsonWriter& out, const DiskNodeRecord& n) {
    out.beginObject();
    writeNodeFields(out, n.id, n.parent, n.isDirectory, n.isSymlink, n.isContentsUnreadable, n.isScanIncomplete,
                    n.name, n.logicalBytes, n.allocatedBytes, n.modified, n.device, n.inode);
    out.key("children").beginArray();
    for (int64_t child : n.children) {
        out.value(child);
    }
    out.endArray();
    out.endObject();
}

void write(JsonWriter& out, const ScanIncompleteEvidence& e) {
    out.beginObject();
    out.field("path", e.path);
    out.field("reason", e.reason);
    out.endObject();
}

void write(JsonWriter& out, const FileAllocationDetail& d) {
    out.beginObject();
    out.field("nodeID", d.nodeID);
    out.field("reportedBytes", d.reportedBytes);
    if (d.privateBytes) {
        out.field("privateBytes", *d.privateBytes);
    }
    out.field("sharesStorage", d.sharesStorage);
    out.field("linkCount", static_cast<uint64_t>(d.linkCount));
    out.endObject();
}

// The keys written under a condition are the ones readScanResult does not require; the others must
// always be written. An optional list that is set but empty goes out as an empty array, so it
// comes back as set and not as absent.
void write(JsonWriter& out, const ScanResult& scan) {
    out.beginObject();
    out.field("rootPath", scan.rootPath);
    out.key("nodes").beginArray();
    for (const DiskNode& node : scan.nodes) {
        write(out, scan, node);
    }
    out.endArray();
    out.field("started", scan.started.secondsSinceReferenceDate);
    out.field("elapsed", scan.elapsed);
    if (scan.processDiskReadBytes) {
        out.field("processDiskReadBytes", *scan.processDiskReadBytes);
    }
    out.key("errors").beginArray();
    for (const auto& message : scan.errors) {
        out.value(message);
    }
    out.endArray();
    out.field("skipped", scan.skipped);
    if (scan.incompleteEvidence) {
        out.key("incompleteEvidence").beginArray();
        for (const auto& e : *scan.incompleteEvidence) {
            write(out, e);
        }
        out.endArray();
    }
    if (scan.incompleteEvidenceTruncated) {
        out.field("incompleteEvidenceTruncated", *scan.incompleteEvidenceTruncated);
    }
    if (scan.fileAllocationDetails) {
        out.key("fileAllocationDetails").beginArray();
        for (const auto& d : *scan.fileAllocationDetails) {
            write(out, d);
        }
        out.endArray();
    }
    out.endObject();
}

namespace {
// T picks the overload of write, and each call has its own writer, so nothing carries over from
// one text to the next.
template <typename T>
std::string encodeOne(const T& value) {
    JsonWriter out;
    write(out, value);
    return out.takeText();
}
}  // namespace

std::string encode(const ScanResult& scan) { return encodeOne(scan); }
std::string encode(const DiskNodeRecord& node) { return encodeOne(node); }
std::string encode(const ScanIncompleteEvidence& e) { return encodeOne(e); }
std::string encode(const FileAllocationDetail& d) { return encodeOne(d); }

// ---------------------------------------------------------------- reading

namespace reader {

// Used where the JSON itself can't be read and there is no key to name; json::fail reports a bad
// value under its key. It never returns, so isNull and key can use their results right after the
// check.
[[noreturn]] void malformed() {
    throw EngineError(std::string(json::kDecoderDomain), 1,
                      "The data couldn’t be read because it isn’t in the correct format.");
}

// Looks at the type without taking the value, so the caller can still read it. A value whose type
// can't be determined is malformed, not merely non-null.
bool isNull(od::value& v) {
    od::json_type type;
    if (v.type().get(type) != simdjson::SUCCESS) {
        malformed();
    }
    return type == od::json_type::null;
}

// Called before a required value is read, so that null is reported as null and not as a wrong
// type.
void requireNotNull(od::value& v, std::string_view key) {
    if (isNull(v)) {
        json::fail(key, "is null");
    }
}

// Accepts a number written with a fraction or exponent if its value is whole: 3.0 gives 3 and 3e2
// gives 300, but 3.5 fails. Nothing is rounded or clamped.
int64_t readInt64(od::value& v, std::string_view key) {
    od::number number;
    if (v.get_number().get(number) != simdjson::SUCCESS) {
        json::fail(key, "is not a number");
    }
    switch (number.get_number_type()) {
        case od::number_type::signed_integer: return number.get_int64();
        // simdjson uses this type for integers above 9223372036854775807, so none of them can fit.
        case od::number_type::unsigned_integer: json::fail(key, "does not fit a 64-bit signed integer");
        case od::number_type::floating_point_number: {
            double d = number.get_double();
            // The upper bound is exclusive because 2^63 is an exact double but one more than
            // int64_t can hold, while the lower bound, -2^63, does fit. Without the range test the
            // cast could be undefined behavior.
            if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
                return static_cast<int64_t>(d);
            }
            json::fail(key, "is not an integer");
        }
        default: json::fail(key, "is not an integer");
    }
}

// Follows readInt64 with the range moved: negative numbers fail, and whole floating-point numbers
// count if they are below 2^64. Integers up to 9223372036854775807 arrive as signed and larger
// ones as unsigned, so both cases are needed.
uint64_t readUInt64(od::value& v, std::string_view key) {
    od::number number;
    if (v.get_number().get(number) != simdjson::SUCCESS) {
        json::fail(key, "is not a number");
    }
    switch (number.get_number_type()) {
        case od::number_type::signed_integer: {
            int64_t i = number.get_int64();
            if (i < 0) {
                json::fail(key, "is negative");
            }
            return static_cast<uint64_t>(i);
        }
        case od::number_type::unsigned_integer: return number.get_uint64();
        case od::number_type::floating_point_number: {
            double d = number.get_double();
            if (std::isfinite(d) && d == std::trunc(d) && d >= 0 && d < 18446744073709551616.0) {
                return static_cast<uint64_t>(d);
            }
            json::fail(key, "is not an unsigned integer");
        }
        default: json::fail(key, "is not an integer");
    }
}

// Integers are accepted too, so a time written as 5 reads as 5.0.
double readDouble(od::value& v, std::string_view key) {
    double d;
    if (v.get_double().get(d) != simdjson::SUCCESS) {
        json::fail(key, "is not a number");
    }
    return d;
}

bool readBool(od::value& v, std::string_view key) {
    bool b;
    if (v.get_bool().get(b) != simdjson::SUCCESS) {
        json::fail(key, "is not a Boolean");
    }
    return b;
}

// The view points into the parser's string buffer, so text that is to outlive the parser must be
// copied.
std::string_view readString(od::value& v, std::string_view key) {
    std::string_view s;
    if (v.get_string().get(s) != simdjson::SUCCESS) {
        json::fail(key, "is not a string");
    }
    return s;
}

// Opens the array without reading all its elements. They are parsed as the caller loops, so an
// error inside one shows up there.
od::array readArray(od::value& v, std::string_view key) {
    od::array a;
    if (v.get_array().get(a) != simdjson::SUCCESS) {
        json::fail(key, "is not an array");
    }
    return a;
}

od::object readObject(od::value& v, std::string_view key) {
    od::object o;
    if (v.get_object().get(o) != simdjson::SUCCESS) {
        json::fail(key, "is not an object");
    }
    return o;
}

// A name's position in the list is the bit number given to mark, so the list and the marks in a
// reader must change together. For a node without inode, bit 8 is unset and the ninth name, inode,
// is reported. If several keys are missing, only the first in the list is named.
void Required::expect(std::initializer_list<std::string_view> names) const {
    unsigned bit = 0;
    for (auto name : names) {
        if (!(seen & (1u << bit))) {
            json::fail(name, "is missing");
        }
        ++bit;
    }
}

// The key is unescaped first, so a name spelled with Unicode escapes still matches the plain
// literals it is compared with.
std::string_view key(od::field& field) {
    std::string_view k;
    if (field.unescaped_key().get(k) != simdjson::SUCCESS) {
        malformed();
    }
    return k;
}

// readScanResult passes the same NodeFields for one node after another, so whatever a node may
// leave out is reset first. The required scalar fields need no reset, because expect fails unless
// each was read from this object.
void readNode(od::object object, NodeFields& n) {
    Required required;
    // Clearing keeps the vector's storage, so the next node can reuse it.
    n.children.clear();
    n.parent.reset();
    n.unreadable.reset();
    n.incomplete.reset();
    for (auto result : object) {
        od::field field = check(std::move(result));
        std::string_view k = key(field);
        od::value v = field.value();
        if (k == "id") {
            requireNotNull(v, k);
            n.id = readInt64(v, k);
            required.mark(0);
        } else if (k == "parent") {
            if (!isNull(v)) n.parent = readInt64(v, k);
        } else if (k == "isDirectory") {
            requireNotNull(v, k);
            n.isDirectory = readBool(v, k);
            required.mark(1);
        } else if (k == "isSymlink") {
            requireNotNull(v, k);
            n.isSymlink = readBool(v, k);
            required.mark(2);
        } else if (k == "isContentsUnreadable") {
            if (!isNull(v)) n.unreadable = readBool(v, k);
        } else if (k == "isScanIncomplete") {
            if (!isNull(v)) n.incomplete = readBool(v, k);
        } else if (k == "name") {
            requireNotNull(v, k);
            n.name = readString(v, k);
            required.mark(3);
        } else if (k == "logicalBytes") {
            requireNotNull(v, k);
            n.logical = readInt64(v, k);
            required.mark(4);
        } else if (k == "allocatedBytes") {
            requireNotNull(v, k);
            n.allocated = readInt64(v, k);
            required.mark(5);
        } else if (k == "modified") {
            requireNotNull(v, k);
            n.modified = Date{readDouble(v, k)};
            required.mark(6);
        } else if (k == "device") {
            requireNotNull(v, k);
            n.device = readUInt64(v, k);
            required.mark(7);
        } else if (k == "inode") {
            requireNotNull(v, k);
            n.inode = readUInt64(v, k);
            required.mark(8);
        } else if (k == "children") {
            requireNotNull(v, k);
            for (auto element : readArray(v, k)) {
                od::value child = check(std::move(element));
                n.children.push_back(readInt64(child, "children"));
            }
            required.mark(9);
        }
    }
    required.expect({"id", "isDirectory", "isSymlink", "name", "logicalBytes", "allocatedBytes", "modified",
                     "device", "inode", "children"});
}

ScanIncompleteEvidence readEvidence(od::object object) {
    ScanIncompleteEvidence e;
    // A fresh set of marks for each object, so keys seen in one entry can't stand in for keys
    // missing from the next.
    Required required;
    for (auto result : object) {
        od::field field = check(std::move(result));
        std::string_view k = key(field);
        od::value v = field.value();
        if (k == "path") {
            requireNotNull(v, k);
            e.path = readString(v, k);
            required.mark(0);
        } else if (k == "reason") {
            requireNotNull(v, k);
            e.reason = readString(v, k);
            required.mark(1);
        }
    }
    required.expect({"path", "reason"});
    return e;
}

FileAllocationDetail readDetail(od::object object) {
    FileAllocationDetail d;
    Required required;
    for (auto result : object) {
        od::field field = check(std::move(result));
        std::string_view k = key(field);
        od::value v = field.value();
        if (k == "nodeID") {
            requireNotNull(v, k);
            d.nodeID = readInt64(v, k);
            required.mark(0);
        } else if (k == "reportedBytes") {
            requireNotNull(v, k);
            d.reportedBytes = readInt64(v, k);
            required.mark(1);
        } else if (k == "privateBytes") {
            if (!isNull(v)) d.privateBytes = readInt64(v, k);
        } else if (k == "sharesStorage") {
            requireNotNull(v, k);
            d.sharesStorage = readBool(v, k);
            required.mark(2);
        } else if (k == "linkCount") {
            requireNotNull(v, k);
            uint64_t count = readUInt64(v, k);
            // Checked before the narrowing cast, which would turn 4294967296 into 0.
            if (count > UINT32_MAX) {
                json::fail(k, "does not fit a 32-bit unsigned integer");
            }
            d.linkCount = static_cast<uint32_t>(count);
            required.mark(3);
        }
    }
    required.expect({"nodeID", "reportedBytes", "sharesStorage", "linkCount"});
    return d;
}

// The name is interned in the scan's own arena because f is overwritten by the next node. A
// missing parent becomes kNoParent, since parentId is a plain number. The children are left to
// appendNode.
DiskNode makeNode(ScanResult& scan, const NodeFields& f) {
    DiskNode n;
    n.id = f.id;
    n.parentId = f.parent.value_or(DiskNode::kNoParent);
    n.isDirectory = f.isDirectory;
    n.isSymlink = f.isSymlink;
    n.isContentsUnreadable = toFlag(f.unreadable);
    n.isScanIncomplete = toFlag(f.incomplete);
    n.name = scan.names->intern(f.name);
    n.logicalBytes = f.logical;
    n.allocatedBytes = f.allocated;
    n.modified = f.modified;
    n.device = f.device;
    n.inode = f.inode;
    return n;
}

// The node goes in first because setChildren addresses it by index. That index is the node's
// position in the array, not the id read from the text.
void appendNode(ScanResult& scan, const NodeFields& f) {
    scan.nodes.push_back(makeNode(scan, f));
    scan.setChildren(static_cast<int64_t>(scan.nodes.size() - 1), f.children);
}

ScanResult readScanResult(od::object& object) {
    ScanResult scan;
    Required required;
    NodeFields fields;
    for (auto result : object) {
        od::field field = check(std::move(result));
        std::string_view k = key(field);
        od::value v = field.value();
        if (k == "rootPath") {
            requireNotNull(v, k);
            scan.rootPath = readString(v, k);
            required.mark(0);
        } else if (k == "nodes") {
            requireNotNull(v, k);
            // A repeated nodes key starts over, so the last one counts. childList is emptied
            // together with the nodes it belongs to.
            scan.nodes.clear();
            scan.childList.clear();
            for (auto element : readArray(v, k)) {
                od::value nodeValue = check(std::move(element));
                readNode(readObject(nodeValue, "nodes"), fields);
                // Each node is stored as soon as it is parsed, before fields is filled again.
                appendNode(scan, fields);
            }
            required.mark(1);
        } else if (k == "started") {
            requireNotNull(v, k);
            scan.started = Date{readDouble(v, k)};
            required.mark(2);
        } else if (k == "elapsed") {
            requireNotNull(v, k);
            scan.elapsed = readDouble(v, k);
            required.mark(3);
        } else if (k == "errors") {
            requireNotNull(v, k);
            scan.errors.clear();
            for (auto element : readArray(v, k)) {
                od::value message = check(std::move(element));
                scan.errors.emplace_back(readString(message, "errors"));
            }
            required.mark(4);
        } else if (k == "skipped") {
            requireNotNull(v, k);
            scan.skipped = readInt64(v, k);
            required.mark(5);
        } else if (k == "processDiskReadBytes") {
            // Reset first, so a repeated key with null replaces an earlier value.
            scan.processDiskReadBytes.reset();
            if (!isNull(v)) scan.processDiskReadBytes = readUInt64(v, k);
        } else if (k == "incompleteEvidence") {
            scan.incompleteEvidence.reset();
            if (!isNull(v)) {
                // Built aside and then moved in, so an empty array still gives a set, empty list,
                // which differs from an absent one.
                std::vector<ScanIncompleteEvidence> list;
                for (auto element : readArray(v, k)) {
                    od::value e = check(std::move(element));
                    list.push_back(readEvidence(readObject(e, k)));
                }
                scan.incompleteEvidence = std::move(list);
            }
        } else if (k == "incompleteEvidenceTruncated") {
            scan.incompleteEvidenceTruncated.reset();
            if (!isNull(v)) scan.incompleteEvidenceTruncated = readBool(v, k);
        } else if (k == "fileAllocationDetails") {
            scan.fileAllocationDetails.reset();
            if (!isNull(v)) {
                std::vector<FileAllocationDetail> list;
                for (auto element : readArray(v, k)) {
                    od::value d = check(std::move(element));
                    list.push_back(readDetail(readObject(d, k)));
                }
                scan.fileAllocationDetails = std::move(list);
            }
        }
    }
    // processDiskReadBytes, incompleteEvidence, incompleteEvidenceTruncated and
    // fileAllocationDetails are not listed, so a scan without them is accepted.
    required.expect({"rootPath", "nodes", "started", "elapsed", "errors", "skipped"});
    return scan;
}

}  // namespace reader

namespace {

// simdjson may read past the end of the text, so the text is copied into a string with padding.
// Parser and copy are gone when this returns, so fn must return a value that owns its data, not a
// view or an On-Demand object.
template <typename Fn>
auto withDocument(std::string_view json, Fn&& fn) {
    simdjson::padded_string padded(json);
    od::parser parser;
    return reader::withObject(parser, padded, std::forward<Fn>(fn));
}

}  // namespace

ScanResult decodeScanResult(std::string_view json) {
    return withDocument(json, [](od::object& object) { return reader::readScanResult(object); });
}

// Uses the same readNode as a full scan, then moves the fields into a record. The record keeps the
// parent and both flags as optionals and takes over the child list, so no ScanResult is needed.
DiskNodeRecord decodeDiskNode(std::string_view json) {
    return withDocument(json, [](od::object& object) {
        reader::NodeFields f;
        reader::readNode(object, f);
        DiskNodeRecord r;
        r.id = f.id;
        r.parent = f.parent;
        r.isDirectory = f.isDirectory;
        r.isSymlink = f.isSymlink;
        r.isContentsUnreadable = f.unreadable;
        r.isScanIncomplete = f.incomplete;
        r.name = std::move(f.name);
        r.logicalBytes = f.logical;
        r.allocatedBytes = f.allocated;
        r.modified = f.modified;
        r.device = f.device;
        r.inode = f.inode;
        r.children = std::move(f.children);
        return r;
    });
}

ScanIncompleteEvidence decodeEvidence(std::string_view json) {
    return withDocument(json, [](od::object& object) { return reader::readEvidence(object); });
}

FileAllocationDetail decodeAllocationDetail(std::string_view json) {
    return withDocument(json, [](od::object& object) { return reader::readDetail(object); });
}

}  // namespace diskcore::scanjson
