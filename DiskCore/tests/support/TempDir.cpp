// SPDX-License-Identifier: MIT
#include "support/TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace diskcore::test {

// Creates a uniquely named folder, fills and lists it through paths relative to its root, and
// removes the whole tree on destruction. The default constructor passes an empty base to the other
// one, which then picks TMPDIR or /tmp. The root settled there is the only state, and the methods
// build their paths from it through path().
TempDir::TempDir() : TempDir(std::string()) {}

TempDir::TempDir(const std::string& base) {
    // An empty TMPDIR counts as unset. The base must already exist, since mkdtemp creates only the
    // last component.
    const char* temporary = std::getenv("TMPDIR");
    std::string pattern =
        (!base.empty() ? base : std::string(temporary && *temporary ? temporary : "/tmp")) + "/zizarer-test-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    // Links in the base are resolved, so a root under a linked temporary folder still equals the
    // paths the system reports.
    char resolved[4096];
    m_root = ::realpath(pattern.c_str(), resolved) ? std::string(resolved) : pattern;
}

TempDir::~TempDir() {
    // Make every folder writable again, then remove depth-first.
    ::nftw(
        m_root.c_str(),
        [](const char* p, const struct stat* st, int type, FTW*) {
            // Deleting an entry needs write and search permission on its folder, so the owner bits
            // are added first.
            if (type == FTW_D || type == FTW_DNR) ::chmod(p, st->st_mode | 0700);
            return 0;
        },
        16, FTW_PHYS);
    ::nftw(
        m_root.c_str(), [](const char* p, const struct stat*, int, FTW*) { return ::remove(p) == 0 ? 0 : 0; }, 16,
        FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::path(std::string_view relative) const {
    if (relative.empty()) {
        return m_root;
    }
    return m_root + "/" + std::string(relative);
}

void TempDir::mkdir(std::string_view relative) const {
    std::string full = path(relative);
    // Starts behind the root's slash: "a/b" makes a, then a/b. Folders that exist already are
    // simply passed over.
    for (size_t i = m_root.size() + 1; i <= full.size(); ++i) {
        if (i == full.size() || full[i] == '/') {
            ::mkdir(full.substr(0, i).c_str(), 0755);
        }
    }
}

void TempDir::write(std::string_view relative, std::string_view content) const {
    std::string full = path(relative);
    auto slash = full.rfind('/');
    // For a name such as "f" the last slash is the root's own, at m_root.size(), so no parent is
    // made.
    if (slash > m_root.size()) {
        mkdir(std::string_view(full).substr(m_root.size() + 1, slash - m_root.size() - 1));
    }
    int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + full);
    }
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

void TempDir::writeSized(std::string_view relative, size_t size) const {
    write(relative, std::string(size, 'x'));
}

void TempDir::symlink(std::string_view target, std::string_view relative) const {
    if (::symlink(std::string(target).c_str(), path(relative).c_str()) != 0) {
        throw std::runtime_error("symlink failed");
    }
}

void TempDir::hardlink(std::string_view existing, std::string_view relative) const {
    if (::link(path(existing).c_str(), path(relative).c_str()) != 0) {
        throw std::runtime_error("link failed");
    }
}

std::vector<std::string> TempDir::list(std::string_view relative) const {
    std::vector<std::string> names;
    DIR* dir = ::opendir(path(relative).c_str());
    if (!dir) return names;
    while (dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir promises no order, so sorting keeps comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace diskcore::test
