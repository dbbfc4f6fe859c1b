// SPDX-License-Identifier: MIT
// A directory reader whose answers a test decides, path by path.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diskcore/scan/DirectoryReader.h"

namespace diskcore::test {

// Paths with a planned answer get it (a list of entries or an errno); every
// other path is read from the disk by the real reader. Shared by all readers
// the factory makes, so it also counts them.
class FakeDirectories : public std::enable_shared_from_this<FakeDirectories> {
public:
    void entries(const std::string& path, std::vector<EntryMetadata> list);
    void fail(const std::string& path, int errnoValue);

    DirectoryReaderFactory factory();
    int readersMade() const { return m_readersMade.load(); }

    // An entry for a plain file or folder on `device`.
    static EntryMetadata file(std::string name, int64_t bytes, uint64_t device, uint64_t inode);
    static EntryMetadata folder(std::string name, uint64_t device, uint64_t inode);

private:
    friend class FakeReader;
    struct Plan {
        std::vector<EntryMetadata> entries;
        int errnoValue = 0;
    };
    std::mutex m_lock;
    std::map<std::string, Plan> m_plans;
    std::atomic<int> m_readersMade{0};
};

}  // namespace diskcore::test
