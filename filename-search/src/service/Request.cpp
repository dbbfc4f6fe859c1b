// SPDX-License-Identifier: MIT
#include "filename-search/service/Request.h"

#include <fmt/format.h>

#include "filename-search/service/JsonReader.h"

namespace quarry::service {

namespace {

// Reads one request from a line of JSON and streams its nodes to a sink, so the node list is not
// collected here. readRequest handles the outer value and hands the node list to NodeReader, and
// both accept an object with named fields or an array with fixed positions. readStruct wraps each
// of these values so that the end of the value is processed even when its body failed. Nodes reach
// the sink before the rest of the request is checked, so a sink may already hold some when
// readRequest throws.
constexpr uint64_t kU32 = 0xFFFFFFFFull;
constexpr uint64_t kU8 = 0xFF;

// Like the two helpers below, throws with a message alone; the position is settled later, when the
// error passes through endStruct and fixPosition.
[[noreturn]] void duplicate(std::string_view key) {
    throw JsonError(fmt::format("duplicate field `{}`", key));
}

[[noreturn]] void missing(std::string_view key) {
    throw JsonError(fmt::format("missing field `{}`", key));
}

// The count is the number of elements read before the array ended.
[[noreturn]] void tooShort(size_t count, std::string_view expected) {
    throw JsonError(fmt::format("invalid length {}, expected {}", count, expected));
}

// Reads one request or node, object or array form, around `body`. Errors
// inside win over errors at its end; record errors get the position of its
// end.
template <typename Body>
void readStruct(JsonReader& json, std::string_view expected, Body body) {
    JsonReader::Cursor cursor = json.beginStruct(expected);
    std::exception_ptr inner;
    // Only JsonError is held back for endStruct. Any other exception, such as one thrown by the
    // sink, leaves at once and skips it.
    try {
        body(cursor);
    } catch (const JsonError&) {
        inner = std::current_exception();
    }
    json.endStruct(cursor, inner);
}

// Reads the node list one element at a time, reusing m_key and m_name for all nodes so that their
// storage can be kept.
class NodeReader {
public:
    NodeReader(JsonReader& json, NodeSink& sink) : m_json(json), m_sink(sink) {}

    void readAll() {
        JsonReader::Cursor cursor = m_json.beginSequence("a sequence");
        std::exception_ptr inner;
        try {
            while (m_json.nextElement(cursor)) {
                readOne();
            }
        } catch (const JsonError&) {
            inner = std::current_exception();
        }
        m_json.endStruct(cursor, inner);
    }

private:
    void readOne() {
        NodeRecord node;
        m_name.clear();
        readStruct(m_json, "struct Node", [&](JsonReader::Cursor& cursor) {
            if (cursor.shape == JsonReader::Shape::Array) {
                readArray(cursor, node);
            } else {
                readObject(cursor, node);
            }
        });
        // The name is attached only after the whole node was read without error. The record and
        // m_name serve one node at a time, so a sink must copy what it wants to keep during add.
        node.name = m_name;
        m_sink.add(node);
    }

    // Positions are id, parent, name, kind, size, mtime, and all six are required. A node without
    // a parent still needs a null in the second place.
    void readArray(JsonReader::Cursor& cursor, NodeRecord& node) {
        constexpr std::string_view kExpected = "struct Node with 6 elements";
        // The index doubles as the count of elements already read: if the array ends when
        // element(3) asks for more, the message says length 3.
        auto element = [&](size_t index) {
            if (!m_json.nextElement(cursor)) {
                tooShort(index, kExpected);
            }
        };
        element(0);
        node.id = static_cast<uint32_t>(m_json.readUnsigned(kU32, "u32"));
        element(1);
        auto parent = m_json.readOptionalUnsigned(kU32, "u32");
        node.parent = parent ? std::optional<uint32_t>(static_cast<uint32_t>(*parent)) : std::nullopt;
        element(2);
        m_json.readString(m_name);
        element(3);
        node.kind = static_cast<uint8_t>(m_json.readUnsigned(kU8, "u8"));
        element(4);
        node.size = m_json.readUnsigned(UINT64_MAX, "u64");
        element(5);
        node.mtime = static_cast<uint32_t>(m_json.readUnsigned(kU32, "u32"));
    }

