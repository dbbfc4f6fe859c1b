// SPDX-License-Identifier: MIT
// Where the items of a cleanup went in the Trash: a list of paths, kept as
// the folders they lie in (one Trash's files/ folder for nearly all of them)
// and the name of each inside its folder. A run of hundreds of thousands of
// items keeps a few bytes for each instead of a string; a page or a tool
// that wants the paths as strings makes them when it asks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zizarer {

class TrashedPlaces {
public:
    TrashedPlaces() = default;
    TrashedPlaces(std::initializer_list<std::string> paths);
    explicit TrashedPlaces(const std::vector<std::string>& paths);

    bool empty() const { return m_ends.empty(); }
    size_t size() const { return m_ends.size(); }
    // The path at `index` (< size()), exactly as it was added.
    std::string operator[](size_t index) const;
    // Every path, in the order they were added.
    std::vector<std::string> paths() const;

    void push_back(std::string_view path);
    // Room for `count` paths in all (their names grow as they come).
    void reserve(size_t count);

    friend bool operator==(const TrashedPlaces& a, const TrashedPlaces& b);

private:
    // The folder of `index`, its trailing '/' included (empty for a path
    // without one), and its name after it.
    std::string_view folderOf(size_t index) const { return m_folders[m_folderOf[index]]; }
    std::string_view nameOf(size_t index) const;

    std::vector<std::string> m_folders;
    std::unordered_map<std::string, std::uint32_t> m_folderIndex;
    std::vector<std::uint32_t> m_folderOf;
    // Every name, one after the other; name i ends at m_ends[i].
    std::string m_names;
    std::vector<std::uint64_t> m_ends;
};

}  // namespace zizarer
