// SPDX-License-Identifier: MIT
// The saved-scan comparison of zizarer_changes stops when its job is
// cancelled (the application closing cancels every job) instead of reading
// both indexes to the end or falling back to the summary records.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ModelTestSupport.h"
#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/scan/ScanBuilder.h"
#include "model/agents/AgentToolResults.h"
#include "support/FaultyFileLayer.h"

namespace zizarer::test {
namespace {

using agentbridge::AgentJSON;

// The system's calls, counting the reads; the read numbered `cancelAt`
// (from 1) cancels `token` once it has read.
class CountingLayer : public diskcore::test::ForwardingFileLayer {
public:
    CountingLayer(diskcore::CancellationToken token, int cancelAt)
        : m_token(std::move(token)), m_cancelAt(cancelAt) {}

    int reads() const { return m_reads; }

    ssize_t read(int fd, void* buffer, size_t size) override {
        const ssize_t got = system().read(fd, buffer, size);
        if (++m_reads == m_cancelAt) {
            m_token.cancel();
        }
        return got;
    }

private:
    diskcore::CancellationToken m_token;
    int m_cancelAt;
    int m_reads = 0;
};

// A saved scan of /big with 100 folders of 300 files each (its summary
// record holds the folders only) and its per-file index in `directory`;
// `grown` adds a byte to every file.
diskcore::SavedScanSnapshot savedBig(const std::string& directory, double started, int grown) {
    diskcore::ScanBuilder b("/big", diskcore::Date{started});
    for (int f = 0; f < 100; ++f) {
        const int64_t folder =
            b.addDirectory(diskcore::ScanBuilder::kRoot, "folder-" + std::to_string(f));
        for (int i = 0; i < 300; ++i) {
            b.addFile(folder, "file-" + std::to_string(i) + ".bin", 1000 + grown, 4096);
        }
    }
    diskcore::ScanResult scan = b.finish();
    diskcore::SavedScanSnapshot record(diskcore::Uuid::random(), diskcore::Date::now(),
                                       diskcore::SnapshotArchive::compact(scan));
    diskcore::ScanFileIndex::write(scan, record.id, directory, int64_t{1} << 40);
    record.fileIndexVersion = 1;
    return record;
}

TEST(AgentChangesCancel, ACancelledComparisonStopsAtTheNextChunkAndReportsCancelled) {
    TempFolder temp;
    const auto before = savedBig(temp.path(), 1000, 0);
    const auto after = savedBig(temp.path(), 2000, 1);

    // Uncancelled, the comparison reads both indexes to the end.
    diskcore::CancellationToken never;
    CountingLayer whole(never, 0);
    AgentJSON complete =
        AgentToolResults::changes(before, after, temp.path(), "", 10, never, whole);
    ASSERT_EQ(complete["coverage"], AgentJSON("Per-file metadata index")) << complete.encoded();
    EXPECT_EQ(complete["changeCount"].int64(), 30000);
    const int allReads = whole.reads();
    ASSERT_GT(allReads, 20) << "enough chunks to stop in the middle";

    struct Case {
        const char* name;
        int cancelAt;  // 0: cancelled before the comparison starts
    };
    const Case cases[] = {
        {"before it starts", 0},
        {"during the earlier index", 2},
        {"during the later index", allReads - 4},
        {"with the last read, before the removed files are listed", allReads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        diskcore::CancellationToken token;
        if (c.cancelAt == 0) {
            token.cancel();
        }
        CountingLayer layer(token, c.cancelAt);
        EXPECT_THROW(AgentToolResults::changes(before, after, temp.path(), "", 10, token, layer),
                     diskcore::CancelledError)
            << "cancelled, not the summary records' comparison";
        EXPECT_LE(layer.reads(), c.cancelAt) << "no chunk read after the one that cancelled";
    }
}

}  // namespace
}  // namespace zizarer::test
