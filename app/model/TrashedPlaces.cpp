// SPDX-License-Identifier: MIT
#include "model/TrashedPlaces.h"

#include <stdexcept>

namespace zizarer {

TrashedPlaces::TrashedPlaces(std::initializer_list<std::string> paths) {
    reserve(paths.size());
    for (const auto& path : paths) {
        push_back(path);
    }
}

TrashedPlaces::TrashedPlaces(const std::vector<std::string>& paths) {
    reserve(paths.size());
    for (const auto& path : paths) {
        push_back(path);
    }
}

std::string_view TrashedPlaces::nameOf(size_t index) const {
    const std::uint64_t from = index == 0 ? 0 : m_ends[index - 1];
    return std::string_view(m_names).substr(from, m_ends[index] - from);
}

std::string TrashedPlaces::operator[](size_t index) const {
    std::string path(folderOf(index));
    path += nameOf(index);
    return path;
}

std::vector<std::string> TrashedPlaces::paths() const {
    std::vector<std::string> all;
    all.reserve(size());
    for (size_t at = 0; at < size(); ++at) {
        all.push_back((*this)[at]);
    }
    return all;
}

void TrashedPlaces::push_back(std::string_view path) {
    const size_t slash = path.rfind('/');
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
    // Nearly every item goes to the folder of the one before it.
    std::uint32_t index = 0;
    if (!m_folderOf.empty() && m_folders[m_folderOf.back()] == folder) {
        index = m_folderOf.back();
    } else if (auto found = m_folderIndex.find(std::string(folder)); found != m_folderIndex.end()) {
        index = found->second;
    } else {
        if (m_folders.size() >= UINT32_MAX) {
            throw std::length_error("too many Trash folders");
        }
        index = static_cast<std::uint32_t>(m_folders.size());
        m_folders.emplace_back(folder);
        m_folderIndex.emplace(std::string(folder), index);
    }
    m_folderOf.push_back(index);
    m_names.append(path.substr(folder.size()));
    m_ends.push_back(m_names.size());
}

void TrashedPlaces::reserve(size_t count) {
    m_folderOf.reserve(count);
    m_ends.reserve(count);
}

bool operator==(const TrashedPlaces& a, const TrashedPlaces& b) {
    if (a.size() != b.size()) {
        return false;
    }
    // A path splits at its last '/' alone: two paths are equal exactly when
    // their folders and their names are.
    for (size_t at = 0; at < a.size(); ++at) {
        if (a.folderOf(at) != b.folderOf(at) || a.nameOf(at) != b.nameOf(at)) {
            return false;
        }
    }
    return true;
}

}  // namespace zizarer
