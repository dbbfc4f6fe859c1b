// SPDX-License-Identifier: MIT
#include "history/TreeLines.h"

#include <charconv>

#include "diskcore/foundation/JsonWriter.h"
#include "history/LineCursor.h"

namespace diskcore::treelines {

namespace {

// Writes one tree node as a JSON line and reads that same form back without building a general
// JSON value. appendNode() puts out the keys as fixed literals in a fixed order, and readNode()
// walks the line once, expecting the same literals in the same order, so the two must be changed
// together. The parent and the two scan flags are optional: a value the node lacks has no key in
// the line and comes back as an empty field.
void appendInteger(std::string& out, int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendUnsigned(std::string& out, uint64_t value) {
    // The largest uint64_t has 20 digits, so 24 characters are enough and to_chars() cannot run
    // out of room.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendFlag(std::string& out, bool flag) {
    out.append(flag ? "true" : "false");
}

}  // namespace

void appendNode(std::string& out, const DiskNode& node) {
    out.append(R"({"node":{"id":)");
    appendInteger(out, node.id);
    if (node.hasParent()) {
        out.append(R"(,"parent":)");
        appendInteger(out, node.parentId);
    }
    out.append(R"(,"isDirectory":)");
    appendFlag(out, node.isDirectory);
    out.append(R"(,"isSymlink":)");
    appendFlag(out, node.isSymlink);
    // The flag has three states: absent leaves the key out, so that reading can tell "not
    // recorded" from false.
    if (node.isContentsUnreadable != OptionalFlag::Absent) {
        out.append(R"(,"isContentsUnreadable":)");
        appendFlag(out, node.isContentsUnreadable == OptionalFlag::True);
    }
    if (node.isScanIncomplete != OptionalFlag::Absent) {
        out.append(R"(,"isScanIncomplete":)");
        appendFlag(out, node.isScanIncomplete == OptionalFlag::True);
    }
    out.append(R"(,"name":)");
    JsonWriter::appendString(out, node.name, true);
    out.append(R"(,"logicalBytes":)");
    appendInteger(out, node.logicalBytes);
    out.append(R"(,"allocatedBytes":)");
    appendInteger(out, node.allocatedBytes);
    out.append(R"(,"modified":)");
    JsonWriter::appendDouble(out, node.modified.secondsSinceReferenceDate);
    out.append(R"(,"device":)");
    appendUnsigned(out, node.device);
    out.append(R"(,"inode":)");
    appendUnsigned(out, node.inode);
    out.append(R"(,"children":[]}})");
}

bool readNode(std::string_view line, scanjson::reader::NodeFields& f) {
    jsonlines::LineCursor in(line);
    // The caller may pass the same fields for line after line; without this reset a line with no
    // parent or flag would keep the value of the one before.
    f.children.clear();
    f.parent.reset();
    f.unreadable.reset();
    f.incomplete.reset();
    if (!in.literal(R"({"node":{"id":)") || !in.integer(f.id)) {
        return false;
    }
    // An optional key: when it is not there, reading goes on with the next key from the same
    // place, which needs a failed literal() to leave the cursor unmoved.
    if (in.literal(R"(,"parent":)")) {
        int64_t parent = 0;
        if (!in.integer(parent)) {
            return false;
        }
        f.parent = parent;
    }
    if (!in.literal(R"(,"isDirectory":)") || !in.flag(f.isDirectory) ||
        !in.literal(R"(,"isSymlink":)") || !in.flag(f.isSymlink)) {
        return false;
    }
    bool flag = false;
    if (in.literal(R"(,"isContentsUnreadable":)")) {
        if (!in.flag(flag)) {
            return false;
        }
        f.unreadable = flag;
    }
    if (in.literal(R"(,"isScanIncomplete":)")) {
        if (!in.flag(flag)) {
            return false;
        }
        f.incomplete = flag;
    }
    double modified = 0;
    // The chain stops at the first part that does not fit. The closing atEnd() refuses a line with
    // anything after the last brace.
    if (!in.literal(R"(,"name":)") || !in.string(f.name) ||
        !in.literal(R"(,"logicalBytes":)") || !in.integer(f.logical) ||
        !in.literal(R"(,"allocatedBytes":)") || !in.integer(f.allocated) ||
        !in.literal(R"(,"modified":)") || !in.number(modified) ||
        !in.literal(R"(,"device":)") || !in.unsignedInteger(f.device) ||
        !in.literal(R"(,"inode":)") || !in.unsignedInteger(f.inode) ||
        !in.literal(R"(,"children":[]}})") || !in.atEnd()) {
        return false;
    }
    f.modified = Date{modified};
    return true;
}

}  // namespace diskcore::treelines
