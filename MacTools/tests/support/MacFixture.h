// SPDX-License-Identifier: MIT
// A temporary folder, and a sample Mac laid out in one.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "mactools/Engine.h"
#include "mactools/FolderMacPlatform.h"
#include "support/FaultyFileLayer.h"

namespace mactools::test {

class TempFolder {
public:
    TempFolder() {
        // A memory file system where there is one: the fixtures sync often.
        std::error_code error;
        auto base = std::filesystem::is_directory("/dev/shm", error) && ::access("/dev/shm", W_OK) == 0
                        ? std::filesystem::path("/dev/shm")
                        : std::filesystem::temp_directory_path();
        std::string pattern = (base / "mactools-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return m_path; }
    std::string path(const std::string& relative) const { return m_path + "/" + relative; }
    void write(const std::string& relative, const std::string& content) const {
        auto full = path(relative);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
    }
    std::string read(const std::string& relative) const {
        std::ifstream in(path(relative), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};

// A sample Mac in a temporary folder, with an engine over it.
struct SampleMac {
    TempFolder folder;
    FolderMacPlatform mac{(FolderMacPlatform::layOutSample(folder.path()), folder.path())};
    Engine engine{mac};

    std::optional<PlistObject> pref(const std::string& domain, const std::string& key) {
        return Prefs::read(mac, domain, key);
    }
};

// A file layer whose renames fail with `error`: a full disk, a read-only
// folder.
template <int error>
struct RenameFails : diskcore::test::ForwardingFileLayer {
    int renameAt(int, const std::string&, int, const std::string&, unsigned) override {
        errno = error;
        return -1;
    }
};

inline PlistObject obj(PlistObject::Storage value) { return PlistObject(std::move(value)); }

}  // namespace mactools::test
