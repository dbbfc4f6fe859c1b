// SPDX-License-Identifier: MIT
#include "model/findFiles/SeekfoldRequests.h"

#include <cmath>

namespace zizarer::seekfold {

// Builds the JSON request lines by appending text directly, without a document tree. Both encoders
// pass free text through appendString(), so the only raw line feed is the one that ends the
// request. The load line is handed out in pieces while it grows, with each node's fields first
// reduced to the ranges the helpers below allow.
void appendString(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t plain = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        // Copies the run of unescaped bytes since the last escape in one go; `plain` then points
        // past the current byte.
        out.append(text.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        }
    }
    out.append(text.data() + plain, text.size() - plain);
    out.push_back('"');
}

// The link test comes first, so a node with both flags set is sent as 2.
int kind(const diskcore::DiskNode& node) { return node.isSymlink ? 2 : node.isDirectory ? 1 : 0; }

uint64_t size(const diskcore::DiskNode& node) {
    return node.logicalBytes < 0 ? 0 : static_cast<uint64_t>(node.logicalBytes);
}

uint32_t mtime(const diskcore::DiskNode& node) {
    double seconds = node.modified.unixSeconds();
    // Written as a negation so that NaN, which fails every comparison, also gives 0.
    if (!(seconds > 0)) {
        return 0;
    }
    if (seconds >= 4294967295.0) {
        return 4294967295u;
    }
    return static_cast<uint32_t>(std::trunc(seconds));
}

void encodeLoad(const diskcore::ScanResult& scan, const std::function<void(std::string_view)>& sink,
                size_t chunkBytes) {
    std::string chunk;
    chunk.reserve(chunkBytes + 1024);
    chunk += "{\"op\":\"load\",\"root\":";
    appendString(chunk, scan.rootPath);
    chunk += ",\"nodes\":[";
    const size_t count = scan.nodes.size();
    for (size_t i = 0; i < count; ++i) {
        const diskcore::DiskNode& node = scan.nodes[i];
        if (i > 0) {
            chunk.push_back(',');
        }
        chunk += "{\"id\":";
        chunk += std::to_string(node.id);
        if (node.hasParent()) {
            chunk += ",\"parent\":";
            chunk += std::to_string(node.parentId);
        }
        chunk += ",\"name\":";
        appendString(chunk, node.name);
        chunk += ",\"kind\":";
        chunk.push_back(static_cast<char>('0' + kind(node)));
        chunk += ",\"size\":";
        chunk += std::to_string(size(node));
        chunk += ",\"mtime\":";
        chunk += std::to_string(mtime(node));
        chunk.push_back('}');
        // Checked after a complete node, so a piece can exceed chunkBytes by part of that node.
        if (chunk.size() >= chunkBytes) {
            sink(chunk);
            chunk.clear();
        }
    }
    // Sent even when no nodes follow the last piece, as it closes the line.
    chunk += "]}\n";
    sink(chunk);
}

std::string encodeSearch(std::string_view query, int64_t scope) {
    std::string line = "{\"op\":\"search\",\"q\":";
    appendString(line, query);
    line += ",\"scope\":";
    line += std::to_string(scope);
    line += "}\n";
    return line;
}

}  // namespace zizarer::seekfold
