// SPDX-License-Identifier: MIT
// Runs the request loop in-process over temporary files, and builds
// request lines.
#pragma once

#include <fmt/format.h>
#include <stdio.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "filename-search/service/ServiceLoop.h"

namespace quarry::test {

// The loop's output for `input` (read from a file, as a pipe would deliver
// it), and its exit status.
struct LoopRun {
    std::string output;
    int status = 0;
    // Splits at "\n" without keeping it. "a\n\nb\n" gives "a", "" and "b": blank lines count, the
    // final newline adds none, and a last line without one is still returned.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        size_t i = 0;
        while (i < output.size()) {
            size_t j = output.find('\n', i);
            if (j == std::string::npos) {
                j = output.size();
            }
            out.push_back(output.substr(i, j - i));
            i = j + 1;
        }
        return out;
    }
};

inline LoopRun runLoop(const std::string& input, service::ServiceOptions options = {}) {
    FILE* in = tmpfile();
    FILE* out = tmpfile();
    fwrite(input.data(), 1, input.size(), in);
    // The service reads the descriptor, not the stream, so the buffered bytes must reach the file
    // and the position must go back to the start; otherwise it would find no input.
    fflush(in);
    rewind(in);
    LoopRun run;
    run.status = service::runService(fileno(in), fileno(out), options);
    // Seeking to the end gives the size, and pread then reads from offset 0 whatever the file
    // position is.
    const off_t size = lseek(fileno(out), 0, SEEK_END);
    run.output.resize(static_cast<size_t>(size));
    if (size > 0) {
        pread(fileno(out), run.output.data(), run.output.size(), 0);
    }
    fclose(in);
    fclose(out);
    return run;
}

struct WireNode {
    uint32_t id;
    // Empty for the root, since 0 is a valid id; loadLine then leaves the key out.
    std::optional<uint32_t> parent;
    std::string name;
    int kind = 0;
    uint64_t size = 0;
    uint32_t mtime = 0;
};

inline std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        // Where char is signed, UTF-8 bytes from 0x80 up would be negative and count as control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (u < 0x20) {
            out += fmt::format("\\u{:04x}", u);
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

inline std::string loadLine(std::string_view root, const std::vector<WireNode>& nodes) {
    std::string line = R"({"op":"load","root":)" + jsonString(root) + R"(,"nodes":[)";
    for (size_t i = 0; i < nodes.size(); ++i) {
        const WireNode& n = nodes[i];
        if (i > 0) {
            line.push_back(',');
        }
        // Doubled braces are literal ones in fmt, so a node reads
        // {"id":1,"parent":0,"name":"docs","kind":1,"size":0,"mtime":0}.
        line += fmt::format(R"({{"id":{},)", n.id);
        if (n.parent) {
            line += fmt::format(R"("parent":{},)", *n.parent);
        }
        line += fmt::format(R"("name":{},"kind":{},"size":{},"mtime":{}}})", jsonString(n.name), n.kind,
                            n.size, n.mtime);
    }
    return line + "]}\n";
}

inline std::string searchLine(std::string_view q, uint32_t scope = 0) {
    return fmt::format(R"({{"op":"search","q":{},"scope":{}}})", jsonString(q), scope) + "\n";
}

// A small tree under /Users/me/work: ids 0 work, 1 docs/, 2 report.pdf,
// 3 notes.txt, 4 docs/report-old.pdf, 5 link.
inline std::vector<WireNode> sampleNodes() {
    // Parents precede their children, and both nodes named as parents have kind 1.
    return {
        {0, std::nullopt, "work", 1, 0, 0},
        {1, 0u, "docs", 1, 0, 0},
        {2, 0u, "report.pdf", 0, 1000, 0},
        {3, 0u, "notes.txt", 0, 10, 0},
        {4, 1u, "report-old.pdf", 0, 5, 0},
        {5, 0u, "link", 2, 0, 0},
    };
}

}  // namespace quarry::test
