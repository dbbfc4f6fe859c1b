// SPDX-License-Identifier: MIT
// Builds folder listings from a list of absolute paths, for tests.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "filename-search/index/Index.h"
#include "filename-search/walk/Listing.h"

namespace quarry::test {

struct Item {
    std::string path;  // absolute; a trailing "/" marks a folder
    uint64_t size = 0;
    uint32_t mtime = 0;
    uint8_t kind = 0xFF;  // 0xFF: 1 for a trailing "/", else 0
};

// Listings of a tree holding every item and the folders above them. Folders
// named only on the way get size 0 and mtime 0.
class TreeBuilder {
public:
    // Items stay in call order, which matters for duplicates: listings() keeps the first entry for
    // a path.
    TreeBuilder& add(std::string path, uint64_t size = 0, uint32_t mtime = 0, uint8_t kind = 0xFF) {
        m_items.push_back({std::move(path), size, mtime, kind});
        return *this;
    }
    // Gives one listing per folder, with out[0] for the root "". "/a/b.txt" puts "a" with child 1
    // into out[0], and "b.txt" with kNoChild into out[1].
    std::vector<walk::Listing> listings() const {
        std::map<std::string, uint32_t> keys{{"", 0}};
        std::vector<walk::Listing> out(1);
        // A folder's key is its index in `out`. Its listing is made on the first request, so an
        // empty folder has one too.
        auto keyOf = [&](const std::string& folder) -> uint32_t {
            auto it = keys.find(folder);
            if (it != keys.end()) {
                return it->second;
            }
            uint32_t key = static_cast<uint32_t>(out.size());
            out.emplace_back();
            out.back().dir = key;
            keys.emplace(folder, key);
            return key;
        };
        std::map<std::string, bool> seen;
        auto addEntry = [&](const std::string& parent, std::string_view name, uint8_t kind,
                            uint64_t size, uint32_t mtime, uint32_t child) {
            // keyOf may grow `out` and move its elements, so the reference is taken only
            // afterwards; `child` was already worked out by the caller.
            walk::Listing& l = out[keyOf(parent)];
            walk::RawEnt ent;
            ent.size = size;
            ent.mtime = mtime;
            ent.kind = kind;
            ent.child = child;
            // Names of one listing are joined without separators, so the offset must be read
            // before appending: after "a", "b.txt" gets offset 1 and length 5.
            ent.nameOff = static_cast<uint32_t>(l.names.size());
            ent.nameLen = static_cast<uint16_t>(name.size());
            l.names.append(name);
            l.ents.push_back(ent);
        };
        for (const Item& item : m_items) {
            std::string path = item.path;
            const bool folder = !path.empty() && path.back() == '/';
            // "/a/" and "/a" become the same path here; `folder` remembers the difference.
            while (!path.empty() && path.back() == '/') {
                path.pop_back();
            }
            // The folders on the way.
            size_t at = 0;
            // `at` is the slash before the current component and ends at the last one. The
            // character there is skipped unread, so paths must start with "/".
            while (true) {
                size_t slash = path.find('/', at + 1);
                if (slash == std::string::npos) {
                    break;
                }
                std::string dir = path.substr(0, slash);
                if (!seen.count(dir)) {
                    seen[dir] = true;
                    std::string parent = path.substr(0, at);
                    addEntry(parent, path.substr(at + 1, slash - at - 1), 1, 0, 0, keyOf(dir));
                }
                at = slash;
            }
            // A folder already added on the way keeps size 0 and mtime 0, so add "/a/" with its
            // own values before "/a/b".
            if (seen.count(path)) {
                continue;
            }
            seen[path] = true;
            const uint8_t kind = item.kind != 0xFF ? item.kind : (folder ? 1 : 0);
            // A trailing "/" gives the entry a listing even when its kind is set to something
            // other than 1.
            const uint32_t child = (kind == 1 || folder) ? keyOf(path) : walk::kNoChild;
            addEntry(path.substr(0, at), path.substr(at + 1), kind, item.size, item.mtime, child);
        }
        return out;
    }
    Index build(std::string_view home = "") const { return Index::build(listings(), 0, 0, home); }

private:
    std::vector<Item> m_items;
};

}  // namespace quarry::test
