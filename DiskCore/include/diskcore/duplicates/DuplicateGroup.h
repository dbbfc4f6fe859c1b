// SPDX-License-Identifier: MIT
// One set of scanned files with identical content.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace diskcore {

// Built only by the duplicate finder. `id` is "<size>:<id>,<id>,..." over the
// ascending member ids (for example "4096:12,57,903"); `nodeIDs` are those
// ids; `wastedBytes` sums the allocated bytes of every member but the one
// with the lowest id. Ids refer to one scan: drop the group with its scan.
class DuplicateGroup {
public:
    DuplicateGroup(std::string id, std::vector<int64_t> nodeIDs, int64_t wastedBytes)
        : m_id(std::move(id)), m_nodeIDs(std::move(nodeIDs)), m_wastedBytes(wastedBytes) {}

    // The id text for members of `logicalSize` bytes with ascending `ids`.
    static std::string makeID(int64_t logicalSize, const std::vector<int64_t>& ids) {
        std::string text = std::to_string(logicalSize) + ":";
        for (size_t i = 0; i < ids.size(); ++i) {
            if (i > 0) {
                text += ',';
            }
            text += std::to_string(ids[i]);
        }
        return text;
    }

    const std::string& id() const { return m_id; }
    const std::vector<int64_t>& nodeIDs() const { return m_nodeIDs; }
    int64_t wastedBytes() const { return m_wastedBytes; }

    friend bool operator==(const DuplicateGroup&, const DuplicateGroup&) = default;

private:
    std::string m_id;
    std::vector<int64_t> m_nodeIDs;
    int64_t m_wastedBytes;
};

}  // namespace diskcore
