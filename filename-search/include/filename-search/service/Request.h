// SPDX-License-Identifier: MIT
// One request line of the wire protocol.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "filename-search/service/LineReader.h"

namespace quarry::service {

// One element of a load's "nodes", as read (the name is valid until the
// next node is read).
struct NodeRecord {
    uint32_t id = 0;
    std::optional<uint32_t> parent;
    std::string_view name;
    uint8_t kind = 0;
    uint64_t size = 0;
    uint32_t mtime = 0;
};

// Receives the nodes of a request while its line is read. The line may
// still fail after some nodes arrived; the receiver is then dropped.
class NodeSink {
public:
    virtual ~NodeSink() = default;
    virtual void add(const NodeRecord& node) = 0;
};

// The fields of a request other than its nodes. "op" is required; the rest
// take their defaults when absent.
struct Request {
    std::string op;
    std::string root;
    std::string q;
    uint32_t scope = 0;
};

// Reads the current line as one request (an object, or an array of its
// fields in the order op, root, nodes, q, scope), handing each node to
// `sink`. Blanks may surround it; anything else after it fails with
// "trailing characters". Throws JsonError with the wire's text; the line's
// bytes are consumed up to where reading stopped (the caller skips the
// rest).
Request readRequest(LineReader& line, NodeSink& sink);

}  // namespace quarry::service
