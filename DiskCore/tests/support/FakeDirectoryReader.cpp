// SPDX-License-Identifier: MIT
#include "support/FakeDirectoryReader.h"

#include "diskcore/foundation/Error.h"

namespace diskcore::test {

// Answers directory listings from a test's plans and falls back to a real reader for paths without
// one. A test fills FakeDirectories through entries() and fail() and hands factory() to the code
// under test; each reader made from it shares those plans under one lock. Plans may therefore
// change while readers run.
class FakeReader : public DirectoryReading {
public:
    FakeReader(std::shared_ptr<FakeDirectories> plans, ScanBackend backend, const CancellationToken& cancel)
        : m_plans(std::move(plans)), m_real(backend == ScanBackend::Foundation ? backend : ScanBackend::Bulk, cancel) {}

    std::vector<EntryMetadata> childEntries(const std::string& path) override {
        {
            // Held for the lookup alone, so real directory reads of several readers can overlap.
            std::lock_guard lock(m_plans->m_lock);
            auto it = m_plans->m_plans.find(path);
            if (it != m_plans->m_plans.end()) {
                // An errno of 0 marks a planned list, so fail() needs a nonzero value to have an
                // effect.
                if (it->second.errnoValue != 0) {
                    throw EngineError::posix(it->second.errnoValue);
                }
                return it->second.entries;
            }
        }
        return m_real.childEntries(path);
    }

private:
    std::shared_ptr<FakeDirectories> m_plans;
    DirectoryReader m_real;
};

void FakeDirectories::entries(const std::string& path, std::vector<EntryMetadata> list) {
    std::lock_guard lock(m_lock);
    // A later plan for the same path replaces the earlier one, whether list or failure.
    m_plans[path] = Plan{std::move(list), 0};
}

void FakeDirectories::fail(const std::string& path, int errnoValue) {
    std::lock_guard lock(m_lock);
    m_plans[path] = Plan{{}, errnoValue};
}

DirectoryReaderFactory FakeDirectories::factory() {
    // The object must already be owned by a shared_ptr, or this throws std::bad_weak_ptr. The
    // captured pointer keeps the plans alive as long as the factory.
    auto self = shared_from_this();
    return [self](ScanBackend backend, const CancellationToken& cancel) -> std::unique_ptr<DirectoryReading> {
        ++self->m_readersMade;
        return std::make_unique<FakeReader>(self, backend, cancel);
    };
}

EntryMetadata FakeDirectories::file(std::string name, int64_t bytes, uint64_t device, uint64_t inode) {
    EntryMetadata e;
    e.name = std::move(name);
    e.logicalBytes = bytes;
    e.allocatedBytes = bytes;
    e.privateBytes = bytes;
    e.device = device;
    e.inode = inode;
    e.linkCount = 1;
    return e;
}

EntryMetadata FakeDirectories::folder(std::string name, uint64_t device, uint64_t inode) {
    EntryMetadata e;
    e.name = std::move(name);
    e.isDirectory = true;
    e.device = device;
    e.inode = inode;
    // The usual count for a folder without subfolders: its name and its own ".".
    e.linkCount = 2;
    return e;
}

}  // namespace diskcore::test
