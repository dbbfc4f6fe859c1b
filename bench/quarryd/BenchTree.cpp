// SPDX-License-Identifier: MIT
#include "BenchTree.h"

#include <fmt/format.h>

#include <algorithm>
#include <random>
#include <unordered_set>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/scan/DiskScanner.h"

namespace bench {

// Builds the benchmark tree as one flat array and turns that array into text. scanTree fills it
// from a disk scan and syntheticTree from a seeded generator; loadLine and pathList then read it
// in a single forward pass. A node is known by its position, and parent holds such a position, so
// nodes must not be reordered or dropped once others point at them. Parents must come before their
// children, because pathList builds each path from the parent's finished one.
Tree scanTree(const std::string& root) {
    diskcore::ScanOptions options;
    options.root = root;
    const diskcore::ScanResult scan = diskcore::DiskScanner::scan(options, diskcore::CancellationToken());
    Tree tree;
    tree.root = scan.rootPath;
    tree.nodes.reserve(scan.nodes.size());
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        const diskcore::DiskNode& n = scan.nodes[i];
        TreeNode node;
        node.parent = n.parentId;
        node.name.assign(n.name);
        // The link test comes first, so an entry flagged as both link and folder is stored as 2,
        // not 1.
        node.kind = n.isSymlink ? 2 : n.isDirectory ? 1 : 0;
        // A negative size becomes 0; a bare cast would turn -1 into 18446744073709551615.
        node.size = n.logicalBytes < 0 ? 0 : static_cast<uint64_t>(n.logicalBytes);
        // Clamped to what 32 bits can hold, because converting an out-of-range double to uint32_t
        // is undefined. A date before 1970 becomes 0.
        const double unix = std::clamp(n.modified.unixSeconds(), 0.0, 4294967295.0);
        node.mtime = static_cast<uint32_t>(unix);
        tree.nodes.push_back(std::move(node));
    }
    return tree;
}

Tree syntheticTree(uint64_t entries, uint32_t seed) {
    static const char* kWords[] = {
        "report", "invoice", "notes", "draft", "budget", "photo", "IMG", "Screenshot", "backup",
        "config", "settings", "index", "main", "utils", "helpers", "test", "spec", "README",
        "LICENSE", "package", "module", "component", "server", "client", "render", "parser",
        "document", "letter", "resume", "presentation", "meeting", "summary", "project", "data",
        "export", "import", "archive", "video", "song", "track", "cover", "thumbnail", "cache",
        "session", "history", "profile", "account", "payment", "schedule", "calendar"};
    static const char* kExts[] = {".pdf", ".txt", ".md", ".jpg", ".png", ".js", ".ts", ".rs",
                                  ".py", ".json", ".html", ".css", ".mp3", ".mp4", ".zip", ".docx",
                                  ".xlsx", ".log", ".h", ".cpp", "", ".swift", ".go", ".yaml"};
    static const char* kFolders[] = {"Documents", "Downloads", "Pictures", "Music", "Videos",
                                     "Projects", "src", "lib", "build", "node_modules", ".cache",
                                     "assets", "tests", "docs", "vendor", "target", "Archive",
                                     "2021", "2022", "2023", "2024", "Work", "Personal", "tmp"};
    // All choices draw from this one generator in program order, so adding, removing or moving a
    // draw changes the tree a seed gives.
    std::mt19937_64 rng(seed);
    Tree tree;
    tree.root = "/home/bench";
    tree.nodes.push_back({-1, "bench", 1, 0, 0});
    std::vector<int64_t> open{0};  // folders still taking children
    std::unordered_set<std::string> seen;
    // A fixed time instead of the clock, so that the dates depend on the seed alone.
    const uint32_t now = 1'700'000'000;
    // The root counts towards the total, so entries of 0 or 1 leave just the root.
    while (tree.nodes.size() < entries) {
        const int64_t parent = open[rng() % open.size()];
        const bool folder = rng() % 10 == 0;
        TreeNode node;
        node.parent = parent;
        // Up to three years (94,608,000 seconds) before now.
        node.mtime = now - static_cast<uint32_t>(rng() % (3 * 365 * 86400ull));
        if (folder) {
            node.kind = 1;
            node.name = kFolders[rng() % std::size(kFolders)];
            if (rng() % 2) {
                node.name += fmt::format("-{}", rng() % 500);
            }
            // Taken before the push below, so size() is the index this folder is about to get.
            open.push_back(static_cast<int64_t>(tree.nodes.size()));
        } else {
            node.kind = rng() % 50 == 0 ? 2 : 0;
            node.name = kWords[rng() % std::size(kWords)];
            // "report" becomes, for instance, "report_4821", "report invoice" or "report-57", or
            // stays as it is.
            switch (rng() % 4) {
                case 0: node.name += fmt::format("_{}", rng() % 10000); break;
                case 1: node.name += fmt::format(" {}", kWords[rng() % std::size(kWords)]); break;
                case 2: node.name += fmt::format("-{}", rng() % 100); break;
                default: break;
            }
            node.name += kExts[rng() % std::size(kExts)];
            // About one in eight may reach 4 GiB; the others stay below 200,000 bytes.
            node.size = rng() % 8 == 0 ? rng() % (1ull << 32) : rng() % 200000;
        }
        // Names are unique within a folder, as on a disk.
        while (!seen.insert(std::to_string(parent) + "/" + node.name).second) {
            // Each pass lengthens the name, so the loop ends: "a.txt", "xa.txt", "xxa.txt".
            node.name = "x" + node.name;
        }
        tree.nodes.push_back(std::move(node));
        // A folder dropped here keeps its children but gets no more. At least 64 stay open, so the
        // modulo that picks a parent never divides by zero.
        if (open.size() > 64 && rng() % 4 == 0) {
            open.erase(open.begin() + static_cast<std::ptrdiff_t>(rng() % open.size()));
        }
    }
    return tree;
}

std::string loadLine(const Tree& tree) {
    std::string line;
    // A starting guess of 96 bytes per node to limit regrowth; a longer line still fits.
    line.reserve(tree.nodes.size() * 96);
    line += R"({"op":"load","root":)";
    diskcore::JsonWriter::appendString(line, tree.root, true);
    line += R"(,"nodes":[)";
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        const TreeNode& n = tree.nodes[i];
        if (i > 0) {
            line.push_back(',');
        }
        fmt::format_to(std::back_inserter(line), R"({{"id":{},)", i);
        // The root has no parent field: {"id":0,"name":"bench","kind":1,...}.
        if (n.parent >= 0) {
            fmt::format_to(std::back_inserter(line), R"("parent":{},)", n.parent);
        }
        line += R"("name":)";
        diskcore::JsonWriter::appendString(line, n.name, true);
        fmt::format_to(std::back_inserter(line), R"(,"kind":{},"size":{},"mtime":{}}})", n.kind, n.size, n.mtime);
    }
    // The newline ends the request, so none may be written before this point.
    line += "]}\n";
    return line;
}

std::string pathList(const Tree& tree) {
    std::vector<std::string> paths(tree.nodes.size());
    std::string out;
    for (size_t i = 0; i < tree.nodes.size(); ++i) {
        const TreeNode& n = tree.nodes[i];
        // The root's own name is not used: under "/home/bench", a child "src" gives
        // "/home/bench/src".
        paths[i] = n.parent < 0 ? tree.root : paths[static_cast<size_t>(n.parent)] + "/" + n.name;
        out += paths[i];
        out.push_back('\n');
    }
    return out;
}

}  // namespace bench
