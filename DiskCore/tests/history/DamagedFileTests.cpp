// SPDX-License-Identifier: MIT
// Every truncation and many corruptions of the three history files give an
// error of their own (or, for harmless damage, a valid result), never a crash.
#include <gtest/gtest.h>

#include <random>

#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "history/HistoryFixtures.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Saves one small scan with its index and tree, then damages one of the three files at a time and
// runs the reader that uses it. Saved keeps the paths and the intact bytes, filesOf pairs them
// with a kind, and readsSafely picks the reader by that kind. Each loop writes the intact bytes
// back before it moves to the next file, so a failure can be tied to the file named in the
// message.
struct Saved {
    TempDir dir;
    SavedScanSnapshot record;
    std::string recordPath, indexPath, treePath;
    std::string recordBytes, indexBytes, treeBytes;

    Saved() {
        ScanResult scan = sampleScan(2);
        // Node 2 is main.c (root is 0, src is 1), and 4096 matches its allocated size. The entry
        // gives the tree file an allocation line to damage too.
        scan.fileAllocationDetails = std::vector<FileAllocationDetail>{{2, 4096, 100, true, 2}};
        record = SnapshotHistoryStore::save(scan, dir.root(), exactDate(800000000.0), true);
        recordPath = dir.path(SnapshotHistoryStore::recordFileName(record.savedAt, record.id));
        indexPath = ScanFileIndex::url(record.id, dir.root());
        treePath = ScanTreeArchive::url(record.id, dir.root());
        recordBytes = readFile(recordPath);
        indexBytes = readFile(indexPath);
        treeBytes = readFile(treePath);
    }
};

enum class Kind { record, index, tree };

// Runs the reader of one file; returns false when it failed with anything
// but an EngineError.
bool readsSafely(const Saved& saved, Kind kind) {
    try {
        switch (kind) {
            case Kind::record: {
                SnapshotHistoryListing listing = SnapshotHistoryStore::load(saved.dir.root());
                // A damaged record may still load or may be counted as unreadable, but it must
                // show up in one of the two numbers, so their sum stays 1.
                EXPECT_EQ(listing.snapshots.size() + static_cast<size_t>(listing.unreadableCount),
                          1u);
                break;
            }
            case Kind::index:
                ScanFileIndex::compare(saved.record, saved.record, saved.dir.root(), "", 100);
                break;
            case Kind::tree:
                ScanTreeArchive::read(saved.record, saved.dir.root());
                break;
        }
    } catch (const EngineError&) {
    } catch (...) {
        // Turning a foreign exception into false lets the caller's message name the file and the
        // cut or round.
        return false;
    }
    return true;
}

// Borrows the path and bytes from a Saved object, which must outlive it.
struct FileCase {
    Kind kind;
    const std::string* path;
    const std::string* bytes;
};

std::vector<FileCase> filesOf(const Saved& saved) {
    return {{Kind::record, &saved.recordPath, &saved.recordBytes},
            {Kind::index, &saved.indexPath, &saved.indexBytes},
            {Kind::tree, &saved.treePath, &saved.treeBytes}};
}

}  // namespace

TEST(DamagedFiles, EveryTruncationIsRefused) {
    Saved saved;
    for (const FileCase& file : filesOf(saved)) {
        // Starts with an empty file and goes up in steps of 7 bytes. This loop only asks for no
        // foreign exception; the checks after it demand an EngineError when just the last byte is
        // gone.
        for (size_t length = 0; length < file.bytes->size(); length += 7) {
            writeFile(*file.path, file.bytes->substr(0, length));
            EXPECT_TRUE(readsSafely(saved, file.kind)) << *file.path << " cut at " << length;
        }
        writeFile(*file.path, *file.bytes);
    }
    // Cut files never pass as whole ones.
    writeFile(saved.treePath, saved.treeBytes.substr(0, saved.treeBytes.size() - 1));
    EXPECT_THROW(ScanTreeArchive::read(saved.record, saved.dir.root()), EngineError);
    writeFile(saved.indexPath, saved.indexBytes.substr(0, saved.indexBytes.size() - 1));
    EXPECT_THROW(ScanFileIndex::compare(saved.record, saved.record, saved.dir.root(), "", 1),
                 EngineError);
}

TEST(DamagedFiles, CorruptedBytesGiveErrorsNotCrashes) {
    Saved saved;
    // A fixed seed gives the same draws on each run, so a reported round can be repeated.
    std::mt19937 random(20240601);
    // Mostly characters with a meaning in JSON, plus a NUL and 0xFF, which cannot occur in UTF-8.
    // It is a plain char array without a terminator, so sizeof is the number of choices, 14.
    const char replacements[] = {'\0', '\n', '"', '{', '}',  '[', ']',
                                 ',',  ':',  '9', '-', '\\', 'x', '\xFF'};
    for (const FileCase& file : filesOf(saved)) {
        for (int round = 0; round < 120; ++round) {
            std::string damaged = *file.bytes;
            for (int k = 0; k < 3; ++k) {
                // Two draws may hit the same place or put back the byte already there, which is
                // one reason a valid result also counts as a pass.
                damaged[random() % damaged.size()] = replacements[random() % sizeof replacements];
            }
            writeFile(*file.path, damaged);
            EXPECT_TRUE(readsSafely(saved, file.kind)) << *file.path << " round " << round;
        }
        writeFile(*file.path, *file.bytes);
    }
}