    void readObject(JsonReader::Cursor& cursor, NodeRecord& node) {
        bool id = false, parent = false, name = false, kind = false, size = false, mtime = false;
        // The duplicate check runs before the colon and value are consumed, so a repeated key
        // fails without overwriting the first value.
        auto take = [&](bool& seen, std::string_view key) {
            if (seen) {
                duplicate(key);
            }
            seen = true;
            m_json.colon();
        };
        while (m_json.nextKey(cursor, m_key)) {
            if (m_key == "id") {
                take(id, "id");
                node.id = static_cast<uint32_t>(m_json.readUnsigned(kU32, "u32"));
            } else if (m_key == "parent") {
                take(parent, "parent");
                auto value = m_json.readOptionalUnsigned(kU32, "u32");
                node.parent = value ? std::optional<uint32_t>(static_cast<uint32_t>(*value)) : std::nullopt;
            } else if (m_key == "name") {
                take(name, "name");
                m_json.readString(m_name);
            } else if (m_key == "kind") {
                take(kind, "kind");
                node.kind = static_cast<uint8_t>(m_json.readUnsigned(kU8, "u8"));
            } else if (m_key == "size") {
                take(size, "size");
                node.size = m_json.readUnsigned(UINT64_MAX, "u64");
            } else if (m_key == "mtime") {
                take(mtime, "mtime");
                node.mtime = static_cast<uint32_t>(m_json.readUnsigned(kU32, "u32"));
            } else {
                // Unknown keys are passed over with their values, and repeating one is not an
                // error here.
                m_json.colon();
                m_json.skipValue();
            }
        }
        // The fixed order decides which field is named when several are absent. parent is not
        // checked, because leaving it out means the same as null.
        if (!id) missing("id");
        if (!name) missing("name");
        if (!kind) missing("kind");
        if (!size) missing("size");
        if (!mtime) missing("mtime");
    }

    JsonReader& m_json;
    NodeSink& m_sink;
    std::string m_key;
    std::string m_name;
};

}  // namespace

// Only op is required. The fields of an omitted root, q or scope stay as Request initialises them,
// and an omitted node list sends nothing to the sink.
Request readRequest(LineReader& line, NodeSink& sink) {
    JsonReader json(line);
    NodeReader nodes(json, sink);
    Request request;
    try {
        readStruct(json, "struct Request", [&](JsonReader::Cursor& cursor) {
            if (cursor.shape == JsonReader::Shape::Array) {
                constexpr std::string_view kExpected = "struct Request with 5 elements";
                if (!json.nextElement(cursor)) {
                    tooShort(0, kExpected);
                }
                json.readString(request.op);
                // From here on the array may stop after any element, so ["x"] is a complete
                // request. The order is op, root, nodes, q, scope.
                if (!json.nextElement(cursor)) {
                    return;
                }
                json.readString(request.root);
                if (!json.nextElement(cursor)) {
                    return;
                }
                nodes.readAll();
                if (!json.nextElement(cursor)) {
                    return;
                }
                json.readString(request.q);
                if (!json.nextElement(cursor)) {
                    return;
                }
                request.scope = static_cast<uint32_t>(json.readUnsigned(kU32, "u32"));
                return;
            }
            bool op = false, root = false, hasNodes = false, q = false, scope = false;
            std::string key;
            auto take = [&](bool& seen, std::string_view name) {
                if (seen) {
                    duplicate(name);
                }
                seen = true;
                json.colon();
            };
            while (json.nextKey(cursor, key)) {
                if (key == "op") {
                    take(op, "op");
                    json.readString(request.op);
                } else if (key == "root") {
                    take(root, "root");
                    json.readString(request.root);
                } else if (key == "nodes") {
                    take(hasNodes, "nodes");
                    // Keys may come in any order, so the nodes can be delivered before op or root
                    // is known.
                    nodes.readAll();
                } else if (key == "q") {
                    take(q, "q");
                    json.readString(request.q);
                } else if (key == "scope") {
                    take(scope, "scope");
                    request.scope = static_cast<uint32_t>(json.readUnsigned(kU32, "u32"));
                } else {
                    json.colon();
                    json.skipValue();
                }
            }
            if (!op) {
                missing("op");
            }
        });
    } catch (JsonError& e) {
        // The error is caught by reference, so the bare throw passes on the same object with its
        // adjusted position.
        json.fixPosition(e);
        throw;
    }
    // Only blanks may follow the value on its line. This check lies outside the try block, so its
    // error does not go through fixPosition.
    if (json.skipBlanks() >= 0) {
        json.peekError("trailing characters");
    }
    return request;
}

}  // namespace quarry::service
